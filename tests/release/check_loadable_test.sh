#!/usr/bin/env bash
# The load check names each fault of a small fixture tree, and passes a
# sound one: a library with an unresolved symbol, a library whose RUNPATH
# names a test folder (lib/seamed), a listed program that was not built.
#   check_loadable_test.sh CC WORK
set -euo pipefail
cc="${1:?usage: check_loadable_test.sh CC WORK}"
work="${2:?}"
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$work"
mkdir -p "$work/lib/seamed"
echo 'int used(void); int f(void) { return used(); }' >"$work/unresolved.c"
echo 'int g(void) { return 1; }' >"$work/sound.c"
"$cc" -shared -fPIC -o "$work/lib/libunresolved.so" "$work/unresolved.c"
"$cc" -shared -fPIC -Wl,-rpath,"$work/lib/seamed" -o "$work/lib/libseamed.so" "$work/sound.c"
"$cc" -shared -fPIC -Wl,-rpath,"$work/lib" -o "$work/lib/libsound.so" "$work/sound.c"
printf 'built %s\n' "$work/lib/libunresolved.so" "$work/lib/libseamed.so" "$work/lib/libsound.so" >"$work/faulty.txt"
printf 'shipped %s\n' "$work/bin/bench_missing" >>"$work/faulty.txt"
if bash "$here/check_loadable.sh" "$work/faulty.txt" "$work/lib" 2>"$work/faults.txt"; then
  echo "FAIL: the faulty tree passed" >&2
  exit 1
fi
for fault in "libunresolved.so does not resolve" "undefined symbol: used" \
  "libseamed.so has $work/lib/seamed on its RUNPATH" "bench_missing is not built"; do
  grep -qF "$fault" "$work/faults.txt" || { echo "FAIL: not reported: $fault" >&2; cat "$work/faults.txt" >&2; exit 1; }
done
if [ "$(grep -c '^FAIL' "$work/faults.txt")" != 3 ]; then
  echo "FAIL: the sound library was reported too:" >&2
  cat "$work/faults.txt" >&2
  exit 1
fi
printf 'built %s\n' "$work/lib/libsound.so" >"$work/sound.txt"
bash "$here/check_loadable.sh" "$work/sound.txt" "$work/lib"
