#!/usr/bin/env bash
# The main job: builds the suite (release with debug info) in build/, then
# runs one client session through the public client API against the test
# server with its sample database on 127.0.0.1 (examples/run_session.sh),
# one session in the stand-in spreadsheet host, whose add-in menu connects,
# retrieves and zooms in against a test server of its own, the same in the
# stand-in 1-2-3 with a double-click zoom after the menu's, a drill-through
# report from a sheet cell (with the drill-through test service beside the
# server), one program
# that retrieves and zooms in on a grid of rows through the grid API, and
# one program that makes a Basic program's calls through the Basic bindings.
#
# CMAKE_BUILD_PARALLEL_LEVEL limits the build jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVN_TESTS=OFF -DCVN_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
bash examples/run_session.sh build/bin
echo
CVN_SESSION_KEEPS_PROFILE=1 bash examples/run_session.sh build/bin build/bin/cvn_excel_session
echo
CVN_SESSION_KEEPS_PROFILE=1 bash examples/run_session.sh build/bin build/bin/cvn_lotus_session
echo
CVN_SESSION_KEEPS_PROFILE=1 bash examples/run_session.sh build/bin build/bin/cvn_drill_session drill
echo
bash examples/run_session.sh build/bin build/bin/cvn_grid_session
echo
exec bash examples/run_session.sh build/bin build/bin/cvn_basic_session
