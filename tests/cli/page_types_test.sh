#!/usr/bin/env bash
# The page's generated TypeScript declarations are the ones the backend writes
# today: a record key, an enumeration string, a command's arguments or answer,
# or a shell operation's request or answer changed in C++ without
# regenerating fails here.
set -u
cli=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

if ! "$cli" page-types "$out"; then
  echo "FAIL velquin-cli page-types did not write the declarations"
  exit 1
fi
fails=0
for name in records.gen.ts commands.gen.ts shell.gen.ts; do
  committed=$root/ui/src/api/$name
  if ! diff -u "$committed" "$out/$name"; then
    echo "ui/src/api/$name is stale: run build/velquin-cli page-types ui/src/api (from the source folder) and commit the result"
    fails=$((fails + 1))
  fi
done

# A directory that cannot be written is an error, not silence.
if "$cli" page-types "$out/missing/dir" 2>"$out/err"; then
  echo "FAIL page-types into a missing directory succeeded"
  fails=$((fails + 1))
elif ! grep -q "cannot write $out/missing/dir/records.gen.ts" "$out/err"; then
  echo "FAIL page-types into a missing directory said: $(cat "$out/err")"
  fails=$((fails + 1))
fi
[ "$fails" = 0 ]
