#!/usr/bin/env bash
# `velquin-cli call NAME [JSON-ARGS]`: the answer on stdout with status 0, or
# the rejection line on stderr with status 1.
set -uo pipefail
cli="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data"
failures=0

# expect_reject NAME ARGS TEXT
expect_reject() {
  local out err status
  "$cli" call "$1" "$2" >"$tmp/out" 2>"$tmp/err"
  status=$?
  out=$(cat "$tmp/out")
  err=$(cat "$tmp/err")
  if [[ $status -ne 1 || -n "$out" || "$err" != "$3" ]]; then
    echo "FAIL: call $1 $2"
    echo "  status $status, stdout [$out]"
    echo "  stderr [$err]"
    echo "  wanted [$3]"
    failures=$((failures + 1))
  fi
}

expect_reject Start_recording '{}' 'Command Start_recording not found'
expect_reject 'start_recording ' '{}' 'Command start_recording  not found'
expect_reject load_project '{"path":null}' \
  'invalid args `path` for command `load_project`: invalid type: null, expected a string'
expect_reject get_display_bounds '{"kind":"display","id":-1}' \
  'invalid args `id` for command `get_display_bounds`: invalid value: integer `-1`, expected u32'
expect_reject get_display_bounds '{"kind":"display","id":1.5}' \
  'invalid args `id` for command `get_display_bounds`: invalid type: floating point `1.5`, expected u32'
expect_reject get_display_bounds '{"kind":"screen","id":1}' \
  'invalid args `kind` for command `get_display_bounds`: unknown variant `screen`, expected `display` or `window`'
expect_reject save_project '{}' \
  'invalid args `path` for command `save_project`: command save_project missing required key path'
expect_reject audio_peaks '{"path":"/nowhere.mp4"}' \
  'invalid args `buckets` for command `audio_peaks`: command audio_peaks missing required key buckets'
expect_reject export_video '{"request":5}' \
  'invalid args `request` for command `export_video`: invalid type: integer `5`, expected struct ExportRequest'

# Arguments default to {}.
"$cli" call get_display_bounds >"$tmp/out" 2>"$tmp/err"
if [[ $? -ne 1 || "$(cat "$tmp/err")" != 'invalid args `kind` for command `get_display_bounds`: command get_display_bounds missing required key kind' ]]; then
  echo "FAIL: call without arguments: $(cat "$tmp/err")"
  failures=$((failures + 1))
fi

# Arguments that are not JSON are a usage error, not a rejection.
"$cli" call load_project '{"path":' >"$tmp/out" 2>"$tmp/err"
status=$?
if [[ $status -ne 2 ]] || ! grep -q 'EOF while parsing' "$tmp/err"; then
  echo "FAIL: bad JSON arguments gave status $status: $(cat "$tmp/err")"
  failures=$((failures + 1))
fi

# Nothing is written into the data folder by rejected calls.
if [[ -e "$XDG_DATA_HOME" ]]; then
  echo "FAIL: the data folder was created"
  failures=$((failures + 1))
fi

exit $((failures > 0))
