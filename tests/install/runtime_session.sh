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
#   runtime_session.sh BUILD_DIR WORK CMAKE SESSION SERVER HOST_OLE
#     SESSION  the stand-in host's session program (cvn_excel_session)
#     SERVER   the test server program (cvntestserver)
#     HOST_OLE the automation library's copy the host stand-in links (it
#              keeps the host's internals; lib/seamed)
set -euo pipefail
build="${1:?usage: runtime_session.sh BUILD_DIR WORK CMAKE SESSION SERVER HOST_OLE}"
work="${2:?}"
cmake="${3:?}"
session="${4:?}"
server="${5:?}"
host_ole="${6:?}"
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

# The session's own folder holds only the server: the installed libraries
# find their message database themselves. The host program takes every
# library from the prefix; only the host stand-in itself, which no package
# holds, comes from the build: the host library and the automation
# library's copy it links, under the library's SONAME in a folder of its
# own ahead of the prefix. The add-in is given that copy already loaded.
# The loader's record of the files it opened shows which libraries the
# add-in and the layer opened themselves.
ln -s "$server" "$work/bin/cvntestserver"
mkdir "$work/loader" "$work/host"
ln -s "$host_ole" "$work/host/libcvnole.so.${addin##*.so.}"
LD_LIBRARY_PATH="$work/host:$libdir:$build/lib" LD_DEBUG=files LD_DEBUG_OUTPUT="$work/loader/files" CVN_EXCEL_ADDIN="$addin" \
  bash "$here/../../examples/run_session.sh" "$work/bin" "$session" >"$work/session.out" 2>&1 ||
  { cat "$work/session.out"; exit 1; }
cat "$work/session.out"
grep -q "^Add-in loaded: $libdir/" "$work/session.out"
grep -q "^Zoom In on " "$work/session.out"
for lib in cvnsheet cvnsheetui cvnclues cvnmbrsel cvnmbrlist; do
  if ! grep -qF "opening file=$libdir/lib$lib.so.${addin##*.so.} [0]" "$work/loader"/files.*; then
    echo "FAIL: lib$lib was not opened from $libdir by its SONAME" >&2
    exit 1
  fi
done
inits="$(grep -h "calling init: .*/libcvnole" "$work/loader"/files.* || true)"
if [ "$(printf '%s\n' "$inits" | grep -c .)" != 1 ] || ! grep -qF "calling init: $work/host/libcvnole.so" <<<"$inits"; then
  echo "FAIL: the add-in did not share the host's automation library:" >&2
  echo "$inits" >&2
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
