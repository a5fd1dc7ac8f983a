#!/usr/bin/env bash
# The preview's playing benchmark: bench/preview-play-bench.sh [BUILD_DIR]
# Frames drawn per second and the web process's CPU while the editor plays a
# 60 s recording with three cuts and a trim, idle and with 4 busy loops.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
PREVIEW_SOAK_MODE=bench exec bash "$here/../scripts/preview-soak.sh" "$@"
