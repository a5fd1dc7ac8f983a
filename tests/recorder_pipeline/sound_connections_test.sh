#!/usr/bin/env bash
# How often `velquin-cli session` connects to the sound server, counted as
# the system sees it (every connect() to the server's socket, under strace):
# the system-audio question once, then two recordings with microphone and
# system audio. Each recording is one connection for all its queries and
# both streams, and nothing connects between recordings.
set -uo pipefail
cli="$1"
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z "${VELQUIN_SESSION_SERVERS:-}" ]]; then
  export VELQUIN_SESSION_SERVERS=1
  exec bash "$here/../support/with-xvfb.sh" bash "$here/../support/with-pulse.sh" bash "$0" "$cli"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

display=$("$cli" call list_capture_targets | sed -n 's/.*"id":\([0-9]*\),"kind":"display".*/\1/p' | head -n1)
[[ -n "$display" ]] || { echo "FAIL: no display offered"; exit 1; }
options="{\"options\":{\"targetKind\":\"display\",\"targetId\":$display,\"fps\":30,\"captureMicrophone\":true,\"captureSystemAudio\":true}}"

# A tone on the virtual microphone, so the microphone track holds sound.
ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=30 -ac 2 "$tmp/tone.wav"
paplay --latency-msec=20 -d vmic "$tmp/tone.wav" &
player=$!

# The session runs as a coprocess under strace; each request waits for its
# answer before the next one goes in.
coproc SESSION { strace -f -qq -e trace=connect -o "$tmp/trace" "$cli" session 2>"$tmp/err"; }
next_id=0
call() {  # call CMD [ARGS_JSON]: the answer line in $reply
  next_id=$((next_id + 1))
  echo "{\"id\":$next_id,\"cmd\":\"$1\",\"args\":${2:-{\}}}" >&"${SESSION[1]}"
  reply="<no answer to $1>"
  local line
  while IFS= read -r -t 60 line <&"${SESSION[0]}"; do
    if [[ "$line" == "{\"id\":$next_id,"* ]]; then reply=$line; return; fi
  done
}

# Each recording is stopped once its microphone track holds sound, not after
# a fixed time: on two loaded cores a track could still be empty a second in.
recordings="$XDG_DATA_HOME/com.ostrel.velquin/recordings"
wait_for_sound() {  # wait_for_sound FOLDERS_BEFORE: the new recording's mic.wav holds samples
  local deadline=$((SECONDS + 120)) dir wav
  while ((SECONDS < deadline)); do
    for dir in "$recordings"/rec-*; do
      [[ -d "$dir" && " $1 " != *" $dir "* ]] || continue
      wav="$dir/mic.wav"
      # More than a header: a few thousand bytes of samples written.
      if [[ -f "$wav" ]] && (($(stat -c %s "$wav") > 8192)); then return 0; fi
    done
    sleep 0.2
  done
  fail "no sound reached the new recording's microphone track within 120 s"
}

call system_audio_available
[[ "$reply" == '{"id":1,"ok":true}' ]] || fail "system audio not available: $reply"
for round in 1 2; do
  before=$(echo "$recordings"/rec-*)
  call start_recording "$options"
  [[ "$reply" == *'"ok":null}' ]] || fail "start $round: $reply"
  sleep 1
  wait_for_sound "$before"
  call stop_recording
  [[ "$reply" == *'"hasAudio":true'* ]] || fail "stop $round has no audio: $reply"
done
exec {SESSION[1]}>&-
wait "$SESSION_PID"
kill "$player" 2>/dev/null
if grep -q "unavailable" "$tmp/err"; then fail "a track did not start: $(cat "$tmp/err")"; fi

socket=${PULSE_SERVER#unix:}
connects=$(grep -c "connect(.*sun_path=\"$socket\"" "$tmp/trace")
[[ "$connects" == 3 ]] ||
  fail "$connects connections to the sound server, wanted 3 (one question, two recordings): $(grep "sun_path=\"$socket\"" "$tmp/trace")"

exit $((failures > 0))
