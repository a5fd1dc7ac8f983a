#!/usr/bin/env bash
# `velquin-cli frame` from outside: a project zoomed twice into the top-left
# quadrant of a four-colour source, rendered at 320x180. The output PNG's
# size and a few pixels are checked: background, drop shadow, title bar and
# light of the zoomed card, the zoomed content inside and beyond the content
# area at rest. Also the tool's error lines and exit statuses.
set -u
cli=$1
fails=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL $*"; fails=$((fails + 1)); }

# The source: 64x48, quadrants red, green (top right), blue, white.
{
  printf 'P6\n64 48\n255\n'
  for ((y = 0; y < 48; y++)); do
    for ((x = 0; x < 64; x++)); do
      if ((y < 24)); then
        if ((x < 32)); then printf '\xff\x00\x00'; else printf '\x00\xff\x00'; fi
      else
        if ((x < 32)); then printf '\x00\x00\xff'; else printf '\xff\xff\xff'; fi
      fi
    done
  done
} >"$work/src.ppm"
ffmpeg -v error -y -i "$work/src.ppm" "$work/src.png" || { echo "cannot make the source"; exit 1; }

project() { # BACKGROUND-COLOUR
  cat <<EOF
{"version":2,"name":"frame test",
 "recording":{"videoPath":"/x.mp4","cursorDataPath":"/x.json","width":64,"height":48,"fps":30,
              "durationMs":8000,"hasAudio":false,"cursorReliable":false},
 "trimStartMs":0,"trimEndMs":8000,
 "zoomSegments":[{"id":"z","startMs":0,"endMs":4000,"zoom":2,"cx":0.25,"cy":0.25,"transitionMs":500,
                  "mode":"fixed","keyframes":[],"visualStyle":"standard","cinematic":null}],
 "style":{"background":{"kind":"solid","color":"$1"},"paddingPct":10,"cornerRadiusPct":4,
          "shadow":80,"frame":"macos","aspect":"16:9","backgroundBlur":0,"motionBlur":false,
          "autoReframe":false},
 "export":{"resolution":"1080p","fps":30,"format":"mp4","quality":"high","encoder":"software",
           "speed":"balanced"}}
EOF
}
project '#204060' >"$work/p.json"
project '#abcd' >"$work/bad.json"

# Width and height from the PNG header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'; }

# R G B A of pixel (x, y) of the raw RGBA file of width w.
pixel() { od -An -tu1 -j$((($3 * $2 + $1) * 4)) -N4 "$4" | awk '{print $1, $2, $3, $4}'; }

check_pixel() { # NAME X Y WANT
  local got
  got=$(pixel "$2" "$3" 320 "$work/out.rgba")
  [ "$got" = "$4" ] || fail "$1: pixel ($2, $3) is $got, want $4"
}

"$cli" frame --project "$work/p.json" --source "$work/src.png" --t-ms 2000 --out "$work/out.png" \
  --size 320x180 2>"$work/err" || fail "frame exited with $?: $(cat "$work/err")"
[ "$(png_size "$work/out.png")" = "320x180" ] || fail "size $(png_size "$work/out.png")"
ffmpeg -v error -y -i "$work/out.png" -f rawvideo -pix_fmt rgba "$work/out.rgba"

check_pixel "background" 5 5 "32 64 96 255"
check_pixel "content at rest shows the zoomed quadrant" 150 100 "255 0 0 255"
check_pixel "the zoomed card reaches past the content at rest" 300 100 "0 255 0 255"
check_pixel "title bar of the zoomed card" 120 18 "38 38 46 255"
check_pixel "first light of the bar" 75 18 "255 95 87 255"
read -r r g b a <<<"$(pixel 60 100 320 "$work/out.rgba")"
if ! ((r < 32 && g < 64 && b < 96 && a == 255)); then
  fail "shadow left of the card: ($r $g $b $a) is not darker than the background"
fi

# Without --size the frame has the source's size.
"$cli" frame --project "$work/p.json" --source "$work/src.png" --t-ms 0 --out "$work/small.png" \
  || fail "frame at the source size exited with $?"
[ "$(png_size "$work/small.png")" = "64x48" ] || fail "default size $(png_size "$work/small.png")"

# Errors: a bad colour, a missing source, bad arguments.
err=$("$cli" frame --project "$work/bad.json" --source "$work/src.png" --t-ms 0 --out "$work/x.png" 2>&1)
rc=$?
[ "$rc" = 1 ] || fail "bad colour: status $rc"
[ "$err" = 'preparing compositor: invalid color "#abcd"' ] || fail "bad colour: $err"
[ -e "$work/x.png" ] && fail "bad colour: an output was written"

err=$("$cli" frame --project "$work/p.json" --source "$work/none.png" --t-ms 0 --out "$work/x.png" 2>&1)
rc=$?
[ "$rc" = 1 ] || fail "missing source: status $rc"
[ "$err" = "reading source image $work/none.png: No such file or directory (os error 2)" ] \
  || fail "missing source: $err"

for args in "--size 0x10" "--size 12" "--t-ms abc" "--bogus 1"; do
  # shellcheck disable=SC2086
  "$cli" frame --project "$work/p.json" --source "$work/src.png" --out "$work/x.png" --t-ms 0 $args \
    >/dev/null 2>&1
  rc=$?
  [ "$rc" = 2 ] || fail "arguments '$args': status $rc"
done

if ((fails > 0)); then
  echo "$fails check(s) failed"
  exit 1
fi
echo "all checks passed"
