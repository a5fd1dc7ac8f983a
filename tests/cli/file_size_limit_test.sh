#!/usr/bin/env bash
# Under a file-size limit (RLIMIT_FSIZE, set here by prlimit for the program
# alone) below the MiB that start_recording's room check writes, the program
# is not ended by SIGXFSZ: the write fails as on a full disk, the start is
# refused with the disk-full text, and no ".room-check" file stays behind.
set -uo pipefail
cli="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data"
mkdir -p "$HOME"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The program must ignore SIGXFSZ itself: a test started by something that
# ignores it (an ignored signal is inherited through exec) would pass without
# that, so the signal is set back to its default for the program.
limited() { env --default-signal=XFSZ prlimit --fsize=524288 -- "$@"; }

opts='{"options":{"targetKind":"display","targetId":1,"fps":30,"captureMicrophone":false}}'
limited "$cli" call start_recording "$opts" >"$tmp/out" 2>"$tmp/err"
status=$?
[[ $status -eq 1 ]] || fail "start_recording under a 512 KiB file-size limit ended with status $status (153: SIGXFSZ)"
grep -q '^not enough disk space to record in .*/rec-[0-9]*: the disk is full (File too large (os error 27))$' \
  "$tmp/err" || fail "start_recording: $(cat "$tmp/err")"
left=$(find "$XDG_DATA_HOME" -name '.room-check' 2>/dev/null)
[[ -z "$left" ]] || fail "left behind: $left"
# The refused start leaves no recording folder either.
left=$(find "$XDG_DATA_HOME" -name 'rec-*' 2>/dev/null)
[[ -z "$left" ]] || fail "left behind: $left"

# A session under the limit answers on after a write over it failed.
printf '%s\n' \
  "{\"id\":1,\"cmd\":\"start_recording\",\"args\":$opts}" \
  '{"id":2,"cmd":"get_recording_state"}' |
  limited "$cli" session >"$tmp/out" 2>"$tmp/err"
status=$?
[[ $status -eq 0 ]] || fail "session under the limit ended with status $status"
grep -q '"id":2' "$tmp/out" || fail "session: no answer to the second call: $(cat "$tmp/out")"

if [[ $failures -gt 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "ok"
