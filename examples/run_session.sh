#!/usr/bin/env bash
# Runs an example session against a test server on loopback: starts the
# test server with its sample database on a port the system picks, gives
# the client a private PEVRAPATH whose corvane.cfg names that port and a
# private Windows folder (WINDIR) for its profiles, runs the session
# program (cvn_admin_session unless another is named) and stops the
# server. The admin password is made for this run only and handed to both
# sides through the environment.
#
#   run_session.sh BIN_DIR [CLIENT]
#     BIN_DIR  the folder holding cvntestserver, and cvn_admin_session and
#              corvane.mdb in a build tree (an installed client finds its
#              own message database: PEVRAMSGPATH is set only when BIN_DIR
#              holds one)
#     CLIENT   the session program to run (default BIN_DIR/cvn_admin_session)
set -euo pipefail
bin="${1:?usage: run_session.sh BIN_DIR [CLIENT]}"
bin="$(cd "$bin" && pwd)"
client="${2:-$bin/cvn_admin_session}"
work="$(mktemp -d "${TMPDIR:-/tmp}/cvn-session.XXXXXX")"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/pevra/bin" "$work/windows"
password="Run-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"

CVNTS_ADMIN_PASSWORD="$password" "$bin/cvntestserver" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
# The server prints its agent port on its first line once it listens.
port=""
for _ in $(seq 1 200); do
  # Only a whole line counts: a port read half-written would be wrong.
  if [ "$(wc -l <"$work/server.out")" -ge 1 ]; then
    port="$(head -n 1 "$work/server.out")"
    break
  fi
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "the test server did not start:" >&2
    cat "$work/server.err" >&2
    exit 1
  fi
  sleep 0.05
done
if ! [[ "$port" =~ ^[0-9]+$ ]]; then
  echo "the test server gave no port" >&2
  exit 1
fi
echo "Test server: sample database, agent on 127.0.0.1:$port"
printf 'AgentPort %s\n' "$port" >"$work/pevra/bin/corvane.cfg"

if [ -f "$bin/corvane.mdb" ]; then
  export PEVRAMSGPATH="$bin/corvane.mdb"
fi
PEVRAPATH="$work/pevra" WINDIR="$work/windows" CVN_PASSWORD="$password" "$client" 127.0.0.1 admin
