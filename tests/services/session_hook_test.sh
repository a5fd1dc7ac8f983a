#!/usr/bin/env bash
# What a user's start-up does, seen from outside through `velquin-cli
# session`: the setup hook writes the built-in wallpapers and starts the media
# server before the first request; raw byte bodies reach append_camera_file.
set -uo pipefail
cli="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data"
export HOME="$tmp/home"
mkdir -p "$HOME"
data="$XDG_DATA_HOME/com.ostrel.velquin"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ids=(aurora sunset violet-haze ocean ember twilight)

# An empty data folder: the six wallpapers appear, the server answers.
echo '{"id":1,"cmd":"media_server_info"}' | "$cli" session >"$tmp/out" 2>"$tmp/err"
grep -qE '^\{"id":1,"ok":\{"port":[1-9][0-9]*,"token":"[0-9a-f]{32}"\}\}$' "$tmp/out" ||
  fail "media_server_info: $(cat "$tmp/out") $(cat "$tmp/err")"
for id in "${ids[@]}"; do
  [[ -s "$data/wallpapers/$id.png" ]] || fail "no wallpaper $id.png"
done
size=$(stat -c %s "$data/wallpapers/ocean.png")
[[ -s "$tmp/err" ]] && fail "the start-up logged: $(cat "$tmp/err")"

# A truncated wallpaper is written again at the next start.
truncate -s 100 "$data/wallpapers/ocean.png"
"$cli" session </dev/null >/dev/null 2>&1
[[ $(stat -c %s "$data/wallpapers/ocean.png") == "$size" ]] || fail "ocean.png was not rewritten"

# Raw chunks: the clip is their concatenation, whatever the extension's case.
rec="$data/recordings/rec-1"
mkdir -p "$rec" "$tmp/elsewhere"
enc=$(printf '%s' "$rec" | sed 's|/|%2F|g')
one=$(printf 'first chunk|' | base64 -w0)
two=$(printf 'second chunk' | base64 -w0)
cat >"$tmp/in" <<LINES
{"id":1,"cmd":"append_camera_file","body":"$one","headers":{"x-recording-dir":"$enc","x-camera-ext":"MP4","x-first":"1"}}
{"id":2,"cmd":"append_camera_file","body":"$two","headers":{"x-recording-dir":"$enc","x-camera-ext":"MP4","x-first":"0"}}
{"id":3,"cmd":"append_camera_file","body":"$one","headers":{"x-recording-dir":"$tmp/elsewhere","x-first":"1"}}
{"id":4,"cmd":"load_project","body":"$one"}
LINES
"$cli" session <"$tmp/in" >"$tmp/out" 2>"$tmp/err"
expect_line() { grep -qxF -- "$1" "$tmp/out" || fail "missing line $1 in $(cat "$tmp/out")"; }
expect_line "{\"id\":1,\"ok\":\"$rec/camera.webm\"}"
expect_line "{\"id\":2,\"ok\":\"$rec/camera.webm\"}"
expect_line '{"id":3,"error":"camera clip must live inside the recordings folder"}'
expect_line '{"id":4,"error":"invalid args `path` for command `load_project`: command load_project expected a value for key path but the IPC call used a bytes payload"}'
[[ "$(cat "$rec/camera.webm")" == "first chunk|second chunk" ]] || fail "camera.webm holds [$(cat "$rec/camera.webm")]"
[[ -e "$rec/camera.mp4" || -e "$tmp/elsewhere/camera.webm" ]] && fail "a clip was written where it must not be"

exit $((failures > 0))
