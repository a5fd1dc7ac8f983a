#!/usr/bin/env bash
# `velquin-cli session`: JSON requests on stdin, one answer line per request
# tagged by its id, in the order the answers come; status 0 at the end.
set -uo pipefail
cli="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data"
export HOME="$tmp/home"
mkdir -p "$HOME"
failures=0

cat >"$tmp/in" <<'LINES'
{"id":1,"cmd":"detect_silence","args":{"path":"/a.mp4","thresholdDb":-40}}
{"id":2,"cmd":"Start_recording","args":{}}

{"id":3,"cmd":"get_display_bounds","args":{"kind":"screen","id":1}}
{"id":"four","cmd":"save_project","args":{}}
this is no request
{"id":6,"cmd":"load_project","args":{"path":null},"extra":true}
LINES

"$cli" session <"$tmp/in" >"$tmp/out" 2>"$tmp/err"
status=$?
if [[ $status -ne 0 ]]; then
  echo "FAIL: session ended with status $status"
  cat "$tmp/err"
  failures=$((failures + 1))
fi

expect_line() {
  if ! grep -qxF -- "$1" "$tmp/out"; then
    echo "FAIL: missing line $1"
    failures=$((failures + 1))
  fi
}

expect_line '{"id":1,"error":"invalid args `minSilenceMs` for command `detect_silence`: command detect_silence missing required key minSilenceMs"}'
expect_line '{"id":2,"error":"Command Start_recording not found"}'
expect_line '{"id":3,"error":"invalid args `kind` for command `get_display_bounds`: unknown variant `screen`, expected `display` or `window`"}'
expect_line '{"id":"four","error":"invalid args `path` for command `save_project`: command save_project missing required key path"}'
expect_line '{"id":6,"error":"invalid args `path` for command `load_project`: invalid type: null, expected a string"}'
if ! grep -q '^{"id":null,"error":"invalid request: ' "$tmp/out"; then
  echo "FAIL: the bad line was not answered"
  failures=$((failures + 1))
fi

lines=$(wc -l <"$tmp/out")
if [[ $lines -ne 6 ]]; then
  echo "FAIL: $lines answer lines, wanted 6"
  cat "$tmp/out"
  failures=$((failures + 1))
fi

# An empty input ends at once.
"$cli" session </dev/null >"$tmp/out2" 2>&1
if [[ $? -ne 0 || -s "$tmp/out2" ]]; then
  echo "FAIL: an empty session printed something or failed"
  failures=$((failures + 1))
fi

exit $((failures > 0))
