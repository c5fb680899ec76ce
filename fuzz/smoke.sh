#!/usr/bin/env bash
# Short run of every fuzz target of a built fuzz build: first over its seed
# corpus, then a few seconds of fuzzing from it; JOBS targets run at once.
# Fails when any target crashes, leaks, hangs or has a sanitizer report; the
# input that caused it is left in <build>/fuzz/findings/.
#   fuzz/smoke.sh <fuzz build folder> [seconds per target] [jobs]
set -euo pipefail
build=${1:?usage: fuzz/smoke.sh <fuzz build folder> [seconds per target] [jobs]}
seconds=${2:-5}
jobs=${3:-1}
findings="$build/fuzz/findings"
mkdir -p "$findings"

# smoke_one TARGET: one target's run; its output goes to findings/TARGET.log.
smoke_one() {
  local target="$1" work status=0
  work=$(mktemp -d)
  "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/$target-" -print_final_stats=0 \
    "$work" "$build/fuzz/corpus/$target" >"$findings/$target.log" 2>&1 || status=$?
  rm -rf "$work"
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$findings/$target.log"
    echo "fuzz_$target failed; see $findings/" >&2
    return 1
  fi
  echo "fuzz_$target: ${seconds}s, no finding"
}
export build seconds findings
export -f smoke_one

# The list must name exactly the fuzz programs the build made: a target
# left out of it would never run.
listed=$(grep -v '^$' "$build/fuzz/targets.txt" | sort)
built=$(find "$build/bin" -maxdepth 1 -name 'fuzz_*' -type f -perm -u+x -printf '%f\n' | sed 's/^fuzz_//' | sort)
if [ "$listed" != "$built" ]; then
  echo "fuzz/targets.txt and the built fuzz programs differ:" >&2
  diff <(echo "$listed") <(echo "$built") >&2 || true
  exit 1
fi

grep -v '^$' "$build/fuzz/targets.txt" | xargs -P "$jobs" -I{} bash -c 'smoke_one "$1"' _ {}
