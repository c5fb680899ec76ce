#!/usr/bin/env bash
# Checks an installed tree against what the configure declared (manifest.txt):
# - it holds exactly the expected files: each client library with its SONAME
#   and development links, the internal run-time libraries (stand-ins)
#   without a development link in the private library folder, the public headers (the C headers at the top of the
#   public include folders, byte for byte, and no other: no C++ header of the
#   tree, no test hook, no test library), the CMake package, one .pc
#   file per client library, the programs and the data files;
# - no installed file names the build or source folder, and every RUNPATH
#   points into the prefix's library folder (RPATH is never used);
# - the public headers are whole: all of them compile together against the
#   installed include folder alone, the C headers as C99, C11 and C++11
#   with -pedantic too.
#
#   check_tree.sh PREFIX MANIFEST CC CXX
set -euo pipefail
prefix="$(cd "${1:?usage: check_tree.sh PREFIX MANIFEST CC CXX}" && pwd)"
manifest="${2:?}"
cc="${3:?}"
cxx="${4:?}"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

value() { awk -v k="$1" '$1 == k { print $2; exit }' "$manifest"; }
source_dir="$(value source)"
binary_dir="$(value binary)"
libdir="$(value libdir)"
privatelibdir="$(value privatelibdir)"
bindir="$(value bindir)"
datadir="$(value datadir)"
includedir="$(value includedir)"
version="$(value version)"
soversion="$(value soversion)"

# The expected files, relative to the prefix.
expected="$(mktemp)"
work="$(mktemp -d)"
trap 'rm -rf "$expected" "$work"' EXIT
{
  while read -r kind name pc; do
    case "$kind" in
      client)
        echo "$libdir/lib$name.so"
        echo "$libdir/lib$name.so.$soversion"
        echo "$libdir/lib$name.so.$version"
        echo "$libdir/pkgconfig/$pc.pc"
        ;;
      internal)
        echo "$privatelibdir/lib$name.so.$soversion"
        echo "$privatelibdir/lib$name.so.$version"
        ;;
      program)
        echo "$bindir/$name"
        ;;
      doc)
        echo "$datadir/doc/$name/copyright"
        echo "$datadir/doc/$name/changelog.Debian.gz"
        ;;
      headers)
        (cd "$name" && find . -maxdepth 1 -type f -name '*.h' | sed "s|^\./|$includedir/|")
        ;;
    esac
  done <"$manifest"
  echo "$libdir/cmake/Corvane/CorvaneConfig.cmake"
  echo "$libdir/cmake/Corvane/CorvaneConfigVersion.cmake"
  echo "$libdir/cmake/Corvane/CorvaneTargets.cmake"
  echo "$datadir/corvane/corvane.mdb"
} | sort -u >"$expected"

actual="$work/actual"
(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$actual"

# Per-configuration target files (CorvaneTargets-debug.cmake ...) and the
# data files of the programs (share/corvane/...) vary with the build.
while read -r f; do
  case "$f" in
    "$libdir"/cmake/Corvane/CorvaneTargets-*.cmake) ;;
    "$datadir"/corvane/*) ;;
    *) fail "unexpected installed file: $f" ;;
  esac
done < <(comm -13 "$expected" "$actual")
while read -r f; do
  fail "missing from the installed tree: $f"
done < <(comm -23 "$expected" "$actual")

# Every installed header is the public header it was installed from.
while read -r kind dir; do
  [ "$kind" = headers ] || continue
  (cd "$dir" && find . -maxdepth 1 -type f -name '*.h' -exec sha256sum {} +)
done <"$manifest" | sort >"$work/headers.source"
(cd "$prefix/$includedir" && find . -type f -exec sha256sum {} +) | sort >"$work/headers.installed"
while read -r _ rel; do
  fail "installed header differs from its source: $includedir/${rel#./}"
done < <(comm -13 "$work/headers.source" "$work/headers.installed")

# Libraries: the SONAME is lib<name>.so.<major>.
while read -r kind name _; do
  case "$kind" in client) folder="$libdir" ;; internal) folder="$privatelibdir" ;; *) continue ;; esac
  file="$prefix/$folder/lib$name.so.$version"
  [ -f "$file" ] || continue
  soname="$(readelf -d "$file" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
  [ "$soname" = "lib$name.so.$soversion" ] || fail "lib$name: SONAME '$soname', want lib$name.so.$soversion"
done <"$manifest"

# Search paths of every installed ELF file: no RPATH; RUNPATH entries lie in
# the prefix's library folder.
lib_real="$(realpath -m "$prefix/$libdir")"
while read -r f; do
  dyn="$(readelf -d "$f" 2>/dev/null || true)"
  if grep -q "(RPATH)" <<<"$dyn"; then
    fail "${f#"$prefix"/} has an RPATH: $(grep '(RPATH)' <<<"$dyn")"
  fi
  runpath="$(sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p' <<<"$dyn")"
  [ -n "$runpath" ] || continue
  IFS=: read -r -a entries <<<"$runpath"
  if [[ "$runpath" =~ (^:|::|:$) ]]; then
    fail "${f#"$prefix"/}: empty RUNPATH entry (the working folder) in '$runpath'"
  fi
  for e in "${entries[@]}"; do
    [ -n "$e" ] || continue
    dir="$(realpath -m "${e//\$ORIGIN/$(dirname "$f")}")"
    case "$dir/" in
      "$lib_real"/*) ;;
      *) fail "${f#"$prefix"/}: RUNPATH entry '$e' is outside $libdir" ;;
    esac
  done
done < <(find "$prefix/$bindir" "$prefix/$libdir" "$prefix/$privatelibdir" -maxdepth 1 -type f 2>/dev/null)

# No text file names a folder of the build machine (the prefix itself, which
# the .pc files name, may lie in the build folder).
while read -r f; do
  for d in "$binary_dir" "$source_dir"; do
    if sed "s|$prefix||g" "$f" | grep -F "$d" >/dev/null; then
      fail "${f#"$prefix"/} names $d"
    fi
  done
done < <(find "$prefix" -type f \( -name '*.cmake' -o -name '*.pc' -o -name '*.h' -o -name '*.hpp' \) \
           -exec grep -lF -e "$binary_dir" -e "$source_dir" {} +)

# The .pc files name this prefix.
for pc in "$prefix/$libdir"/pkgconfig/*.pc; do
  [ -f "$pc" ] || continue
  grep -qx "prefix=$prefix" "$pc" || fail "${pc#"$prefix"/}: prefix is not $prefix"
done

# All public headers together, against the installed include folder only.
(cd "$prefix/$includedir" && find . -type f \( -name '*.h' -o -name '*.hpp' \) | sed 's|^\./||' | sort) |
  while read -r rel; do printf '#include "%s"\n' "$rel"; done >"$work/all.cpp"
grep '\.h"$' "$work/all.cpp" >"$work/all.c" || true
echo 'int main(void) { return 0; }' >>"$work/all.c"
echo 'int main() { return 0; }' >>"$work/all.cpp"
"$cxx" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/$includedir" "$work/all.cpp" ||
  fail "the installed headers do not compile together as C++20"
# The C headers are what an outside C or older C++ program includes: they
# hold to the language standards themselves, with no extension.
for std in c99 c11; do
  "$cc" -std=$std -pedantic -Wall -Wextra -Werror -fsyntax-only -I"$prefix/$includedir" "$work/all.c" ||
    fail "the installed C headers do not compile together as ${std^^} with -pedantic"
done
"$cxx" -std=c++11 -pedantic -Wall -Wextra -Werror -fsyntax-only -I"$prefix/$includedir" -x c++ "$work/all.c" ||
  fail "the installed C headers do not compile together as C++11 with -pedantic"

if [ "$failures" -ne 0 ]; then
  echo "$failures problem(s) in the installed tree $prefix" >&2
  exit 1
fi
echo "installed tree $prefix: $(wc -l <"$actual") files as expected"
