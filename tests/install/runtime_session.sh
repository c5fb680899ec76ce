#!/usr/bin/env bash
# The run-time libraries alone, as the run-time package installs them: the
# build's "runtime" component goes into a fresh prefix (SONAME files, no
# development links, no headers), and the stand-in spreadsheet host's
# session (examples/src/excel_session.cpp) runs from there against the test
# server on loopback: the host loads the installed add-in, which opens the
# installed spreadsheet layer, which opens its installed neighbours (the
# login dialog comes from one of them). Then the "dev" component goes into
# a second prefix: its headers are the public ones only, without the hooks
# for tests.
#
#   runtime_session.sh BUILD_DIR WORK CMAKE SESSION SERVER OLE_LIST
#     SESSION  the stand-in host's session program (cvn_excel_session)
#     SERVER   the test server program (cvntestserver)
#     OLE_LIST the automation library's export list: all that the
#              installed library may define
# The sanitizer runtime, when the build uses the shared one, is found
# through the LD_LIBRARY_PATH the test is given.
set -euo pipefail
usage="usage: runtime_session.sh BUILD_DIR WORK CMAKE SESSION SERVER OLE_LIST"
build="${1:?$usage}"
work="${2:?}"
cmake="${3:?}"
session="${4:?}"
server="${5:?}"
ole_list="${6:?}"
outside="${LD_LIBRARY_PATH:-}"
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$work"
mkdir -p "$work/bin"
unset PEVRAMSGPATH CVN_SHEET_LIBRARY

"$cmake" --install "$build" --component runtime --prefix "$work/runtime" >/dev/null
addin="$(find "$work/runtime" -name 'libcvnexcel.so.*' -type l -print -quit)"
if [ -z "$addin" ]; then
  echo "FAIL: the run-time component holds no libcvnexcel.so.<major>" >&2
  exit 1
fi
libdir="$(dirname "$addin")"
if links="$(find "$work/runtime" -name 'lib*.so' -print)" && [ -n "$links" ]; then
  echo "FAIL: the run-time component holds development links:" >&2
  echo "$links" >&2
  exit 1
fi

# The automation library in the prefix defines the names of its export list
# and nothing else (the stand-in hosts register their objects through its
# listed C entries).
soversion="${addin##*.so.}"
names() { nm -D --defined-only "$1" | awk '$3 !~ /^(_init|_fini|_edata|_end|__bss_start)$/ { print $3 }' | sort -u; }
# The stand-ins lie in the private folder below the library folder.
private="$libdir/corvane"
ole="$private/libcvnole.so.$soversion"
extra="$(comm -23 <(names "$ole") <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$ole_list" | grep . | sort -u))"
if [ -n "$extra" ]; then
  echo "FAIL: the installed $ole defines names its export list does not hold:" >&2
  echo "$extra" >&2
  exit 1
fi
# Every installed library that needs it takes it from the prefix and finds
# there every name it uses: the run-time files serve each other alone.
users=0
for lib in "$libdir"/lib*.so."$soversion"; do
  if [ "$lib" = "$ole" ] || ! readelf -d "$lib" | grep -qF "[libcvnole.so.$soversion]"; then
    continue
  fi
  users=$((users + 1))
  resolved="$(LD_LIBRARY_PATH="$libdir${outside:+:$outside}" ldd -r "$lib" 2>&1)"
  if ! grep -qF "libcvnole.so.$soversion => $ole " <<<"$resolved" || grep -q "undefined symbol\|not found" <<<"$resolved"; then
    echo "FAIL: $lib does not bind to the installed automation library alone:" >&2
    echo "$resolved" >&2
    exit 1
  fi
done
if [ "$users" = 0 ]; then
  echo "FAIL: no installed library needs libcvnole.so.$soversion" >&2
  exit 1
fi

# The session's own folder holds only the server: the installed libraries
# find their message database themselves. Every program takes every library
# from the prefix; only the host stand-in itself, which no package holds,
# comes from the build (the host library). The add-in the host loads binds
# to the automation library the host already loaded, so host and add-in
# share one state. The loader's record of the files it opened shows which
# libraries the add-in and the layer opened themselves.
ln -s "$server" "$work/bin/cvntestserver"
mkdir "$work/loader"
LD_LIBRARY_PATH="$libdir:$private:$build/lib${outside:+:$outside}" LD_DEBUG=files LD_DEBUG_OUTPUT="$work/loader/files" \
  CVN_EXCEL_ADDIN="$addin" bash "$here/../../examples/run_session.sh" "$work/bin" "$session" \
  >"$work/session.out" 2>&1 || { cat "$work/session.out"; exit 1; }
cat "$work/session.out"
grep -q "^Add-in loaded: $libdir/" "$work/session.out"
grep -q "^Zoom In on " "$work/session.out"
for lib in cvnsheet cvnsheetui cvnclues cvnmbrsel cvnmbrlist; do
  if ! grep -qF "opening file=$libdir/lib$lib.so.$soversion [0]" "$work/loader"/files.*; then
    echo "FAIL: lib$lib was not opened from $libdir by its SONAME" >&2
    exit 1
  fi
done
# One automation library in the whole session, in the host program alone:
# the installed one, which the add-in shared.
inits="$(grep -h "calling init: .*/libcvnole" "$work/loader"/files.* || true)"
if [ "$(printf '%s\n' "$inits" | grep -c .)" != 1 ] || ! grep -qF "calling init: $ole" <<<"$inits"; then
  echo "FAIL: the add-in did not share the host's automation library:" >&2
  echo "$inits" >&2
  exit 1
fi

# No settings at all: without PEVRAPATH and PEVRAMSGPATH the add-in still
# opens, the layer's client-API start finding the message database installed
# with the libraries (the layer's folder has none). Only the open is looked
# at: with no server named by any setting the session goes no further.
mkdir "$work/bare"
env -u PEVRAPATH -u PEVRAMSGPATH -u TEMP WINDIR="$work/bare" CVN_PASSWORD=unused CVN_EXCEL_ADDIN="$addin" \
  LD_LIBRARY_PATH="$libdir:$private:$build/lib${outside:+:$outside}" "$session" 127.0.0.1 admin \
  >"$work/bare.out" 2>&1 || true
if ! grep -q "^Add-in loaded: $libdir/" "$work/bare.out"; then
  echo "FAIL: without settings the installed add-in did not open:" >&2
  cat "$work/bare.out" >&2
  exit 1
fi

"$cmake" --install "$build" --component dev --prefix "$work/dev" >/dev/null
if ! find "$work/dev" -name cvnapi.h | grep -q .; then
  echo "FAIL: the development component holds no public headers" >&2
  exit 1
fi
if hooks="$(find "$work/dev" -name '*_testing.hpp' -print)" && [ -n "$hooks" ]; then
  echo "FAIL: the test hooks are installed with the public headers:" >&2
  echo "$hooks" >&2
  exit 1
fi
echo "run-time libraries alone: the stand-in host's session ran from $libdir"
