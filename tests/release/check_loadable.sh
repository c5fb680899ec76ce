#!/usr/bin/env bash
# The main job's release tree is loadable as built: every shared library,
# module and program it lists (cmake/CvnLoadable.cmake) is there and
# resolves every symbol it uses (ldd -r), and no shipped file's RUNPATH
# names a folder other than the built libraries' own or one relative to
# the file ($ORIGIN): a test folder there would give it a test copy of a
# library in place of the one it was linked with.
#
#   check_loadable.sh LIST LIBDIR
#     LIST    loadable.txt: "<shipped|built> <file>" a line
#     LIBDIR  the built libraries' folder (build/lib)
set -uo pipefail
list="${1:?usage: check_loadable.sh LIST LIBDIR}"
libdir="${2:?usage: check_loadable.sh LIST LIBDIR}"
faults=0
checked=0
fault() {
  echo "FAIL: $*" >&2
  faults=$((faults + 1))
}
while read -r kind file; do
  [ -n "$file" ] || continue
  checked=$((checked + 1))
  if [ ! -f "$file" ]; then
    fault "$file is not built"
    continue
  fi
  resolved="$(ldd -r "$file" 2>&1)"
  if grep -q "undefined symbol\|not found" <<<"$resolved"; then
    fault "$file does not resolve:"
    grep "undefined symbol\|not found" <<<"$resolved" | head -20 >&2
  fi
  # The shipped files, and every library in the libraries' folder itself.
  [ "$kind" = shipped ] || [ "$(dirname "$file")" = "$libdir" ] || continue
  runpath="$(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')"
  IFS=: read -ra entries <<<"$runpath"
  for e in "${entries[@]}"; do
    if [ "$e" != "$libdir" ] && [[ "$e" != '$ORIGIN'* ]]; then
      fault "$file has $e on its RUNPATH"
    fi
  done
done <"$list"
if [ "$checked" = 0 ]; then
  fault "$list names no file"
fi
echo "$checked files checked, $faults faults"
[ "$faults" = 0 ]
