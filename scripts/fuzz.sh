#!/usr/bin/env bash
# Builds the libFuzzer targets for the host state block and preset files (a build folder of its own, build-fuzz: clang
# with the address and undefined-behaviour sanitisers) and runs each for a bounded time.
#
#   scripts/fuzz.sh                        every target for 25 seconds (what CI runs)
#   scripts/fuzz.sh 3600                   every target for an hour
#   scripts/fuzz.sh 600 preset_file        one target for ten minutes
#
# Each target starts from its seeds in fuzz/corpus/<target> and keeps what it learns in build-fuzz/corpus/<target>, so
# later runs go on from there. An input that fails a check or crashes stops the run and is written to
# build-fuzz/artifacts/<target>/; replay it with build-fuzz/fuzz/fuzz_<target> <file>.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-25}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(state_block preset_file)

scripts/install-deps.sh

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARSVEL_FUZZ=ON
cmake --build build-fuzz --parallel "$(nproc)"

for target in "${targets[@]}"; do
    corpus="build-fuzz/corpus/$target"
    artifacts="build-fuzz/artifacts/$target/"
    mkdir -p "$corpus" "$artifacts"
    echo "== fuzz_$target for $seconds s"
    "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -dict=fuzz/xml.dict -artifact_prefix="$artifacts" -print_final_stats=1 \
        "$corpus" "fuzz/corpus/$target"
done
