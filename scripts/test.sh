#!/usr/bin/env bash
# Builds the test build in build-test/ with clang (every library and program
# with AddressSanitizer and UndefinedBehaviorSanitizer, the libraries also
# with libFuzzer's coverage hooks) and checks it: every test, the install
# and package tests of the same build among them, then a short run of every
# fuzz target.
# Ends with the wall time of each phase.
#
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL limit the build jobs
# and the tests run at once (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
test_jobs="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

phase_names=()
phase_seconds=()
report() {
  local status=$?
  [ ${#phase_names[@]} -gt 0 ] || exit "$status"
  echo
  echo "== wall time of each phase (build jobs: $jobs, tests at once: $test_jobs)"
  local total=0 i
  for i in "${!phase_names[@]}"; do
    printf '%-12s %5ds\n' "${phase_names[$i]}" "${phase_seconds[$i]}"
    total=$((total + phase_seconds[i]))
  done
  printf '%-12s %5ds\n' total "$total"
  if [ "$status" -ne 0 ]; then
    printf '%-12s %5ds (failed)\n' "$current_phase" $((SECONDS - phase_start))
  fi
  exit "$status"
}
trap report EXIT
# phase NAME COMMAND...: runs the command and notes its wall time.
phase() {
  current_phase="$1"
  shift
  phase_start=$SECONDS
  echo "== $current_phase"
  "$@"
  phase_names+=("$current_phase")
  phase_seconds+=($((SECONDS - phase_start)))
}

phase deps bash scripts/deps.sh
# Every C and C++ file as clang-format 14 lays it out (scripts/check-format.sh --fix mends it).
phase format bash scripts/check-format.sh
# Line tables are all the sanitizers' reports need (and much less to write
# and link than full debug information).
configure() {
  cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
    -DCVN_SANITIZE=ON -DCVN_TESTS=ON -DCVN_FUZZ=ON -DCVN_BENCH=ON >/dev/null
}
phase configure configure
# ccache may reuse the compiles that include a precompiled header.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
# Everything, and the seed corpora of the fuzz targets.
phase build cmake --build build-test --target all fuzz -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_tests() { (cd build-test && ctest -j "$test_jobs" --output-on-failure --timeout 300 "$@"); }
# With them, the install and package tests: the build installed and
# packaged, and outside programs built against both (they start first, being
# the longest).
phase tests run_tests
# Each fuzz target over its seed corpus, then fuzzed for a few seconds.
phase fuzz bash fuzz/smoke.sh build-test 5 "$test_jobs"
