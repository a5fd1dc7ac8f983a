#!/usr/bin/env bash
# velquin-cli motion-vectors writes the checked-in table to standard output or
# to a file, and says so when the file cannot be written.
set -u
cli=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
fixture=$root/tests/fixtures/motion/motion-vectors.json
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fails=0

if ! "$cli" motion-vectors >"$out/stdout.json" || ! cmp -s "$fixture" "$out/stdout.json"; then
  echo "FAIL motion-vectors on standard output differs from $fixture"
  fails=$((fails + 1))
fi
if ! "$cli" motion-vectors "$out/file.json" || ! cmp -s "$fixture" "$out/file.json"; then
  echo "FAIL motion-vectors into a file differs from $fixture"
  fails=$((fails + 1))
fi
if "$cli" motion-vectors "$out/missing/dir/v.json" 2>"$out/err"; then
  echo "FAIL motion-vectors into a missing directory succeeded"
  fails=$((fails + 1))
elif ! grep -q "cannot write $out/missing/dir/v.json" "$out/err"; then
  echo "FAIL motion-vectors into a missing directory said: $(cat "$out/err")"
  fails=$((fails + 1))
fi
if "$cli" motion-vectors a b 2>/dev/null; then
  echo "FAIL motion-vectors with two file names succeeded"
  fails=$((fails + 1))
fi
[ "$fails" = 0 ]
