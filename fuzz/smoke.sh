#!/usr/bin/env bash
# Short run of every fuzz target of a built fuzz build: first over its seed
# corpus, then a few seconds of fuzzing from it. Fails on the first crash,
# leak, hang or sanitizer report; the input that caused it is left in
# <build>/fuzz/findings/.
#   fuzz/smoke.sh <fuzz build folder> [seconds per target]
set -euo pipefail
build=${1:?usage: fuzz/smoke.sh <fuzz build folder> [seconds per target]}
seconds=${2:-5}
findings="$build/fuzz/findings"
mkdir -p "$findings"
while read -r target; do
  [ -n "$target" ] || continue
  work=$(mktemp -d)
  echo "fuzz_$target: ${seconds}s"
  if ! "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$findings/$target-" -print_final_stats=0 \
       "$work" "$build/fuzz/corpus/$target" >"$findings/$target.log" 2>&1; then
    tail -n 40 "$findings/$target.log"
    rm -rf "$work"
    echo "fuzz_$target failed; see $findings/" >&2
    exit 1
  fi
  rm -rf "$work"
done <"$build/fuzz/targets.txt"
