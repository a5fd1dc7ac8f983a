#!/usr/bin/env bash
# The two sequences that once crashed the program, looped under load:
#   scripts/crash-sequences.sh [RUNS] [SEQUENCE] [BUILD_DIR]
# RUNS (50) fresh programs each go through the sequence (captions, missing,
# or both when SEQUENCE is empty) while VELQUIN_SEQUENCE_LOAD (4) busy loops
# spin, pinned to the first cores; every run's outcome, the count of crashes
# and the cores the harness kept (build/e2e/cores/, with backtraces printed)
# are in the output.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runs=${1:-50}
sequence=${2:-}
build=$(cd "${3:-$here/../build}" && pwd)
if [ ! -x "$build/velquin" ]; then
  echo "crash-sequences: no program at $build/velquin: build it first" >&2
  exit 1
fi
load=${VELQUIN_SEQUENCE_LOAD:-4}
cores=$(nproc)
loops=()
stop_loops() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_loops EXIT
for ((i = 0; i < load; i++)); do
  taskset -c $((i % cores)) sh -c 'while :; do :; done' &
  loops+=("$!")
done
export VELQUIN_BINARY="$build/velquin"
export VELQUIN_E2E_OUT="$build/e2e"
export VELQUIN_SEQUENCE_RUNS="$runs"
export VELQUIN_SEQUENCE="$sequence"
node --test --test-concurrency=1 --test-reporter=spec "$here/../tests/e2e/crash-sequences.test.mjs"
