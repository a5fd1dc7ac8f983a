#!/usr/bin/env bash
# Builds everything and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -x build/velquin ]; then
  exec build/velquin "$@"
fi
# No desktop window yet: the headless tool shows what it can do.
exec build/velquin-cli --help
