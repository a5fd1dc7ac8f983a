#!/usr/bin/env bash
# Builds everything and runs every test, as many at a time as there are
# cores (nproc honours `taskset -c 0,1 bash scripts/test.sh`). The limits of
# the tests and their deadlines grow on fewer than eight cores (see
# tests/CMakeLists.txt), so a two-core machine passes too, only slower.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cores=$(nproc)
slowdown=$(( (8 + cores - 1) / cores ))
cd build
ctest --output-on-failure -j "$cores" --timeout $(( 600 * slowdown ))
