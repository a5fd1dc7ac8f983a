#!/usr/bin/env bash
# Recording through `velquin-cli session`, as the page drives it, against a
# private X server and a private sound server with a virtual microphone:
# start, pause, stop, cancel, the guards and their texts, a region, and a
# recorded window that closes mid-recording. Files are checked with ffprobe.
set -uo pipefail
cli="$1"
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z "${VELQUIN_SESSION_SERVERS:-}" ]]; then
  export VELQUIN_SESSION_SERVERS=1
  exec bash "$here/../support/with-xvfb.sh" bash "$here/../support/with-pulse.sh" bash "$0" "$cli"
fi

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT
export XDG_DATA_HOME="$tmp/data"
recordings="$XDG_DATA_HOME/com.ostrel.velquin/recordings"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A tone on the virtual microphone for the whole test.
ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=120 -ac 2 "$tmp/tone.wav"
paplay --latency-msec=20 -d vmic "$tmp/tone.wav" &
pids+=($!)

# The session runs as a coprocess: requests go in one by one, answers are
# read back by id.
coproc SESSION { "$cli" session 2>"$tmp/session.err"; }
pids+=($SESSION_PID)
next_id=0
send() {  # send CMD [ARGS_JSON]; sets $id
  next_id=$((next_id + 1))
  id=$next_id
  echo "{\"id\":$id,\"cmd\":\"$1\",\"args\":${2:-{\}}}" >&"${SESSION[1]}"
}
answer() {  # answer ID: the answer line of that request
  local line
  while IFS= read -r -t 60 line <&"${SESSION[0]}"; do
    if [[ "$line" == "{\"id\":$1,"* ]]; then
      echo "$line"
      return 0
    fi
  done
  echo "<no answer to $1>"
}
call() {  # call CMD [ARGS_JSON]: the answer line in $reply
  send "$@"
  reply=$(answer "$id")
}
expect() {  # expect WANT GOT
  [[ "$2" == "$1" ]] || fail "wanted $1, got $2"
}
expect_reply() {  # expect_reply BODY: the last reply is {"id":ID,BODY}
  expect "{\"id\":$id,$1}" "$reply"
}
field() {  # field KEY LINE: a number, boolean or string value of the answer
  sed -n "s/.*\"$1\":\"\{0,1\}\([^\",}]*\).*/\1/p" <<<"$2"
}
probe() {  # probe FILE STREAM ENTRIES [-count_frames]
  ffprobe -v error ${4:-} -select_streams "$2" -show_entries "$3" -of default=nw=1:nk=1 "$1" | tr '\n' ' '
}
now_ms() { local t=${EPOCHREALTIME/[.,]/}; echo $(( t / 1000 )); }
# A recording's length against the shell's own clock: at least the time
# certainly recorded (from the start's answer to the stop's request), at most
# the time that may have been (from the start's request to the stop's
# answer), a frame either way. A busy machine only widens the second.
within() {  # within GOT LEAST MOST
  (( $1 >= $2 - 34 && $1 <= $3 + 34 ))
}

call list_capture_targets
display=$(sed -n 's/.*"id":\([0-9]*\),"kind":"display".*/\1/p' <<<"$reply" | head -n1)
[[ -n "$display" ]] || { fail "no display in $reply"; exit 1; }
options() {  # options FPS MIC [EXTRA]
  echo "{\"options\":{\"targetKind\":\"display\",\"targetId\":$display,\"fps\":$1,\"captureMicrophone\":$2${3:-}}}"
}
frames_ms() {  # frames_ms FILE: the video's frame count at 30 fps in ms
  local frames
  frames=$(probe "$1" v:0 stream=nb_read_frames -count_frames | tr -d ' ')
  echo $(( frames * 1000 / 30 ))
}

# --- Display at 30 fps with the microphone, 3 s: H.264 and AAC of the right length.
call get_recording_state; expect_reply '"ok":{"status":"idle","elapsedMs":0}'
call stop_recording; expect_reply '"error":"no recording in progress"'
asked=$(now_ms)
call start_recording "$(options 30 true)"; expect_reply '"ok":null'
started=$(now_ms)
call start_recording "$(options 30 true)"; expect_reply '"error":"a recording is already in progress"'
sleep 3
stopping=$(now_ms)
call stop_recording
stopped=$(now_ms)
meta=$reply
video=$(field videoPath "$meta")
folder=$(dirname "$video")
duration=$(field durationMs "$meta")
[[ "$(field hasAudio "$meta")" == true ]] || fail "no audio in $meta"
(( duration >= 3000 - 34 )) || fail "durationMs $duration for a wait of 3 s"
within "$duration" $(( stopping - started )) $(( stopped - asked )) ||
  fail "durationMs $duration, recorded $(( stopping - started ))..$(( stopped - asked )) ms"
expect "cursor.json recording.mp4 " "$(ls "$folder" | tr '\n' ' ')"
expect "h264 1920 1080 yuv420p 30/1 " "$(probe "$video" v:0 stream=codec_name,width,height,pix_fmt,r_frame_rate)"
expect "aac " "$(probe "$video" a:0 stream=codec_name)"
expect "$duration" "$(frames_ms "$video")"
expect "1920 1080" "$(field width "$meta") $(field height "$meta")"

# --- A 1 s pause in the middle of 3 s shortens the file by about 1 s.
asked=$(now_ms)
call start_recording "$(options 30 false)"; expect_reply '"ok":null'
started=$(now_ms)
sleep 1
pausing=$(now_ms)
call pause_recording; expect_reply '"ok":null'
paused_at=$(now_ms)
call get_recording_state
[[ "$reply" == "{\"id\":$id,\"ok\":{\"status\":\"paused\","* ]] || fail "not paused: $reply"
sleep 1
resuming=$(now_ms)
call resume_recording; expect_reply '"ok":null'
resumed_at=$(now_ms)
sleep 1
stopping=$(now_ms)
call stop_recording
stopped=$(now_ms)
duration=$(field durationMs "$reply")
# Recorded for sure: start to pause and resume to stop as the requests
# bracket them; at most: those spans the other way round. The second paused
# is in neither.
least=$(( (pausing - started) + (stopping - resumed_at) ))
most=$(( (paused_at - asked) + (stopped - resuming) ))
within "$duration" "$least" "$most" || fail "paused recording lasts $duration ms, recorded $least..$most ms"
expect "$duration" "$(frames_ms "$(field videoPath "$reply")")"

# --- Cancel removes the folder.
before=$(ls "$recordings" | wc -l)
call start_recording "$(options 30 true)"; expect_reply '"ok":null'
sleep 1
call cancel_recording; expect_reply '"ok":null'
expect "$before" "$(ls "$recordings" | wc -l)"
call cancel_recording; expect_reply '"error":"no recording in progress"'

# --- A region at x 0.25, half the display wide: half the display's width.
call start_recording "$(options 30 false ',"region":{"x":0.25,"y":0,"w":0.5,"h":1}')"; expect_reply '"ok":null'
sleep 1
call stop_recording
expect "960 1080 " "$(probe "$(field videoPath "$reply")" v:0 stream=width,height)"

# --- A recorded window that closes mid-recording: still a playable recording
# with its cursor data.
xmessage -geometry 400x300+200+150 "closing soon" &
xpid=$!
pids+=($xpid)
window=""
for _ in $(seq 1 100); do
  call list_capture_targets
  window=$(sed -n 's/.*"id":\([0-9]*\),"kind":"window","title":"Xmessage".*/\1/p' <<<"$reply")
  [[ -n "$window" ]] && break
  sleep 0.1
done
if [[ -z "$window" ]]; then
  fail "the xmessage window is not offered: $reply"
else
  asked=$(now_ms)
  call start_recording "{\"options\":{\"targetKind\":\"window\",\"targetId\":$window,\"fps\":30,\"captureMicrophone\":true}}"
  expect_reply '"ok":null'
  started=$(now_ms)
  sleep 1.5
  closing=$(now_ms)
  kill "$xpid"
  for _ in $(seq 1 50); do
    call get_recording_state
    [[ "$reply" == *'"ok":{"status":"idle","elapsedMs":0}}' ]] && break
    sleep 0.1
  done
  expect_reply '"ok":{"status":"idle","elapsedMs":0}'
  ended=$(now_ms)
  sleep 0.7  # time that is no longer recorded
  call stop_recording
  meta=$reply
  video=$(field videoPath "$meta")
  duration=$(field durationMs "$meta")
  # As long as the window lived, not until the stop: at least from the
  # start's answer to the kill, at most until the idle state was seen.
  within "$duration" $(( closing - started )) $(( ended - asked )) ||
    fail "closed-window recording lasts $duration ms, the window $(( closing - started ))..$(( ended - asked )) ms: $meta"
  expect "$duration" "$(frames_ms "$video")"
  expect "400 300 " "$(probe "$video" v:0 stream=width,height)"
  call load_cursor_data "{\"path\":\"$(field cursorDataPath "$meta")\"}"
  [[ "$reply" == "{\"id\":$id,\"ok\":{\"samples\":"* ]] || fail "no cursor data: $reply"
fi

exec {SESSION[1]}>&-
wait "$SESSION_PID"

# --- No ffmpeg: the not-found text and no folder; the next start works.
before=$(ls "$recordings" | wc -l)
out=$(SCREEN_RECORDER_FFMPEG=/nonexistent PATH=/nonexistent "$cli" call start_recording "$(options 30 false)" 2>&1)
expect "ffmpeg not found. Install it (macOS: \`brew install ffmpeg\`, Linux: \`sudo apt install ffmpeg\`, Windows: https://ffmpeg.org) or set SCREEN_RECORDER_FFMPEG to the binary path." "$out"
expect "$before" "$(ls "$recordings" | wc -l)"
{
  echo "{\"id\":1,\"cmd\":\"start_recording\",\"args\":$(options 30 false)}"
  sleep 1.5
  echo '{"id":2,"cmd":"stop_recording"}'
} | "$cli" session >"$tmp/after.out" 2>/dev/null
grep -qx '{"id":1,"ok":null}' "$tmp/after.out" || fail "the start after a missing ffmpeg failed: $(cat "$tmp/after.out")"
grep -q '^{"id":2,"ok":{"videoPath":' "$tmp/after.out" || fail "its stop failed: $(cat "$tmp/after.out")"

# --- A session killed mid-recording: the next session finishes the folder
# and lists a playable recording with its cursor file.
rm -rf "$recordings"
coproc CRASHED { "$cli" session 2>"$tmp/crashed.err"; }
crashed_pid=$CRASHED_PID
pids+=($crashed_pid)
echo "{\"id\":1,\"cmd\":\"start_recording\",\"args\":$(options 30 true)}" >&"${CRASHED[1]}"
IFS= read -r -t 60 line <&"${CRASHED[0]}"
[[ "$line" == '{"id":1,"ok":null}' ]] || fail "the start before the crash: $line"
# Until the live file holds a few fragments.
for _ in $(seq 1 100); do
  (( $(cat "$recordings"/rec-*/video_raw.mp4 2>/dev/null | wc -c) > 4000 )) && break
  sleep 0.1
done
sleep 1
kill -9 "$crashed_pid"
wait "$crashed_pid" 2>/dev/null
crashed_folder=$(ls -d "$recordings"/rec-*)
# The dead session's ffmpeg completes its file and lets go of the folder.
flock -w 30 "$crashed_folder" true || fail "the crashed folder stays locked"
listed=""
{
  for i in $(seq 1 100); do
    echo "{\"id\":$i,\"cmd\":\"list_recording_assets\"}"
    sleep 0.2
  done
} | "$cli" session 2>"$tmp/recovered.err" | while IFS= read -r line; do
  if [[ "$line" == *'"videoPath":'* ]]; then echo "$line"; break; fi
done >"$tmp/listed"
listed=$(cat "$tmp/listed")
[[ "$listed" == *"\"videoPath\":\"$crashed_folder/recording.mp4\""* ]] || fail "the crashed recording is not listed: $listed $(cat "$tmp/recovered.err")"
expect "cursor.json recording.mp4 " "$(ls "$crashed_folder" | tr '\n' ' ')"
expect "h264 " "$(probe "$crashed_folder/recording.mp4" v:0 stream=codec_name)"
expect "aac " "$(probe "$crashed_folder/recording.mp4" a:0 stream=codec_name)"
(( $(frames_ms "$crashed_folder/recording.mp4") > 0 )) || fail "no frames in the crashed recording"

if [[ $failures -gt 0 ]]; then
  echo "--- session stderr"
  cat "$tmp/session.err"
fi
exit $((failures > 0))
