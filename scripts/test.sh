#!/usr/bin/env bash
# Builds the plug-in and runs the whole test suite: unit tests and the host-level tests that load the built bundles.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)"

# Tests that open real windows need a display: run the suite under a virtual one when there is none.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir build --output-on-failure --parallel "$(nproc)"
else
    ctest --test-dir build --output-on-failure --parallel "$(nproc)"
fi
