#!/usr/bin/env bash
# Checks that every C++ file of the project is formatted by its .clang-format (Debian's clang-format 14). Prints the
# files that are not and fails; `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror
echo "Formatting: every C++ file matches .clang-format."
