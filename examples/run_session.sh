#!/usr/bin/env bash
# Runs an example session against a test server on loopback: starts the
# test server with its sample database on a port the system picks, gives
# the client a private PEVRAPATH whose corvane.cfg names that port and a
# private Windows folder (WINDIR) for its profiles, runs the session
# program (cvn_admin_session unless another is named) and stops the
# server. The admin password is made for this run only and handed to both
# sides through the environment.
#
# With "drill" after the client, the drill-through test service runs
# beside the server: cvndrillsvc on a port the system picks, with a
# password of its own made for the run; the Windows folder's win.ini names
# its port, and the server loads its sample database with one more line,
# a drill-through report link on the cell (Jan, Revenue, East, Tools,
# Actual) that logs in to the service. The copy of the data file is
# private to the run.
#
# With CVN_SESSION_KEEPS_PROFILE=1 the Windows folder holds a corvane.ini
# of the user's own settings, which the session must leave as it found it
# (the spreadsheet sessions work on a profile folder of their own).
#
# With CVN_SESSION_INI=FILE the Windows folder's corvane.ini is a copy of
# FILE: the user's own profile, such as one whose [ADDINS] installs a hook
# library (the spreadsheet sessions copy it into their own profile folder).
#
# With CVN_SESSION_REFUSED=1 the client gets a wrong password: the run
# passes when the client stops with a failing exit status.
#
# With CVN_SESSION_HOME=1 the client runs as a user runs it: no private
# Windows folder (WINDIR is unset, so the settings folder is .corvane in the
# client's HOME), and the spreadsheet and grid sessions work in that folder
# itself rather than on a copy of its profiles (CVN_SESSION_OWN_PROFILES=0).
# A settings folder that is another user's, read-only or full then shows as
# it shows to a user, with HOME naming such a home:
#   CVN_SESSION_HOME=1 HOME=/path/to/home bash examples/run_session.sh build/bin build/bin/cvn_excel_session
#
#   run_session.sh BIN_DIR [CLIENT [drill]]
#     BIN_DIR  the folder holding cvntestserver, and cvn_admin_session and
#              corvane.mdb in a build tree (an installed client finds its
#              own message database: PEVRAMSGPATH is set only when BIN_DIR
#              holds one)
#     CLIENT   the session program to run (default BIN_DIR/cvn_admin_session)
set -euo pipefail
bin="${1:?usage: run_session.sh BIN_DIR [CLIENT [drill]]}"
bin="$(cd "$bin" && pwd)"
client="${2:-$bin/cvn_admin_session}"
peers="${3:-}"
if [ -n "$peers" ] && [ "$peers" != drill ]; then
  echo "usage: run_session.sh BIN_DIR [CLIENT [drill]]" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
umask 077
work="$(mktemp -d "${TMPDIR:-/tmp}/cvn-session.XXXXXX")"
server_pid=""
drill_pid=""
stop() {
  if [ -n "$1" ]; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
cleanup() {
  stop "$server_pid"
  stop "$drill_pid"
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/pevra/bin" "$work/windows"
password="Run-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"

# wait_port NAME PID OUT ERR: the port a peer prints on its first line once
# it listens, into $port.
wait_port() {
  port=""
  for _ in $(seq 1 200); do
    # Only a whole line counts: a port read half-written would be wrong.
    if [ "$(wc -l <"$3")" -ge 1 ]; then
      port="$(head -n 1 "$3")"
      break
    fi
    if ! kill -0 "$2" 2>/dev/null; then
      echo "the $1 did not start:" >&2
      cat "$4" >&2
      exit 1
    fi
    sleep 0.05
  done
  if ! [[ "$port" =~ ^[0-9]+$ ]]; then
    echo "the $1 gave no port" >&2
    exit 1
  fi
}

server_args=()
if [ "$peers" = drill ]; then
  drill_password="Drill-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
  # The output files are made before the peer starts, so that wait_port
  # reads a file that is there however late the peer's own start comes.
  : >"$work/drill.out"
  : >"$work/drill.err"
  CVNDS_DRILL_PASSWORD="$drill_password" "$bin/cvndrillsvc" >"$work/drill.out" 2>"$work/drill.err" &
  drill_pid=$!
  wait_port "drill-through service" "$drill_pid" "$work/drill.out" "$work/drill.err"
  echo "Drill-through service: sample catalogue on 127.0.0.1:$port"
  printf '[DRILLSVC]\r\nPORT=%s\r\n' "$port" >"$work/windows/win.ini"
  # The link's text: the report's context, then the service's login.
  {
    cat "$here/../testpeers/server/data/sample.txt"
    printf 'annex Acme Plan 1100 "Sales->East\\n@@SYSSERVER=DSN=127.0.0.1;UID=drill;PWD=%s\\n@@SYSDTPROMPT=0" ' \
      "$drill_password"
    printf 'Jan Revenue East Tools Actual description="Sales by store"\n'
  } >"$work/sample.txt"
  server_args=(--data "$work/sample.txt")
  # The drill-through client's transport reads the message database in the
  # installation's bin folder.
  if [ -f "$bin/corvane.mdb" ]; then
    cp "$bin/corvane.mdb" "$work/pevra/bin/"
  fi
fi

: >"$work/server.out"
: >"$work/server.err"
CVNTS_ADMIN_PASSWORD="$password" "$bin/cvntestserver" ${server_args[@]+"${server_args[@]}"} >"$work/server.out" \
  2>"$work/server.err" &
server_pid=$!
wait_port "test server" "$server_pid" "$work/server.out" "$work/server.err"
echo "Test server: sample database, agent on 127.0.0.1:$port"
printf 'AgentPort %s\n' "$port" >"$work/pevra/bin/corvane.cfg"

if [ -f "$bin/corvane.mdb" ]; then
  export PEVRAMSGPATH="$bin/corvane.mdb"
fi
if [ "${CVN_SESSION_REFUSED:-}" = 1 ]; then
  # A refused login: the client is given a wrong password and must stop
  # with the server's message and a failing exit status.
  rc=0
  PEVRAPATH="$work/pevra" WINDIR="$work/windows" CVN_PASSWORD="wrong-$password" "$client" 127.0.0.1 admin || rc=$?
  if [ "$rc" -eq 0 ]; then
    echo "the session went on after a refused login" >&2
    exit 1
  fi
  echo "The refused login stopped the session (exit status $rc)"
  exit 0
fi
# The user's profile as the session must leave it: a corvane.ini of the
# user's own settings, compared after the run.
if [ -n "${CVN_SESSION_INI:-}" ]; then
  cp "$CVN_SESSION_INI" "$work/windows/corvane.ini"
elif [ "${CVN_SESSION_KEEPS_PROFILE:-}" = 1 ]; then
  printf '[CSL Global Options]\r\nDoubleClick=0\r\n[Login]\r\nServer=users-own-server\r\n' >"$work/windows/corvane.ini"
fi
if [ "${CVN_SESSION_KEEPS_PROFILE:-}" = 1 ]; then
  cp "$work/windows/corvane.ini" "$work/corvane.ini.before"
fi
if [ "${CVN_SESSION_HOME:-}" = 1 ]; then
  # The settings folder the client's HOME gives, as it is.
  env -u WINDIR PEVRAPATH="$work/pevra" CVN_SESSION_OWN_PROFILES=0 CVN_PASSWORD="$password" "$client" 127.0.0.1 admin
  exit 0
fi
PEVRAPATH="$work/pevra" WINDIR="$work/windows" CVN_PASSWORD="$password" "$client" 127.0.0.1 admin
if [ "${CVN_SESSION_KEEPS_PROFILE:-}" = 1 ] && ! cmp -s "$work/corvane.ini.before" "$work/windows/corvane.ini"; then
  echo "the session changed the user's corvane.ini:" >&2
  diff "$work/corvane.ini.before" "$work/windows/corvane.ini" >&2 || true
  exit 1
fi
