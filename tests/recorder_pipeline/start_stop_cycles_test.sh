#!/usr/bin/env bash
# Recording starts on an X server that resets whenever its last client
# leaves (no -noreset), as a user's can: the texts when there is no server,
# a connection tried again while the server comes up, display ids and titles
# that survive other clients and a reset, and many start/stop cycles with and
# without another client connecting over and over, every one answered and
# playable, with the X11 connections counted under strace.
set -uo pipefail
cli="$1"
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z "${VELQUIN_CYCLES_SERVER:-}" ]]; then
  export VELQUIN_CYCLES_SERVER=1 VELQUIN_XVFB_RESET=1
  exec bash "$here/../support/with-xvfb.sh" bash "$0" "$cli"
fi

cycles=${VELQUIN_CYCLES:-10}  # per phase
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT
export XDG_DATA_HOME="$tmp/data"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect() {  # expect WANT GOT
  [[ "$2" == "$1" ]] || fail "wanted $1, got $2"
}
displays() {  # displays LISTING: the display entries, one a line
  grep -o '{"id":[0-9]*,"kind":"display","title":"[^"]*"}' <<<"$1"
}
# No client of the server is left: it resets now.
settle() { sleep 0.3; }

# --- Texts: no DISPLAY, and a server that is not there.
opts='{"options":{"targetKind":"display","targetId":1,"fps":30,"captureMicrophone":false}}'
expect "screen capture needs an X11 display, and DISPLAY is not set" \
  "$(env -u DISPLAY "$cli" call start_recording "$opts" 2>&1)"
expect 'cannot connect to the X server ":9999": the connection failed' \
  "$(DISPLAY=:9999 "$cli" call start_recording "$opts" 2>&1)"

# --- A connection refused while the server comes up is tried again.
n=150
while [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]]; do n=$((n + 1)); done
DISPLAY=:$n "$cli" call list_capture_targets >"$tmp/late.out" 2>&1 &
late=$!
sleep 0.3
Xvfb ":$n" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
xlate=$!
pids+=($xlate)
wait "$late"
kill "$xlate" 2>/dev/null
[[ -n "$(displays "$(cat "$tmp/late.out")")" ]] || fail "no listing from a server that came up late: $(cat "$tmp/late.out")"

echo "$(date +%T) ids and titles"
# --- Display ids and titles: the same on every call, after other clients
# created atoms and a window, and after the server reset.
settle
first=$("$cli" call list_capture_targets)
display_first=$(displays "$first")
[[ -n "$display_first" ]] || { fail "no display in $first"; exit 1; }
display=$(sed -n 's/{"id":\([0-9]*\),.*/\1/p' <<<"$display_first" | head -n1)
settle
for i in 1 2 3 4 5; do xprop -root -f "_VELQUIN_TEST_$i" 8s -set "_VELQUIN_TEST_$i" x; done
xmessage -geometry 300x200+50+50 "another client" &
xmsg=$!
pids+=($xmsg)
sleep 0.5
expect "$display_first" "$(displays "$("$cli" call list_capture_targets)")"
kill "$xmsg"
wait "$xmsg" 2>/dev/null
settle
expect "$display_first" "$(displays "$("$cli" call list_capture_targets)")"

# --- Start/stop cycles in one session, traced: a start opens at most two X11
# connections (the recording's session and its input track), and nothing
# but the kept query connection stays or opens between recordings.
settle
coproc SESSION { strace -f -qq --seccomp-bpf -e trace=connect -o "$tmp/connect.log" "$cli" session 2>"$tmp/session.err"; }
pids+=($SESSION_PID)
next_id=0
call() {  # call CMD [ARGS_JSON]: the answer line in $reply
  next_id=$((next_id + 1))
  echo "{\"id\":$next_id,\"cmd\":\"$1\",\"args\":${2:-{\}}}" >&"${SESSION[1]}"
  reply="<no answer to $next_id>"
  local line
  while IFS= read -r -t 60 line <&"${SESSION[0]}"; do
    if [[ "$line" == "{\"id\":$next_id,"* ]]; then
      reply=$line
      break
    fi
  done
}
x11_connects() { grep -c 'X11-unix.*= 0$' "$tmp/connect.log"; }

call list_capture_targets
expect "$display_first" "$(displays "$reply")"
# Another client maps a window before the first start; the id from before
# still starts a recording.
xmessage -geometry 300x200+400+300 "mapped before the start" &
pids+=($!)
sleep 0.3

hammer() {  # another client connecting and leaving over and over
  while :; do
    xprop -root _NET_SUPPORTED >/dev/null 2>&1
    xdotool getmouselocation >/dev/null 2>&1
    sleep 0.02
  done
}
started=0
for phase in quiet hammered; do
  echo "$(date +%T) $phase cycles"
  if [[ $phase == hammered ]]; then
    hammer &
    hpid=$!
    pids+=($hpid)
  fi
  for i in $(seq 1 "$cycles"); do
    before=$(x11_connects)
    call start_recording "{\"options\":{\"targetKind\":\"display\",\"targetId\":$display,\"fps\":30,\"captureMicrophone\":false}}"
    if [[ "$reply" != "{\"id\":$next_id,\"ok\":null}" ]]; then
      fail "$phase start $i: $reply"
      continue
    fi
    started=$((started + 1))
    sleep 0.3
    during=$(x11_connects)
    (( during - before <= 2 )) || fail "$phase start $i opened $((during - before)) X11 connections"
    call stop_recording
    if [[ "$reply" != "{\"id\":$next_id,\"ok\":{\"videoPath\":"* ]]; then
      fail "$phase stop $i: $reply"
      continue
    fi
    video=$(sed -n 's/.*"videoPath":"\([^"]*\)".*/\1/p' <<<"$reply")
    frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
      -of default=nw=1:nk=1 "$video" 2>/dev/null)
    [[ "$frames" =~ ^[0-9]+$ && "$frames" -gt 0 ]] || fail "$phase recording $i is not playable: $video"
    # Between recordings nothing connects.
    sleep 0.2
    after=$(x11_connects)
    expect "$during" "$after"
  done
  if [[ $phase == hammered ]]; then
    kill "$hpid"
    wait "$hpid" 2>/dev/null
  fi
done
call list_capture_targets
expect "$display_first" "$(displays "$reply")"
exec {SESSION[1]}>&-
wait "$SESSION_PID"

# In all: the kept query connection and two per recording.
expect "$((1 + 2 * started))" "$(x11_connects)"
expect 0 "$(grep -c 'X11-unix.*= -1' "$tmp/connect.log")"

if [[ $failures -gt 0 ]]; then
  echo "--- session stderr"
  tail -n 30 "$tmp/session.err"
fi
exit $((failures > 0))
