#!/usr/bin/env bash
# Checks the code that threads share with ThreadSanitizer: builds the window
# stand-in, the spreadsheet layer, the grid API and their tests with clang
# and -fsanitize=thread in build-tsan/, then runs the tests that drive them
# from several threads at once (thread timers of the window stand-in; grid
# API instances in threads of their own against the test server). A race
# shows only when the threads happen to meet at the wrong moment, so each
# thread test runs TSAN_REPEAT times (default 20). A race reported in any
# run ends the run with a failing status. A developer's check, not part of
# CI (the thread tests also run in the ordinary test build).
#
# CMAKE_BUILD_PARALLEL_LEVEL limits the build jobs (default: one per core);
# TSAN_OPTIONS adds to the options set here.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# Each program links the sanitizer's runtime and hands its symbols to the
# shared libraries, which leave them undefined (CVN_TSAN_LIBRARIES).
compile="-fsanitize=thread -fno-omit-frame-pointer"
link="-fsanitize=thread"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
  -DCMAKE_C_FLAGS="$compile" -DCMAKE_CXX_FLAGS="$compile" \
  -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="$link" -DCMAKE_MODULE_LINKER_FLAGS="$link" \
  -DCVN_SANITIZE=OFF -DCVN_FUZZ=OFF -DCVN_TESTS=ON -DCVN_BENCH=OFF -DCVN_TSAN_LIBRARIES=ON
cmake --build build-tsan -j "$jobs" --target cvnwinui_tests cvngrid_tests

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
repeat="${TSAN_REPEAT:-20}"
status=0
run() {
  echo "== $*"
  "$@" || status=1
}
run build-tsan/bin/cvnwinui_tests --gtest_filter='Windows.Thread*' --gtest_repeat="$repeat"
run build-tsan/bin/cvngrid_tests --gtest_filter='GridThreadsTest.*' --gtest_repeat="$repeat"
if [ "$status" -eq 0 ]; then echo "== no race reported"; fi
exit "$status"
