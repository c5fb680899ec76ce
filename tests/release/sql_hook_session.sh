#!/usr/bin/env bash
# The spreadsheet example of the release tree with the SQL drill-down hook
# installed as a user installs it (an [ADDINS] line of his corvane.ini
# naming libcvnsqlx) connects, retrieves, zooms in and ends with exit
# status 0: the hook's load, its start-up and its unload at the end of the
# process run with the session. Run as the user the check runs as and,
# where the check runs as root, once more as a second user (uid 65534),
# with the same tree. That the hook's library was loaded and its start-up
# ran is seen from the loader's own record (LD_DEBUG=files), so that a
# hook that was never loaded does not pass.
#
#   sql_hook_session.sh BIN_DIR CLIENT HOOK
#     BIN_DIR  the release tree's bin folder (the test server and the
#              message database)
#     CLIENT   the spreadsheet example (cvn_excel_session)
#     HOOK     the SQL drill-down library (libcvnsqlx.so)
set -uo pipefail
usage="usage: sql_hook_session.sh BIN_DIR CLIENT HOOK"
bin="$(realpath "${1:?$usage}")"
client="$(realpath "${2:?$usage}")"
hook="$(realpath "${3:?$usage}")"
here="$(cd "$(dirname "$0")" && pwd)"
runner="$here/../../examples/run_session.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Readable by the second user too, as a user's own profile is by himself.
chmod 0755 "$work"
# The hook as the add-in manager writes it: name, menu text, library,
# custom, start-up and termination functions, status-bar and context help,
# target spreadsheet.
printf '[ADDINS]\r\nADDIN1=SQL Drill-Down,SQL Drill-Down...,%s,SQLAddinFunction,SQLAddinInit,SQLAddinTerm,Drill down into SQL rows,0,0\r\n' \
  "$hook" >"$work/corvane.ini"
chmod 0644 "$work/corvane.ini"

faults=0
# run NAME [COMMAND PREFIX...]: one session, its status and what it showed.
run() {
  local name="$1"
  shift
  local out="$work/$name.out" trace="$work/$name.trace"
  mkdir -p "$trace"
  chmod 0777 "$trace"
  # The loader's record of the client alone (the peers' would only
  # confuse the runner's reading of their output).
  local wrapper="$work/$name.client"
  printf '#!/bin/sh\nLD_DEBUG=files LD_DEBUG_OUTPUT="%s/ld" exec "%s" "$@"\n' "$trace" "$client" >"$wrapper"
  chmod 0755 "$wrapper"
  local status=0
  env CVN_SESSION_INI="$work/corvane.ini" "$@" bash "$runner" "$bin" "$wrapper" >"$out" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL ($name): the session with the SQL drill-down hook ended with status $status" >&2
    grep -v '^ *[0-9]*: ' "$out" | tail -n 20 >&2
    faults=$((faults + 1))
    return
  fi
  if ! grep -q '^Zoom In on ' "$out"; then
    echo "FAIL ($name): the session did not zoom in" >&2
    tail -n 20 "$out" >&2
    faults=$((faults + 1))
    return
  fi
  if ! grep -qs "calling init: .*libcvnsqlx" "$trace"/ld.*; then
    echo "FAIL ($name): the hook library was never loaded (its [ADDINS] line was not read)" >&2
    faults=$((faults + 1))
    return
  fi
  echo "ok ($name): the session with the SQL drill-down hook loaded ended with status 0"
}

run "$(id -un)"
if [ "$(id -u)" -eq 0 ]; then
  run "uid 65534" setpriv --reuid=65534 --regid=65534 --clear-groups
fi
exit $((faults > 0))
