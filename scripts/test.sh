#!/usr/bin/env bash
# Builds the test build (AddressSanitizer + UndefinedBehaviorSanitizer) in
# build-test/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Every C and C++ file as clang-format 14 lays it out (scripts/check-format.sh --fix mends it).
bash scripts/check-format.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCVN_SANITIZE=ON -DCVN_TESTS=ON >/dev/null
cmake --build build-test -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-test && ctest -j "$(nproc)" --output-on-failure --timeout 300)

# Fuzz smoke: the libFuzzer targets, built by clang in build-fuzz/, each run
# over its seed corpus and then fuzzed for a few seconds.
cmake -C fuzz/fuzz-config.cmake -S . -B build-fuzz -G Ninja >/dev/null
cmake --build build-fuzz --target fuzz -j "$(nproc)"
bash fuzz/smoke.sh build-fuzz 5
