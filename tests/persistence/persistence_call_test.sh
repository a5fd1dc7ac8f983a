#!/usr/bin/env bash
# Project files, the recovery copy, the recent list, the settings and the
# cursor data through `velquin-cli call` (one process per command, as a
# script would use it), with the application data folder in a temporary
# folder. The recovery copy's "written once" needs one process: `session`.
set -uo pipefail
cli="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/xdg"
data="$XDG_DATA_HOME/com.ostrel.velquin"
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# call NAME ARGS: the answer in $out, the rejection in $err, the status in $status.
call() {
  "$cli" call "$1" "$2" >"$tmp/out" 2>"$tmp/err"
  status=$?
  out=$(cat "$tmp/out")
  err=$(cat "$tmp/err")
}

expect_ok() {
  call "$1" "$2"
  if [[ $status -ne 0 || "$out" != "$3" ]]; then
    fail "call $1 $2"
    echo "  status $status, stdout [$out], stderr [$err]"
    echo "  wanted [$3]"
  fi
}

expect_reject() {
  call "$1" "$2"
  if [[ $status -ne 1 || -n "$out" || "$err" != "$3" ]]; then
    fail "call $1 $2"
    echo "  status $status, stdout [$out], stderr [$err]"
    echo "  wanted [$3]"
  fi
}

# project VERSION NAME VIDEO [MORE-MEMBERS]
project() {
  printf '{"version":%s,"name":"%s","recording":{"videoPath":"%s","cursorDataPath":"/r/cursor.json","width":1920,"height":1080,"fps":30,"durationMs":5000,"hasAudio":true,"cursorReliable":true},"trimStartMs":0,"trimEndMs":5000,"zoomSegments":[],"style":{"background":{"kind":"solid","color":"#fff"},"paddingPct":8,"cornerRadiusPct":2},"export":{"resolution":"1080p","fps":30}%s}' \
    "$1" "$2" "$3" "${4:-}"
}

video="$tmp/recording.mp4"
echo "not a real video" >"$video"

# --- Project files ----------------------------------------------------------

target="$tmp/a/b/D.screenproj"
expect_ok save_project "{\"path\":\"$target\",\"project\":$(project 1 Demo "$video")}" null
if [[ ! -f "$target" ]]; then
  fail "the project file and its folders were not created"
else
  [[ "$(head -n 1 "$target")" == "{" ]] || fail "the file does not open with a brace on its own line"
  grep -qx '  "version": 2,' "$target" || fail "no two-space \"version\": 2 line"
  grep -qx '  "name": "Demo",' "$target" || fail "no two-space name line"
  grep -qx '    "width": 1920,' "$target" || fail "nested members are not indented by four spaces"
  [[ "$(tail -c 2 "$target")" == $'\n}' ]] || fail "the file does not end with a closing brace without newline"
fi
leftover=$(find "$tmp" -name '*.tmp-*' | head -1)
[[ -z "$leftover" ]] || fail "a temporary file remains: $leftover"

before=$(cat "$target")
expect_reject save_project "{\"path\":\"$target\",\"project\":$(project 3 Demo "$video")}" \
  'unsupported project version 3'
[[ "$(cat "$target")" == "$before" ]] || fail "a refused save changed the target"

project 3 Newer "$video" >"$tmp/v3.screenproj"
expect_reject load_project "{\"path\":\"$tmp/v3.screenproj\"}" 'project version 3 is newer than this app supports'
{ printf '\xef\xbb\xbf'; project 2 Bom "$video"; } >"$tmp/bom.screenproj"
expect_reject load_project "{\"path\":\"$tmp/bom.screenproj\"}" \
  'parsing project file: expected value at line 1 column 1'
call load_project "{\"path\":\"$tmp/missing.screenproj\"}"
[[ $status -eq 1 && "$err" == "reading project file $tmp/missing.screenproj: No such file or directory (os error 2)" ]] ||
  fail "missing file: status $status [$err]"

# Paths that name no absolute file are refused before anything is written.
expect_reject save_project "{\"path\":\"\",\"project\":$(project 2 Demo "$video")}" 'project path is empty'
expect_reject save_project "{\"path\":\"rel.screenproj\",\"project\":$(project 2 Demo "$video")}" \
  'project path is not absolute: rel.screenproj'
expect_reject save_project "{\"path\":\"$tmp/a/\",\"project\":$(project 2 Demo "$video")}" \
  "project path names no file: $tmp/a/"

# A switched-off film loads with intensity 0.0; a save keeps what was sent.
film='"film":{"enabled":false,"preset":"noir","intensity":0.7}'
project 2 Film "$video" ",$film" >"$tmp/film.screenproj"
call load_project "{\"path\":\"$tmp/film.screenproj\"}"
[[ $status -eq 0 && "$out" == *'"film":{"preset":"noir","intensity":0.0}'* ]] || fail "film not migrated: $out $err"
expect_ok save_project "{\"path\":\"$tmp/film2.screenproj\",\"project\":$(project 2 Film "$video" ",$film")}" null
grep -qx '    "intensity": 0.7' "$tmp/film2.screenproj" || fail "save_project changed the film's intensity"

# --- Recovery copy ------------------------------------------------------------
# The fingerprint of the last copy written lives in the process, so "written
# once" is checked within one `session`, fed line by line through a fifo.

copy="$data/recovery.screenproj"
p1=$(project 1 Rec "$video")
expect_ok save_recovery "{\"project\":$p1}" null
[[ "$(head -c 12 "$copy")" == '{"version":2' ]] || fail "the copy is not compact version 2: $(head -c 40 "$copy")"
aged=978307200
mkfifo "$tmp/fifo"
"$cli" session <"$tmp/fifo" >"$tmp/sout" 2>"$tmp/serr" &
session_pid=$!
exec 3>"$tmp/fifo"
# send ID LINE: sends one request and waits for its answer.
send() {
  echo "$2" >&3
  for _ in $(seq 200); do grep -q "^{\"id\":$1," "$tmp/sout" && return; sleep 0.05; done
  fail "no answer to request $1"
}
touch -d "@$aged" "$copy"
send 1 "{\"id\":1,\"cmd\":\"save_recovery\",\"args\":{\"project\":$p1}}"
[[ "$(stat -c %Y "$copy")" != "$aged" ]] || fail "the first save_recovery of a process did not write"
touch -d "@$aged" "$copy"
send 2 "{\"id\":2,\"cmd\":\"save_recovery\",\"args\":{\"project\":$p1}}"
[[ "$(stat -c %Y "$copy")" == "$aged" ]] || fail "an identical second save_recovery wrote the copy again"
send 3 '{"id":3,"cmd":"clear_recovery"}'
[[ ! -e "$copy" ]] || fail "clear_recovery left the copy"
send 4 "{\"id\":4,\"cmd\":\"save_recovery\",\"args\":{\"project\":$p1}}"
[[ -f "$copy" ]] || fail "save_recovery after clear_recovery did not write"
exec 3>&-
wait "$session_pid" || fail "the recovery session failed: $(cat "$tmp/serr")"
for id in 1 2 3 4; do
  grep -qx "{\"id\":$id,\"ok\":null}" "$tmp/sout" || fail "recovery session answer $id: $(cat "$tmp/sout")"
done

call load_recovery '{}'
[[ $status -eq 0 && "$out" == '{"version":2,"name":"Rec",'* ]] || fail "load_recovery: $out $err"

echo '{"version":' >"$copy"
expect_ok load_recovery '{}' null
[[ "$(cat "$copy")" == '{"version":' ]] || fail "an invalid copy was not kept"

project 2 Gone "$tmp/deleted.mp4" >"$copy"
expect_ok load_recovery '{}' null
[[ ! -e "$copy" ]] || fail "a copy whose video is gone was kept"
expect_ok clear_recovery '{}' null

# --- Recent projects ----------------------------------------------------------

rm -f "$data/recent-projects.json"
for i in $(seq 1 13); do
  expect_ok save_project "{\"path\":\"$tmp/r/p$i.screenproj\",\"project\":$(project 2 "P$i" "$video")}" null
done
want="["
for i in $(seq 13 -1 2); do want+="\"$tmp/r/p$i.screenproj\","; done
want="${want%,}]"
call list_recent_projects '{}'
got=$(printf '%s' "$out" | grep -o '"path":"[^"]*"' | sed 's/^"path"://' | paste -sd, -)
[[ "[$got]" == "$want" ]] || fail "recent list after 13 saves: [$got]"
call load_project "{\"path\":\"$tmp/r/p5.screenproj\"}"
[[ $status -eq 0 && "$out" == '{"version":2,"name":"P5",'* ]] || fail "reopening p5: $out $err"
call list_recent_projects '{}'
[[ "$out" == "[{\"path\":\"$tmp/r/p5.screenproj\",\"name\":\"P5\",\"savedAtMs\":"* ]] || fail "reopening did not move to the front: $out"
count=$(printf '%s' "$out" | grep -o '"path"' | wc -l)
[[ $count -eq 12 ]] || fail "$count entries after reopening, wanted 12"

printf '[{"path":"%s","name":"ok","savedAtMs":1},{"path":"%s","name":"bad"}]' \
  "$tmp/r/p5.screenproj" "$tmp/r/p6.screenproj" >"$data/recent-projects.json"
expect_ok list_recent_projects '{}' '[]'

# --- Settings -------------------------------------------------------------------

defaults='{"defaultFps":30,"defaultQuality":"medium","countdownSecs":3,"hotkeysEnabled":true,"captureCursor":false,"onboardingDone":false,"diagnostics":false}'
rm -f "$data/settings.json"
expect_ok get_settings '{}' "$defaults"
printf '{"defaultFps":60,"defaultQuality":"high","countdownSecs":5,"countdownSecs":5,"hotkeysEnabled":false,"captureCursor":true,"onboardingDone":true,"diagnostics":false}' >"$data/settings.json"
expect_ok get_settings '{}' "$defaults"

saved='{"defaultFps":60,"defaultQuality":"high","countdownSecs":5,"hotkeysEnabled":false,"captureCursor":true,"onboardingDone":true,"diagnostics":false}'
expect_ok save_settings "{\"newSettings\":$saved}" null
expect_ok get_settings '{}' "$saved"
before=$(cat "$data/settings.json")
[[ "$before" == $'{\n  "defaultFps": 60,\n  "defaultQuality": "high",\n  "countdownSecs": 5,\n  "hotkeysEnabled": false,\n  "captureCursor": true,\n  "onboardingDone": true,\n  "diagnostics": false\n}' ]] ||
  fail "settings.json is not the pretty form: $before"
expect_reject save_settings '{"newSettings":{"defaultFps":30,"defaultQuality":"low","countdownSecs":3,"hotkeysEnabled":true,"captureCursor":false,"diagnostics":false}}' \
  'invalid args `newSettings` for command `save_settings`: missing field `onboardingDone`'
[[ "$(cat "$data/settings.json")" == "$before" ]] || fail "a refused save_settings changed the file"
expect_ok diagnostics_log_path '{}' "\"$data/diagnostics.log\""

# --- Cursor data -------------------------------------------------------------------

printf '{"samples":[{"tMs":0,"x":1,"y":0.25}],"clicks":[{"tMs":10,"x":0.5,"y":0.5,"button":"right"},{"tMs":20,"x":0.1,"y":0.2,"button":"left","isDrag":true,"endTMs":90,"endX":0.4,"endY":0.6}]}' >"$tmp/cursor.json"
expect_ok load_cursor_data "{\"path\":\"$tmp/cursor.json\"}" \
  '{"samples":[{"tMs":0,"x":1.0,"y":0.25}],"clicks":[{"tMs":10,"x":0.5,"y":0.5,"button":"right","isDrag":false,"endTMs":null,"endX":null,"endY":null},{"tMs":20,"x":0.1,"y":0.2,"button":"left","isDrag":true,"endTMs":90,"endX":0.4,"endY":0.6}],"keys":[],"scrolls":[],"windows":[]}'
: >"$tmp/empty.json"
expect_reject load_cursor_data "{\"path\":\"$tmp/empty.json\"}" 'EOF while parsing a value at line 1 column 0'
expect_reject load_cursor_data "{\"path\":\"$tmp\"}" 'Is a directory (os error 21)'

leftover=$(find "$tmp" -name '*.tmp-*' | head -1)
[[ -z "$leftover" ]] || fail "a temporary file remains: $leftover"

exit $((failures > 0))
