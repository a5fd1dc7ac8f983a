#!/usr/bin/env bash
# `velquin-cli frame` with the layers over the card: a project with
# annotations, keystrokes (read from the recording's cursor file), a karaoke
# caption, the cursor with a click ripple, a privacy-blur region, the camera
# bubble and a film look, rendered at 320x180. Each layer is checked by
# pixels, mostly by rendering the frame with and without it.
set -u
cli=$1
fails=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL $*"; fails=$((fails + 1)); }

# solid_png NAME W H BYTES: a picture of one colour (BYTES as printf escapes).
solid_png() {
  { printf 'P6\n%d %d\n255\n' "$2" "$3"; for ((i = 0; i < $2 * $3; i++)); do printf "$4"; done; } \
    >"$work/$1.ppm" && ffmpeg -v error -y -i "$work/$1.ppm" "$work/$1.png"
}
solid_png src 160 90 '\x80\x80\x80' \
  && ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48 -frames:v 1 "$work/stripes.png" \
  && solid_png cam 40 30 '\xff\x00\x00' \
  || { echo "cannot make the pictures"; exit 1; }

cat >"$work/cursor.json" <<'EOF'
{"samples":[{"tMs":0,"x":0.3,"y":0.3},{"tMs":1000,"x":0.5,"y":0.5}],
 "clicks":[{"tMs":1900,"x":0.5,"y":0.5,"button":"left","isDrag":false}],
 "keys":[{"tMs":1300,"key":"S","shift":false,"ctrl":false,"alt":false,"meta":true},
         {"tMs":1700,"key":"K","shift":true,"ctrl":false,"alt":false,"meta":true}],
 "scrolls":[],"windows":[]}
EOF

# project NAME KEY=VALUE...: the base project with some top-level keys
# replaced (each value is JSON).
project() {
  local name=$1
  shift
  local annotations='[{"id":"t","kind":"text","startMs":0,"endMs":5000,"x":0.05,"y":0.05,"w":0,"h":0,"text":"Note","color":"#f9e2af","size":10},
                      {"id":"r","kind":"rect","startMs":0,"endMs":5000,"x":0.1,"y":0.1,"w":0.3,"h":0.3,"text":"","color":"#f38ba8","size":2}]'
  local captions='[{"id":"c","startMs":1000,"endMs":4000,"text":"Karaoke words here",
                    "words":[{"startMs":1000,"endMs":1500,"text":"Karaoke"},{"startMs":1800,"endMs":2200,"text":"words"},{"startMs":2200,"endMs":2600,"text":"here"}]}]'
  local caption_mode='"karaoke"' show_keys=true film='{"preset":"classic","intensity":0}'
  local cursor='{"enabled":true,"size":2,"smoothing":0,"clickHighlights":true,"theme":"dot"}'
  local blur='[]' overlay='{"enabled":false,"corner":"bottomRight","sizePct":30,"shape":"circle","mirror":false}'
  local kv
  for kv in "$@"; do
    case $kv in
      annotations=*) annotations=${kv#*=} ;;
      captions=*) captions=${kv#*=} ;;
      captionMode=*) caption_mode=${kv#*=} ;;
      showKeystrokes=*) show_keys=${kv#*=} ;;
      film=*) film=${kv#*=} ;;
      cursor=*) cursor=${kv#*=} ;;
      blurRegions=*) blur=${kv#*=} ;;
      cameraOverlay=*) overlay=${kv#*=} ;;
    esac
  done
  cat >"$work/$name.json" <<EOF
{"version":2,"name":"effects",
 "recording":{"videoPath":"/x.mp4","cursorDataPath":"$work/cursor.json","width":160,"height":90,"fps":30,
              "durationMs":8000,"hasAudio":false,"cursorReliable":true},
 "trimStartMs":0,"trimEndMs":8000,"zoomSegments":[],
 "style":{"background":{"kind":"solid","color":"#204060"},"paddingPct":0,"cornerRadiusPct":0,
          "shadow":0,"frame":"none","aspect":"16:9","backgroundBlur":0,"motionBlur":false,"autoReframe":false},
 "export":{"resolution":"1080p","fps":30,"format":"mp4","quality":"high","encoder":"software","speed":"balanced"},
 "cursor":$cursor,"annotations":$annotations,"captions":$captions,"captionMode":$caption_mode,
 "blurRegions":$blur,"camera":{"path":"/x/camera.webm","offsetMs":0,"durationMs":8000},
 "cameraOverlay":$overlay,"showKeystrokes":$show_keys,"film":$film}
EOF
}

# render NAME [SOURCE] [extra arguments]: NAME.json to NAME.rgba at 320x180.
render() {
  local name=$1 src=${2:-$work/src.png}
  shift 2 2>/dev/null || shift
  "$cli" frame --project "$work/$name.json" --source "$src" --t-ms 2000 --out "$work/$name.png" \
    --size 320x180 "$@" 2>"$work/err" || { fail "$name: frame exited with $?: $(cat "$work/err")"; return; }
  ffmpeg -v error -y -i "$work/$name.png" -f rawvideo -pix_fmt rgba "$work/$name.rgba"
}

pixel() { od -An -tu1 -j$((($2 * 320 + $1) * 4)) -N4 "$3" | awk '{print $1, $2, $3, $4}'; }

# Pixels that differ between two frames, within rows [FROM, TO).
changed_rows() { # A B FROM TO
  cmp -l "$work/$1.rgba" "$work/$2.rgba" | awk -v f="$3" -v t="$4" \
    '{ p = int(($1 - 1) / 4); y = int(p / 320); if (y >= f && y < t) seen[p] = 1 } END { print length(seen) }'
}

# Pixels in rows [FROM, TO) that are clearly bluer than red: the karaoke tint.
tinted() { # NAME FROM TO
  od -An -v -tu1 -w4 "$work/$1.rgba" | awk -v f="$2" -v t="$3" \
    '{ y = int((NR - 1) / 320); if (y >= f && y < t && $3 > $1 + 30) n++ } END { print n + 0 }'
}

project all
render all
project plain annotations='[]' captions='[]' showKeystrokes=false \
  cursor='{"enabled":false,"size":2,"smoothing":0,"clickHighlights":false,"theme":"dot"}'
render plain

# The rect annotation's top edge is fully covered: exactly its colour.
[ "$(pixel 80 18 "$work/all.rgba")" = "243 139 168 255" ] || fail "rect stroke is $(pixel 80 18 "$work/all.rgba")"
# The text annotation at 10 % of the height: pixels change near the top left.
n=$(changed_rows all plain 9 27)
((n > 40)) || fail "text annotation changed only $n pixels"
# Keystroke pills at 180 - 28.8 = 151.2, 9.9 high; the caption box 157.3 to 171.
project nokeys showKeystrokes=false
render nokeys
n=$(changed_rows all nokeys 151 162)
((n > 100)) || fail "keystroke pills changed only $n pixels"
n=$(changed_rows all nokeys 0 150)
((n == 0)) || fail "keystroke pills changed $n pixels above them"
# Karaoke: at 2000 ms "words" is lit (blue tint); classic mode has no tint.
n=$(tinted all 125 172)
((n > 20)) || fail "karaoke highlight: only $n tinted pixels"
project classic captionMode='"classic"'
render classic
n=$(tinted classic 125 172)
((n == 0)) || fail "classic caption: $n tinted pixels"
n=$(changed_rows classic nokeys 125 172)
((n > 100)) || fail "classic caption changed only $n pixels"
# Cursor (dot, at the centre) with its ripple from the click 100 ms earlier.
[ "$(pixel 160 90 "$work/all.rgba")" = "16 16 20 255" ] || fail "cursor dot is $(pixel 160 90 "$work/all.rgba")"
project nocursor cursor='{"enabled":false,"size":2,"smoothing":0,"clickHighlights":true,"theme":"dot"}'
render nocursor
[ "$(pixel 160 90 "$work/nocursor.rgba")" != "16 16 20 255" ] || fail "ripple only: dot drawn"
n=$(changed_rows nocursor plain 60 120)
((n > 100)) || fail "ripple changed only $n pixels"

# Film look and privacy blur over a striped source; the bubble from --camera.
project graded annotations='[]' captions='[]' showKeystrokes=false \
  cursor='{"enabled":false,"size":1,"smoothing":0,"clickHighlights":false,"theme":"dot"}' \
  film='{"preset":"noir","intensity":100}' \
  blurRegions='[{"id":"b","startMs":0,"endMs":5000,"x":0.5,"y":0.5,"w":0.5,"h":0.5}]' \
  cameraOverlay='{"enabled":true,"corner":"topLeft","sizePct":30,"shape":"circle","mirror":false}'
render graded "$work/stripes.png" --camera "$work/cam.png"
read -r r g b _ <<<"$(pixel 40 100 "$work/graded.rgba")"
[ "$r" = "$g" ] || fail "noir: pixel (40, 100) is not grey: $r $g $b"
# Cells of 8 pixels from (160, 90): two pixels of one cell are equal.
[ "$(pixel 161 91 "$work/graded.rgba")" = "$(pixel 167 97 "$work/graded.rgba")" ] || fail "blur cell differs"
# The bubble: red camera picture (drawn after the grade), white-ish border.
read -r r g b _ <<<"$(pixel 31 31 "$work/graded.rgba")"
((r == 255 && g == 0 && b == 0)) || fail "bubble centre is $r $g $b"

if ((fails > 0)); then
  echo "$fails check(s) failed"
  exit 1
fi
echo "all checks passed"
