#!/usr/bin/env bash
# A `velquin-cli session` whose input ends while a recording runs shuts down
# as the desktop does when its window closes: the recording is finished as a
# stop would finish it, leaving the final video and the cursor track.
set -uo pipefail
cli="$1"
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z "${VELQUIN_SESSION_SERVERS:-}" ]]; then
  export VELQUIN_SESSION_SERVERS=1
  exec bash "$here/../support/with-xvfb.sh" bash "$here/../support/with-pulse.sh" bash "$0" "$cli"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data" HOME="$tmp/home"
mkdir -p "$HOME"
recordings="$XDG_DATA_HOME/com.ostrel.velquin/recordings"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

targets=$("$cli" call list_capture_targets)
display=$(sed -n 's/.*"id":\([0-9]*\),"kind":"display".*/\1/p' <<<"$targets" | head -n1)
[[ -n "$display" ]] || { echo "FAIL: no display in $targets"; exit 1; }

# The input ends two seconds after the start request, with the recording running.
{
  echo "{\"id\":1,\"cmd\":\"start_recording\",\"args\":{\"options\":{\"targetKind\":\"display\",\"targetId\":$display,\"fps\":30,\"captureMicrophone\":false}}}"
  sleep 2
} | "$cli" session >"$tmp/out" 2>"$tmp/err"
status=$?
[[ $status -eq 0 ]] || fail "session ended with status $status: $(cat "$tmp/err")"
grep -qx '{"id":1,"ok":null}' "$tmp/out" || fail "start not answered: $(cat "$tmp/out")"

folders=("$recordings"/*)
[[ ${#folders[@]} -eq 1 && -d "${folders[0]}" ]] || fail "expected one recording folder, got: ${folders[*]}"
folder="${folders[0]}"
listing=$(ls "$folder" | tr '\n' ' ')
[[ "$listing" == "cursor.json recording.mp4 " ]] || fail "folder holds: $listing"
codec=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of default=nw=1:nk=1 "$folder/recording.mp4")
[[ "$codec" == h264 ]] || fail "recording.mp4 is not a finished H.264 file: '$codec'"
[[ -s "$folder/cursor.json" ]] || fail "cursor.json is empty"

if [[ $failures -ne 0 ]]; then
  cat "$tmp/out" "$tmp/err"
  exit 1
fi
echo "all session shut-down checks passed"
