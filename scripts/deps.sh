#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
# libclang-rt-14-dev carries libFuzzer and the sanitizer runtimes of clang 14.
# Local SQL: the driver manager and its installer library (loaded by name at
# run time), its tools, and the SQLite ODBC driver the tests connect through.
# The install tests: dpkg-dev and file for cpack's Debian packages (shlibs
# and dependencies), pkgconf for the pkg-config build of the example.
# clang-format-14 checks the layout of every source file; ccache keeps the
# compiles of earlier builds and lld links the test build.
pkgs=(cmake ninja-build g++ clang libclang-rt-14-dev lld ccache libgtest-dev libgmock-dev libbenchmark-dev
      unixodbc unixodbc-dev libodbc2 libodbcinst2 odbcinst libsqliteodbc binutils
      dpkg-dev file pkgconf clang-format-14 git)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
