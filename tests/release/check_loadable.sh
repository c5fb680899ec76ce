#!/usr/bin/env bash
# The main job's release tree is loadable as built: every shared library,
# module and program it lists (cmake/CvnLoadable.cmake) is there and
# resolves every symbol it uses (ldd -r), no file's RUNPATH or RPATH has an
# empty entry (the working folder), and no shipped file's RUNPATH
# names a folder other than the built libraries' own or one relative to
# the file ($ORIGIN): a test folder there would give it a test copy of a
# library in place of the one it was linked with. And the tree holds one
# file of each library: no two files with one SONAME (a loader takes the
# first it meets for a name, and a program or add-in would get whichever
# that is), and nothing whose path below the tree is named seamed (where
# test copies of libraries used to lie).
#
#   check_loadable.sh LIST LIBDIR ROOT
#     LIST    loadable.txt: "<shipped|built> <file>" a line
#     LIBDIR  the built libraries' folder (build/lib)
#     ROOT    the build tree (build)
set -uo pipefail
usage="usage: check_loadable.sh LIST LIBDIR ROOT"
list="${1:?$usage}"
libdir="${2:?$usage}"
root="${3:?$usage}"
faults=0
checked=0
fault() {
  echo "FAIL: $*" >&2
  faults=$((faults + 1))
}
# ldd -r of every file at once, one per core: each binds every symbol.
resolved_dir="$(mktemp -d)"
trap 'rm -rf "$resolved_dir"' EXIT
n=0
while read -r kind file; do
  n=$((n + 1))
  [ -f "$file" ] && printf '%s\0%s\0' "$file" "$resolved_dir/$n"
done <"$list" | xargs -0 -n 2 -P "$(nproc)" sh -c 'ldd -r "$1" >"$2" 2>&1' sh
n=0
while read -r kind file; do
  n=$((n + 1))
  [ -n "$file" ] || continue
  checked=$((checked + 1))
  if [ ! -f "$file" ]; then
    fault "$file is not built"
    continue
  fi
  resolved="$(cat "$resolved_dir/$n")"
  if grep -q "undefined symbol\|not found" <<<"$resolved"; then
    fault "$file does not resolve:"
    grep "undefined symbol\|not found" <<<"$resolved" | head -20 >&2
  fi
  # No file searches the working folder: an empty entry (a list that is
  # empty, or starts, ends or has "::" inside) is the working folder.
  while IFS= read -r list_text; do
    case ":$list_text:" in
      *::*) fault "$file has an empty entry (the working folder) on its RUNPATH: [$list_text]" ;;
    esac
  done < <(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  # The shipped files, and every library in the libraries' folder itself.
  [ "$kind" = shipped ] || [ "$(dirname "$file")" = "$libdir" ] || continue
  runpath="$(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')"
  IFS=: read -ra entries <<<"$runpath"
  for e in "${entries[@]}"; do
    if [ -n "$e" ] && [ "$e" != "$libdir" ] && [[ "$e" != '$ORIGIN'* ]]; then
      fault "$file has $e on its RUNPATH"
    fi
  done
done <"$list"
if [ "$checked" = 0 ]; then
  fault "$list names no file"
fi
# One file of each library in the whole tree: nothing of a test copy (a
# path below the tree's root named seamed, a folder or a file), and no two
# library files with one SONAME. Two folders are left out: the install
# tests' folder (the trees and packages they install there hold the shipped
# libraries by design, and the outside builds there repeat the source
# folder's path in theirs), and cpack's staging folder at the root (making
# the packages in the tree, as `cpack -G DEB` run in it does, copies every
# shipped library there).
tree_files() {
  (cd "$root" && find . \( -path ./tests/install -o -path ./_CPack_Packages \) -prune -o "$@" -print)
}
while read -r file; do
  fault "$root/${file#./} is named seamed: a test copy of a library"
done < <(tree_files -path '*seamed*' ! -type d | sort)
declare -A soname_file=()
while read -r file; do
  soname="$(readelf -d "$file" 2>/dev/null | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
  [ -n "$soname" ] || continue
  if [ -n "${soname_file[$soname]:-}" ]; then
    fault "$soname is the SONAME of two files: ${soname_file[$soname]} and $file"
  else
    soname_file[$soname]="$file"
  fi
done < <(tree_files -type f \( -name '*.so' -o -name '*.so.*' \) | sed "s|^\\.|$root|" | sort)
echo "$checked files checked, $faults faults"
[ "$faults" = 0 ]
