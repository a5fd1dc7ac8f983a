#!/usr/bin/env bash
# npm_ci.sh <folder> <stamp>: installs the folder's npm packages from its
# lock file (npm ci) when node_modules is missing or the lock file changed
# since the last install; the copy of the lock file kept at <stamp> marks
# that install. Used for the page (ui/) and the end-to-end tests.
set -euo pipefail
dir="$1"
stamp="$2"
if [ ! -d "$dir/node_modules" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
  echo "installing the npm packages of $dir (npm ci)"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$dir/package-lock.json" "$stamp"
fi
