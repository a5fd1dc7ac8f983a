#!/usr/bin/env bash
# `velquin-cli read` from outside: what a record is written back as, and the
# one-line errors on standard error with exit status 1.
set -u
cli=$1
fails=0
pass=0

# check NAME RECORD FLAGS INPUT EXPECTED_STDOUT EXPECTED_STDERR EXPECTED_STATUS
check() {
  local name=$1 record=$2 flags=$3 input=$4 want_out=$5 want_err=$6 want_rc=$7
  local out err rc
  err=$(mktemp)
  # shellcheck disable=SC2086
  out=$(printf '%s' "$input" | "$cli" read "$record" $flags 2>"$err")
  rc=$?
  local got_err
  got_err=$(cat "$err"); rm -f "$err"
  if [ "$out" != "$want_out" ] || [ "$got_err" != "$want_err" ] || [ "$rc" != "$want_rc" ]; then
    echo "FAIL $name"
    echo "  stdout: $out"; echo "  want:   $want_out"
    echo "  stderr: $got_err"; echo "  want:   $want_err"
    echo "  status: $rc (want $want_rc)"
    fails=$((fails + 1))
  else
    pass=$((pass + 1))
  fi
}

meta='{"videoPath":"/a","cursorDataPath":"/b","width":1920,"height":1080,"fps":30,"durationMs":5000,"hasAudio":true,"cursorReliable":true}'
check "meta gains cursorCaptured" RecordingMeta "" "$meta" "${meta%\}},\"cursorCaptured\":true}" "" 0
check "width 1920.0" RecordingMeta "" '{"videoPath":"/a","cursorDataPath":"/b","width":1920.0}' "" \
  'invalid type: floating point `1920.0`, expected u32' 1
check "width -1" RecordingMeta "" '{"videoPath":"/a","cursorDataPath":"/b","width":-1}' "" \
  'invalid value: integer `-1`, expected u32' 1
check "fps string before missing width" RecordingMeta "" '{"videoPath":"/a","cursorDataPath":"/b","fps":"30"}' "" \
  'invalid type: string "30", expected u32' 1
check "array of seven" RecordingMeta "" '["/a","/b",1,2,3,4,true]' "" \
  'invalid length 7, expected struct RecordingMeta with 9 elements' 1
check "array of ten" RecordingMeta "" '["/a","/b",1,2,3,4,true,true,true,5]' "" \
  'invalid length 10, expected fewer elements in array' 1
check "byte-order mark" RecordingMeta --stream $'\xEF\xBB\xBF'"$meta" "" 'expected value at line 1 column 1' 1
check "duplicate samples" CursorRecording --stream '{"samples":[],"clicks":[],
"samples":[]}' "" 'duplicate field `samples` at line 2 column 9' 1
check "button Left" CursorRecording --stream '{"samples":[],"clicks":[{"tMs":1,"x":0,"y":0,"button":"Left"}]}' "" \
  'unknown variant `Left`, expected one of `left`, `right`, `middle` at line 1 column 60' 1
check "pretty form" CursorRecording "--stream --pretty" '{"samples":[{"tMs":1,"x":0.5,"y":1}],"clicks":[]}' '{
  "samples": [
    {
      "tMs": 1,
      "x": 0.5,
      "y": 1.0
    }
  ],
  "clicks": [],
  "keys": [],
  "scrolls": [],
  "windows": []
}' "" 0

# Every example of the written number forms comes back byte for byte.
for real in 1e+16 1000000000000000.0 0.00001 1e-6 22.0 -0.0 1.0 35.0 0.5 0.0 1.5e-7 2.5e+20; do
  doc="{\"samples\":[{\"tMs\":0,\"x\":$real,\"y\":0.0}],\"clicks\":[],\"keys\":[],\"scrolls\":[],\"windows\":[]}"
  check "real $real" CursorRecording --stream "$doc" "$doc" "" 0
  check "real $real (value path)" CursorRecording "" "$doc" "$doc" "" 0
done

check "unknown record" NoSuchRecord "" '{}' "" 'velquin-cli read: unknown record NoSuchRecord' 2

echo "$pass passed, $fails failed"
[ "$fails" -eq 0 ]
