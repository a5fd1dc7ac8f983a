#!/usr/bin/env bash
# Installs the page's npm packages from its lock file (npm ci) when
# node_modules is missing or the lock file changed since the last install;
# the copy of the lock file kept in the build folder marks that install.
set -euo pipefail
ui="$1"
stamp="$2"
if [ ! -d "$ui/node_modules" ] || ! cmp -s "$ui/package-lock.json" "$stamp"; then
  echo "installing the page's npm packages (npm ci)"
  (cd "$ui" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$ui/package-lock.json" "$stamp"
fi
