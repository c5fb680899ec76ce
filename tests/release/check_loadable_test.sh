#!/usr/bin/env bash
# The load check names each fault of a small fixture tree, and passes a
# sound one: a library with an unresolved symbol, a library whose RUNPATH
# names a test folder (lib/seamed), one whose RUNPATH has an empty entry (the
# working folder), a listed program that was not built, a
# file in a folder named seamed, and two files with one SONAME.
#   check_loadable_test.sh CC WORK
set -euo pipefail
cc="${1:?usage: check_loadable_test.sh CC WORK}"
work="${2:?}"
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$work"
tree="$work/faulty"
mkdir -p "$tree/lib/seamed" "$tree/other"
echo 'int used(void); int f(void) { return used(); }' >"$work/unresolved.c"
echo 'int g(void) { return 1; }' >"$work/sound.c"
"$cc" -shared -fPIC -o "$tree/lib/libunresolved.so" "$work/unresolved.c"
"$cc" -shared -fPIC -Wl,-rpath,"$tree/lib/seamed" -o "$tree/lib/libtestpath.so" "$work/sound.c"
"$cc" -shared -fPIC -Wl,-rpath,"$tree/lib" -o "$tree/lib/libsound.so" "$work/sound.c"
"$cc" -shared -fPIC -Wl,--enable-new-dtags -Wl,-rpath,"$tree/lib::" -o "$tree/lib/libworkdir.so" "$work/sound.c"
# A test copy in its folder; a second file of a library's SONAME elsewhere.
"$cc" -shared -fPIC -Wl,-soname,libcopied.so.5 -o "$tree/lib/seamed/libcopied_seamed.so" "$work/sound.c"
"$cc" -shared -fPIC -Wl,-soname,libtwice.so.5 -o "$tree/lib/libtwice.so.5.0.2" "$work/sound.c"
"$cc" -shared -fPIC -Wl,-soname,libtwice.so.5 -o "$tree/other/libtwice.so.5.0.2" "$work/sound.c"
ln -s libtwice.so.5.0.2 "$tree/lib/libtwice.so.5"
printf 'built %s\n' "$tree/lib/libunresolved.so" "$tree/lib/libtestpath.so" "$tree/lib/libsound.so" \
  "$tree/lib/libtwice.so.5.0.2" "$tree/lib/libworkdir.so" >"$work/faulty.txt"
printf 'shipped %s\n' "$tree/bin/bench_missing" >>"$work/faulty.txt"
if bash "$here/check_loadable.sh" "$work/faulty.txt" "$tree/lib" "$tree" 2>"$work/faults.txt"; then
  echo "FAIL: the faulty tree passed" >&2
  exit 1
fi
for fault in "libunresolved.so does not resolve" "undefined symbol: used" \
  "libtestpath.so has $tree/lib/seamed on its RUNPATH" "bench_missing is not built" \
  "libworkdir.so has an empty entry (the working folder) on its RUNPATH: [$tree/lib::]" \
  "$tree/lib/seamed/libcopied_seamed.so is named seamed" \
  "libtwice.so.5 is the SONAME of two files: $tree/lib/libtwice.so.5.0.2 and $tree/other/libtwice.so.5.0.2"; do
  grep -qF "$fault" "$work/faults.txt" || { echo "FAIL: not reported: $fault" >&2; cat "$work/faults.txt" >&2; exit 1; }
done
if [ "$(grep -c '^FAIL' "$work/faults.txt")" != 6 ]; then
  echo "FAIL: a sound file was reported too:" >&2
  cat "$work/faults.txt" >&2
  exit 1
fi
# Its planted copies go once they are found.
rm -rf "$tree"
# A sound tree: a library, its SONAME link, the install tests' tree and
# package staging, and the staging that `cpack -G DEB` run in the tree leaves
# at its root, each holding the shipped file (copies by design, not faults).
sound="$work/sound"
mkdir -p "$sound/lib"
"$cc" -shared -fPIC -Wl,-soname,libsound.so.5 -Wl,-rpath,"$sound/lib" -o "$sound/lib/libsound.so.5.0.2" "$work/sound.c"
ln -s libsound.so.5.0.2 "$sound/lib/libsound.so.5"
for staged in tests/install/prefix/lib tests/install/work/packages/out/_CPack_Packages/runtime/usr/lib \
  tests/install/work/consumers/seamed _CPack_Packages/Linux/DEB/corvane-5.0.2-Linux-runtime/usr/lib; do
  mkdir -p "$sound/$staged"
  cp "$sound/lib/libsound.so.5.0.2" "$sound/$staged/"
done
printf 'shipped %s\n' "$sound/lib/libsound.so.5.0.2" >"$work/sound.txt"
bash "$here/check_loadable.sh" "$work/sound.txt" "$sound/lib" "$sound"
# Only the staging folder at the root is cpack's: a library copy in a folder
# of that name further down is a second file of its SONAME.
mkdir -p "$sound/other/_CPack_Packages"
cp "$sound/lib/libsound.so.5.0.2" "$sound/other/_CPack_Packages/"
if bash "$here/check_loadable.sh" "$work/sound.txt" "$sound/lib" "$sound" 2>"$work/faults.txt"; then
  echo "FAIL: a copy below other/_CPack_Packages passed" >&2
  exit 1
fi
grep -qF "libsound.so.5 is the SONAME of two files" "$work/faults.txt" ||
  { echo "FAIL: the copy was not named:" >&2; cat "$work/faults.txt" >&2; exit 1; }
