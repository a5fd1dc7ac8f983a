#!/usr/bin/env bash
# The preview benchmark in one command: bench/preview-bench.sh [BUILD_DIR]
# Starts the built program under its own Xvfb and PulseAudio (as the
# end-to-end tests do), times preview frames inside its page and prints a
# table. Needs a build (cmake --build build) with the end-to-end tests' npm
# packages installed (the build does that) and WebKitWebDriver.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
if [ ! -x "$build/velquin" ]; then
  echo "preview-bench: no program at $build/velquin: build it first" >&2
  exit 1
fi
if [ ! -d "$here/../tests/e2e/node_modules/selenium-webdriver" ]; then
  echo "preview-bench: the end-to-end tests' npm packages are missing: run the build (or npm ci in tests/e2e)" >&2
  exit 1
fi
export VELQUIN_BINARY="$build/velquin"
export VELQUIN_E2E_OUT="$build/e2e"
exec node "$here/preview-bench.mjs"
