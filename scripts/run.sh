#!/usr/bin/env bash
# Builds everything (the page included) and starts the desktop program on
# the user's display. Arguments go to the program (e.g. --automation).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  echo "velquin needs an X display: DISPLAY is not set (run it from a desktop session)" >&2
  exit 1
fi
bash scripts/build.sh
exec build/velquin "$@"
