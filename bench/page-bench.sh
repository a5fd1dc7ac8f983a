#!/usr/bin/env bash
# The page benchmark in one command: bench/page-bench.sh [BUILD_DIR]
# Starts the built program on private X servers: times start to first
# painted page over 10 starts (median, worst), then measures the web
# process's CPU on the idle recorder and editor screens over 10 s and on
# the expanded recorder with its microphone meter shown and hidden. Needs a
# build with the end-to-end tests' npm packages (the build installs them),
# WebKitWebDriver and ffmpeg. PAGE_BENCH_STARTS, PAGE_BENCH_IDLE_S,
# PAGE_BENCH_COMMAND and PAGE_BENCH_SKIP_IDLE=1: see page-bench.mjs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
if [ ! -x "$build/velquin" ]; then
  echo "page-bench: no program at $build/velquin: build it first" >&2
  exit 1
fi
if [ ! -d "$here/../tests/e2e/node_modules/selenium-webdriver" ]; then
  echo "page-bench: the end-to-end tests' npm packages are missing: run the build (or npm ci in tests/e2e)" >&2
  exit 1
fi
export VELQUIN_BINARY="$build/velquin"
export VELQUIN_E2E_OUT="$build/e2e"
exec node "$here/page-bench.mjs"
