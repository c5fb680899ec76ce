#!/usr/bin/env bash
# Runs a session program as the README's by-hand recipe does from a build
# tree's bin/ folder: in that folder, the test server started with "&" on
# port 1423, then the client with PEVRAMSGPATH naming the message database
# and nothing else of the suite's set (no PEVRAPATH, no TEMP, no TMPDIR, no
# corvane.cfg: the client reaches the default agent port 1423, and its
# temporary files go where a user's go). HOME is a folder of the run's own.
# It runs in a network namespace of its own where the system allows one,
# so that port 1423 is free whatever else runs on the machine; without one
# it runs when nothing listens on 1423, and is skipped (status 77) else.
#
#   by_hand.sh BIN_DIR CLIENT
set -euo pipefail
bin="$(cd "${1:?usage: by_hand.sh BIN_DIR CLIENT}" && pwd)"
client="$(cd "$(dirname "${2:?usage: by_hand.sh BIN_DIR CLIENT}")" && pwd)/$(basename "$2")"
if [ -z "${CVN_BY_HAND_NAMESPACE:-}" ] && unshare -rn true 2>/dev/null; then
  exec env CVN_BY_HAND_NAMESPACE=1 unshare -rn bash "$0" "$@"
fi
if [ -n "${CVN_BY_HAND_NAMESPACE:-}" ]; then
  PATH="$PATH:/usr/sbin:/sbin" ip link set lo up
elif (exec 3<>/dev/tcp/127.0.0.1/1423) 2>/dev/null; then
  echo "something listens on 127.0.0.1:1423 and no network namespace can be made: skipped"
  exit 77
fi

umask 077
work="$(mktemp -d "${TMPDIR:-/tmp}/cvn-by-hand.XXXXXX")"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home"
export HOME="$work/home"
unset PEVRAPATH PEVRAMSGPATH TEMP TMPDIR
password="Hand-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"

cd "$bin"
export CVNTS_ADMIN_PASSWORD="$password"
./cvntestserver --port 1423 >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 1 200); do
  [ "$(wc -l <"$work/server.out")" -ge 1 ] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "the test server did not start:" >&2
    cat "$work/server.err" >&2
    exit 1
  fi
  sleep 0.05
done
echo "Test server on 127.0.0.1:$(head -n 1 "$work/server.out")"
CVN_PASSWORD="$password" PEVRAMSGPATH=./corvane.mdb "$client" 127.0.0.1 admin
