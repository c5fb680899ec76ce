#!/usr/bin/env bash
# Checks the suite in two trees, each built once:
# - the main job's release tree in build/ (configured and built exactly as
#   scripts/main.sh does, so after it nothing compiles again): the check
#   that every library and program there loads (tests/release), one smoke
#   run of every benchmark, where their ratios mean something, and the
#   package test (the packages are made from this build);
# - the test build in build-test/ with clang (every library and program
#   with AddressSanitizer and UndefinedBehaviorSanitizer, the libraries also
#   with libFuzzer's coverage hooks, no benchmarks): every test, the install
#   tests of the same build among them, then every test program run whole
#   in one process with its cases shuffled, then a short run of every fuzz
#   target.
# Ends with the ten slowest tests and the wall time of each phase.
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
  # The report never changes the script's answer: nothing in it may end it.
  set +e +o pipefail
  [ ${#phase_names[@]} -gt 0 ] || exit "$status"
  if [ -s "${test_log:-}" ]; then
    echo
    echo "== the ten slowest tests"
    sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) [ .*]*\(Passed\|\*\*\*[A-Za-z]*\|Failed\) *\([0-9.]*\) sec$/\3 \1/p' \
      "$test_log" | sort -rn | awk 'NR <= 10 { printf "%8.1fs %s\n", $1, $2 }'
  fi
  rm -f "${test_log:-}"
  echo
  echo "== wall time of each phase (build jobs: $jobs, tests at once: $test_jobs)"
  local total=0 i
  for i in "${!phase_names[@]}"; do
    printf '%-14s %5ds\n' "${phase_names[$i]}" "${phase_seconds[$i]}"
    total=$((total + phase_seconds[i]))
  done
  printf '%-14s %5ds\n' total "$total"
  if [ "$status" -ne 0 ]; then
    printf '%-14s %5ds (failed)\n' "$current_phase" $((SECONDS - phase_start))
    # A full disk shows as a compiler or linker killed by SIGBUS, or as
    # "No space left": the room left tells it at once.
    echo "== room left where the trees are built"
    df -h . 2>/dev/null | tail -n 1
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

test_log="$(mktemp)"
phase deps bash scripts/deps.sh
# Every C and C++ file as clang-format 14 lays it out (scripts/check-format.sh --fix mends it).
phase format bash scripts/check-format.sh
# The main job's release tree, as scripts/main.sh configures and builds it.
release() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVN_TESTS=OFF -DCVN_BENCH=ON >/dev/null
  cmake --build build -j "$jobs"
}
phase release release
# Its load check, the benchmarks' smoke runs and the package test.
run_release_tests() { (cd build && ctest -j "$test_jobs" --output-on-failure --no-tests=error --timeout 120) | tee -a "$test_log"; }
phase release-tests run_release_tests
# Line tables are all the sanitizers' reports need (and much less to write
# and link than full debug information).
configure() {
  cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
    -DCVN_SANITIZE=ON -DCVN_TESTS=ON -DCVN_FUZZ=ON -DCVN_BENCH=OFF >/dev/null
}
phase configure configure
# Everything, and the seed corpora of the fuzz targets.
phase build cmake --build build-test --target all fuzz -j "$jobs"

# intercept_tls_get_addr=0: this toolchain's leak checker misreads the
# dynamic TLS records of a module unloaded and another loaded in its slot,
# and its tracer dies at exit (seen when a test program loads and unloads
# libraries in some orders). Without the interception it does not scan
# dlopened modules' thread_local blocks, which can only add reports, never
# hide a leak.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_tests() { (cd build-test && ctest -j "$test_jobs" --output-on-failure --timeout 300 "$@") | tee -a "$test_log"; }
# With them, the install tests: the build installed, and outside programs
# built against it (they start first, being the longest).
phase tests run_tests
# Every test program once more, whole: all its cases in one process, in a
# shuffled order, the programs side by side (cmake/CvnTestSuites.cmake). The
# order is drawn from one seed, CVN_SHUFFLE_SEED (GoogleTest's
# GTEST_RANDOM_SEED; 0 draws a new one each run), so that a failing order can
# be run again.
run_whole_programs() {
  (cd build-test/whole-programs &&
    GTEST_RANDOM_SEED="${CVN_SHUFFLE_SEED:-3022}" \
      ctest -j "$test_jobs" --output-on-failure --no-tests=error --timeout 1800)
}
phase whole-programs run_whole_programs
# Each fuzz target over its seed corpus, then fuzzed for a few seconds.
phase fuzz bash fuzz/smoke.sh build-test 5 "$test_jobs"
