#!/usr/bin/env bash
# The preview soak, long form: scripts/preview-soak.sh [BUILD_DIR]
# 60 s of a busy desktop recorded by the program, three cuts and a trim,
# played 20 times while 4 busy loops run (see scripts/preview-soak.mjs).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
if [ ! -x "$build/velquin" ]; then
  echo "preview-soak: no program at $build/velquin: build it first" >&2
  exit 1
fi
export VELQUIN_BINARY="$build/velquin"
export VELQUIN_E2E_OUT="$build/e2e"
exec node "$here/preview-soak.mjs" "${PREVIEW_SOAK_MODE:-soak}"
