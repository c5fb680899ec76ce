#!/usr/bin/env bash
# Builds the example session program (examples/src/admin_session.c) out of
# tree against an installed Corvane, once with find_package(Corvane) and
# once with pkg-config, and runs each build against the test server on
# loopback (examples/run_session.sh, the main job's session). Builds the
# client dimension build program (scan_session.c) with pkg-config alone and
# runs it on local files. The installed
# programs find the message database by themselves; a PEVRAMSGPATH that
# names another file still wins. Also checks the CMake package's version
# rules.
#
#   build_consumers.sh PREFIX WORK SOURCE_DIR CMAKE CC [CFLAGS]
#     PREFIX  an installed tree (cmake --install ... --prefix PREFIX, or
#             the usr/ folder of unpacked Debian packages)
#     CFLAGS  extra compile and link flags (the sanitizers of the build)
set -euo pipefail
prefix="$(cd "${1:?usage: build_consumers.sh PREFIX WORK SOURCE_DIR CMAKE CC [CFLAGS]}" && pwd)"
work="${2:?}"
source_dir="${3:?}"
cmake="${4:?}"
cc="${5:?}"
cflags="${6:-}"
here="$(cd "$(dirname "$0")" && pwd)"
example="$source_dir/examples/src/admin_session.c"
rm -rf "$work"
mkdir -p "$work"
unset PEVRAMSGPATH PEVRAPATH

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

echo "== find_package(Corvane)"
"$cmake" -S "$here/consumer" -B "$work/cmake" "${generator[@]}" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" -DCVN_EXAMPLE_SOURCE="$example" >"$work/cmake.log" ||
  { cat "$work/cmake.log"; exit 1; }
"$cmake" --build "$work/cmake"
bash "$source_dir/examples/run_session.sh" "$prefix/bin" "$work/cmake/admin_session"

echo "== pkg-config corvane-api"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH="$(dirname "$(find "$prefix" -name corvane-api.pc -print -quit)")"
# Unpacked packages name /usr: pkg-config's sysroot puts their flags under
# the folder they were unpacked in.
pc_prefix="$(pkg-config --variable=prefix corvane-api)"
if [ "$pc_prefix" != "$prefix" ]; then
  export PKG_CONFIG_SYSROOT_DIR="${prefix%"$pc_prefix"}"
fi
libdir="$(pkg-config --libs-only-L corvane-api | sed 's/^ *-L//; s/ .*//')"
# shellcheck disable=SC2046,SC2086  # the flags are words
"$cc" $cflags -o "$work/admin_session" "$example" $(pkg-config --cflags --libs corvane-api) -Wl,-rpath,"$libdir"
bash "$source_dir/examples/run_session.sh" "$prefix/bin" "$work/admin_session"

echo "== pkg-config corvane-api: a client dimension build reaches the outline engine"
# scan_session.c links the client API alone; cVNScanObject loads the outline
# engine installed beside it.
mkdir -p "$work/scan" "$work/scan-windows"
# shellcheck disable=SC2046,SC2086  # the flags are words
"$cc" $cflags -o "$work/scan_session" "$here/scan_session.c" $(pkg-config --cflags --libs corvane-api) \
  -Wl,-rpath,"$libdir"
WINDIR="$work/scan-windows" "$work/scan_session" "$work/scan"

echo "== PEVRAMSGPATH names another message database"
if PEVRAMSGPATH="$work/no-such.mdb" bash "$source_dir/examples/run_session.sh" "$prefix/bin" \
  "$work/admin_session" >"$work/override.out" 2>&1; then
  cat "$work/override.out"
  echo "the session ran although PEVRAMSGPATH named a missing message database" >&2
  exit 1
fi
grep -q "CvnInit failed" "$work/override.out" || { cat "$work/override.out"; exit 1; }
# The user is told which file was tried and which variable named it.
grep -qF "[$work/no-such.mdb], named by PEVRAMSGPATH" "$work/override.out" || { cat "$work/override.out"; exit 1; }
echo "CvnInit failed on the missing file, as it should"

echo "== find_package(Corvane) versions and components"
"$cmake" -S "$here/version_check" -B "$work/versions" -DCMAKE_PREFIX_PATH="$prefix" >"$work/versions.log" ||
  { cat "$work/versions.log"; exit 1; }
grep "Corvane " "$work/versions.log"
