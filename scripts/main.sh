#!/usr/bin/env bash
# The main job: builds the suite (release with debug info) in build/ and runs
# one session through the top of the stack that is built so far.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVN_TESTS=OFF -DCVN_BENCH=ON >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/bin/cvnmain ]; then
  exec build/bin/cvnmain "$@"
fi
echo "Built:"
find build/lib build/bin -maxdepth 1 -type f \( -name '*.so' -o -perm -u+x -o -name '*.mdb' \) 2>/dev/null | sort | sed 's/^/  /'
