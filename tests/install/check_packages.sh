#!/usr/bin/env bash
# Builds the Debian packages of a build folder (cpack -G DEB) and checks
# them: their names, control fields and dependencies, that each lists the
# expected files (dpkg-deb --contents), and that the unpacked run-time and
# development packages serve an outside build of the example program that
# runs a session against the packaged test server, and that a program built
# with pkg-config alone runs its session with the libraries reached through
# a linked /lib, as on Debian. The outside builds run while the packages'
# lists and fields are read.
#
#   check_packages.sh BUILD_DIR WORK MANIFEST SOURCE_DIR CMAKE CC [CFLAGS]
set -euo pipefail
build="$(cd "${1:?usage: check_packages.sh BUILD_DIR WORK MANIFEST SOURCE_DIR CMAKE CC [CFLAGS]}" && pwd)"
work="${2:?}"
manifest="${3:?}"
source_dir="${4:?}"
cmake="${5:?}"
cc="${6:?}"
cflags="${7:-}"
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$work"
mkdir -p "$work"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
value() { awk -v k="$1" '$1 == k { print $2; exit }' "$manifest"; }
libdir="$(value libdir)"
privatelibdir="$(value privatelibdir)"
version="$(value version)"
soversion="$(value soversion)"
arch="$(dpkg --print-architecture)"
deb_version="$version-1"

cpack="$(dirname "$cmake")/cpack"
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }

runtime="$work/out/libcorvane${soversion}_${deb_version}_${arch}.deb"
dev="$work/out/libcorvane-dev_${deb_version}_${arch}.deb"
testserver="$work/out/corvane-testserver_${deb_version}_${arch}.deb"
for deb in "$runtime" "$dev" "$testserver"; do
  [ -f "$deb" ] || { ls "$work/out" >&2; fail "no package $(basename "$deb")"; }
done
[ "$failures" -eq 0 ] || exit 1

# Unpacked as apt would install them: the outside build and its sessions
# run against /usr of the unpacked tree (in the background, its output kept
# for a failure), while the checks below read the packages themselves. The
# .pc files name /usr, which pkg-config's sysroot maps.
root="$work/root"
for deb in "$runtime" "$dev" "$testserver"; do dpkg-deb -x "$deb" "$root"; done
grep -qx "prefix=/usr" "$root/usr/$libdir/pkgconfig/corvane-api.pc" || { fail "corvane-api.pc does not name /usr"; exit 1; }
# The libraries a library links stay private to it: a program that calls
# only the client API links the client API alone.
for pc in "$root/usr/$libdir/pkgconfig/"*.pc; do
  if grep -q '^Requires:' "$pc"; then fail "$(basename "$pc") names its libraries in Requires, not Requires.private"; fi
done
api_libs="$(PKG_CONFIG_SYSROOT_DIR="$root" PKG_CONFIG_LIBDIR="$root/usr/$libdir/pkgconfig" pkg-config --libs corvane-api)"
case " $api_libs " in
  *" -lcvnapi "*) ;;
  *) fail "pkg-config --libs corvane-api gives no -lcvnapi: $api_libs" ;;
esac
if [ "$(printf '%s\n' $api_libs | grep -c '^-l')" -ne 1 ]; then
  fail "pkg-config --libs corvane-api links more than the client API: $api_libs"
fi
bash "$here/build_consumers.sh" "$root/usr" "$work/consumers" "$source_dir" "$cmake" "$cc" "$cflags" \
  >"$work/consumers.log" 2>&1 &
consumers=$!
# The installed shape a user meets on Debian: /lib is a link to usr/lib, so
# the loader finds the libraries under lib/<arch>/ through the link. An
# outside program built with pkg-config, without an rpath and without
# PEVRAMSGPATH, finds them there (LD_LIBRARY_PATH through the link stands
# in for the loader's own search) and its session runs: the libraries find
# their message database from their real folder, not from the link.
linked() {
  unset PEVRAMSGPATH PEVRAPATH
  ln -s usr/lib "$root/lib"
  local linked_libdir="$root/$libdir"
  if [ ! -f "$linked_libdir/libcvnapi.so.$soversion" ]; then
    echo "no client API library under $linked_libdir" >&2
    return 1
  fi
  # shellcheck disable=SC2046,SC2086  # the flags are words
  "$cc" $cflags -o "$work/linked_session" "$source_dir/examples/src/admin_session.c" \
    $(PKG_CONFIG_SYSROOT_DIR="$root" PKG_CONFIG_LIBDIR="$root/usr/$libdir/pkgconfig" pkg-config --cflags --libs corvane-api)
  if readelf -d "$work/linked_session" | grep -E 'RPATH|RUNPATH'; then
    echo "the outside program names a library folder of its own" >&2
    return 1
  fi
  LD_LIBRARY_PATH="$linked_libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    bash "$source_dir/examples/run_session.sh" "$root/usr/bin" "$work/linked_session"
}
linked >"$work/linked.log" 2>&1 &
linked_run=$!
# A check that ends the script early still waits for them (they run servers).
trap 'wait "$consumers" "$linked_run" 2>/dev/null || true' EXIT

# Files each package must list, and files it must not (each package's
# list read once).
for deb in "$runtime" "$dev" "$testserver"; do
  dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$deb.contents"
done
expect() {  # PACKAGE PATH...: each path is in the package
  local deb="$1"
  shift
  for p in "$@"; do
    grep -qxF "$p" "$deb.contents" || fail "$(basename "$deb") lacks $p"
  done
}
refuse() {  # PACKAGE REGEX: no path of the package matches
  local hits
  hits="$(grep -E "$2" "$1.contents" || true)"
  [ -z "$hits" ] || fail "$(basename "$1") holds $(tr '\n' ' ' <<<"$hits")"
}

lib="/usr/$libdir"
runtime_files=("/usr/share/corvane/corvane.mdb")
generic_names=()
dev_files=("$lib/cmake/Corvane/CorvaneConfig.cmake" "$lib/cmake/Corvane/CorvaneConfigVersion.cmake"
           "$lib/cmake/Corvane/CorvaneTargets.cmake")
shlibs=()
while read -r kind name pc; do
  case "$kind" in
    client)
      runtime_files+=("$lib/lib$name.so.$soversion" "$lib/lib$name.so.$version")
      dev_files+=("$lib/lib$name.so" "$lib/pkgconfig/$pc.pc")
      shlibs+=("lib$name $soversion libcorvane$soversion (>= $deb_version)")
      ;;
    internal)
      runtime_files+=("/usr/$privatelibdir/lib$name.so.$soversion" "/usr/$privatelibdir/lib$name.so.$version")
      generic_names+=("lib$name")
      shlibs+=("lib$name $soversion libcorvane$soversion (>= $deb_version)")
      ;;
  esac
done <"$manifest"
dev_files+=("/usr/include/corvane/cvnapi.h" "/usr/include/corvane/cvnnet_base.h" "/usr/include/corvane/cvnsys.h")

# Every package has its copyright file and changelog.
for deb in "$runtime" "$dev" "$testserver"; do
  pkg="$(dpkg-deb --field "$deb" Package)"
  expect "$deb" "/usr/share/doc/$pkg/copyright" "/usr/share/doc/$pkg/changelog.Debian.gz"
done
expect "$runtime" "${runtime_files[@]}"
# The stand-ins' generic names stay out of the system library folder.
if [ "${#generic_names[@]}" -gt 0 ]; then
  refuse "$runtime" "^$lib/($(IFS='|'; echo "${generic_names[*]}"))\.so"
fi
refuse "$runtime" '^/usr/include/|\.so$|\.pc$|\.cmake$|^/usr/bin/'
expect "$dev" "${dev_files[@]}"
refuse "$dev" '\.so\.[0-9]|^/usr/share/corvane/|^/usr/bin/|^/usr/include/corvane/cvn/|\.hpp$'
expect "$testserver" /usr/bin/cvntestserver /usr/bin/cvn_admin_session /usr/share/corvane/testserver/sample.txt
refuse "$testserver" "^$lib/|^/usr/include/"

# Control fields: names after the SONAME, sections, the development and
# test server packages tied to this exact run-time package, and the shlibs
# file that lets other packages depend on the libraries.
field() { dpkg-deb --field "$1" "$2"; }
[ "$(field "$runtime" Package)" = "libcorvane$soversion" ] || fail "run-time package name $(field "$runtime" Package)"
for deb in "$runtime" "$dev" "$testserver"; do
  synopsis="$(field "$deb" Description | sed -n 1p)"
  [[ "$synopsis" == "Corvane client suite: "* ]] || fail "$(basename "$deb") synopsis: $synopsis"
done
[ "$(field "$runtime" Section)" = libs ] || fail "run-time package section $(field "$runtime" Section)"
[ "$(field "$dev" Section)" = libdevel ] || fail "development package section $(field "$dev" Section)"
for deb in "$dev" "$testserver"; do
  grep -qF "libcorvane$soversion (= $deb_version)" <<<"$(field "$deb" Depends)" ||
    fail "$(basename "$deb") Depends: $(field "$deb" Depends)"
done
grep -q "libc6" <<<"$(field "$runtime" Depends)" || fail "run-time Depends lacks the C library: $(field "$runtime" Depends)"
# One shlibs line for each run-time library, none for anything else.
want_shlibs="$(printf '%s\n' "${shlibs[@]}" | sort)"
got_shlibs="$(dpkg-deb --info "$runtime" shlibs | sort)"
[ "$got_shlibs" = "$want_shlibs" ] ||
  fail "shlibs differs from the run-time libraries: $(diff <(echo "$want_shlibs") <(echo "$got_shlibs") | grep '^[<>]' | tr '\n' ' ')"
for script in postinst postrm; do
  dpkg-deb --info "$runtime" "$script" 2>/dev/null | grep ldconfig >/dev/null || fail "the run-time $script does not run ldconfig"
done
for deb in "$dev" "$testserver"; do
  ! dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep 'shlibs$' >/dev/null || fail "$(basename "$deb") has a shlibs file"
done

if ! wait "$consumers"; then
  cat "$work/consumers.log"
  fail "the outside build against the unpacked packages"
fi
if ! wait "$linked_run"; then
  cat "$work/linked.log"
  fail "an outside program against the packages' libraries reached through a linked /lib"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures problem(s) in the packages" >&2
  exit 1
fi
echo "packages as expected: $(basename "$runtime") $(basename "$dev") $(basename "$testserver")"
