#!/usr/bin/env bash
# The analysis commands from outside, through `velquin-cli call`: answers and
# rejection lines with the real ffmpeg and Tesseract, a stand-in whisper-cli,
# and no ffmpeg at all.
set -u
cli=$1
failures=0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
unset SCREEN_RECORDER_FFMPEG SCREEN_RECORDER_WHISPER SCREEN_RECORDER_WHISPER_MODEL
ff() { ffmpeg -hide_banner -loglevel error -y "$@" || { echo "ffmpeg failed: $*"; exit 1; }; }

# call NAME ARGS -> sets out, err (the last line on standard error: the
# children's own messages come before it), status. CALL_PATH, when set, is
# the PATH of the program.
call() {
    out=$(PATH=${CALL_PATH:-$PATH} "$cli" call "$1" "$2" 2>"$work/err")
    status=$?
    err=$(tail -n 1 "$work/err")
}
expect_ok() {  # NAME ARGS EXPECTED-ANSWER
    call "$1" "$2"
    if [[ $status -ne 0 || "$out" != "$3" ]]; then
        printf 'FAIL %s %s\n  want: %s\n  got (%d): %s / %s\n' "$1" "$2" "$3" "$status" "$out" "$err"
        failures=$((failures + 1))
    fi
}
expect_err() {  # NAME ARGS EXPECTED-LINE
    call "$1" "$2"
    if [[ $status -ne 1 || "$err" != "$3" || -n "$out" ]]; then
        printf 'FAIL %s %s\n  want error: %s\n  got (%d): %s / %s\n' "$1" "$2" "$3" "$status" "$err" "$out"
        failures=$((failures + 1))
    fi
}
count() { tr ',' '\n' <<<"$1" | wc -l; }

ff -f lavfi -i anullsrc=r=48000:cl=stereo -t 1 "$work/silence.wav"
ff -f lavfi -i sine=f=440:d=1 -f lavfi -i anullsrc=r=44100:cl=mono:d=1.5 -f lavfi -i sine=f=440:d=1 \
   -filter_complex '[0:a][1:a][2:a]concat=n=3:v=0:a=1[a]' -map '[a]' "$work/gap.wav"
ff -f lavfi -i testsrc=s=160x120:d=1 -c:v libx264 "$work/video-only.mp4"
ff -f lavfi -i testsrc=s=160x120:d=1 -f lavfi -i sine=d=1 -c:v libx264 -c:a aac -shortest "$work/speech.mp4"

# Silence and peaks.
expect_ok detect_silence '{"path":"'"$work/silence.wav"'","thresholdDb":-38,"minSilenceMs":900}' '[[0,1000]]'
expect_ok detect_silence '{"path":"'"$work/video-only.mp4"'","thresholdDb":-40.5,"minSilenceMs":0}' '[]'
call detect_silence '{"path":"'"$work/gap.wav"'","thresholdDb":-38,"minSilenceMs":900}'
if [[ $status -ne 0 || ! "$out" =~ ^\[\[([0-9]+),([0-9]+)\]\]$ ]] ||
   (( ${BASH_REMATCH[1]} < 950 || ${BASH_REMATCH[1]} > 1050 || ${BASH_REMATCH[2]} < 2450 || ${BASH_REMATCH[2]} > 2550 )); then
    printf 'FAIL detect_silence over a 1.5 s gap: %s %s\n' "$out" "$err"
    failures=$((failures + 1))
fi
call audio_peaks '{"path":"'"$work/gap.wav"'","buckets":0}'
[[ $status -eq 0 && $(count "$out") -eq 10 && "$out" == \[*\] ]] || { echo "FAIL audio_peaks 0 buckets: $out $err"; failures=$((failures + 1)); }
call audio_peaks '{"path":"'"$work/gap.wav"'","buckets":1000000}'
[[ $status -eq 0 && $(count "$out") -eq 20000 ]] || { echo "FAIL audio_peaks 1000000 buckets: ${out:0:80} $err"; failures=$((failures + 1)); }
expect_ok audio_peaks '{"path":"'"$work/video-only.mp4"'","buckets":5}' '[0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0]'
expect_err detect_silence '{"path":"/a.wav","thresholdDb":-38,"minSilenceMs":300.5}' \
    'invalid args `minSilenceMs` for command `detect_silence`: invalid type: floating point `300.5`, expected u64'
expect_err detect_silence '{"path":"/a.wav","thresholdDb":-38,"minSilenceMs":-1}' \
    'invalid args `minSilenceMs` for command `detect_silence`: invalid value: integer `-1`, expected u64'
expect_err audio_peaks '{"path":"/a.wav","buckets":4294967296}' \
    'invalid args `buckets` for command `audio_peaks`: invalid value: integer `4294967296`, expected u32'

# Captions with a stand-in whisper-cli that writes whisper.cpp JSON.
mkdir -p "$work/bin"
cat > "$work/bin/whisper-cli" <<'EOF'
#!/bin/sh
[ "$1" = -m ] && [ "$3" = -f ] && [ -s "$4" ] && [ "$7" = -of ] || exit 9
cat > "$8.json" <<'JSON'
{"transcription":[
 {"offsets":{"from":0,"to":900},"text":" Hello there","tokens":[
   {"text":" Hel","offsets":{"from":0,"to":200}},{"text":"lo","offsets":{"from":200,"to":400}},
   {"text":" there","offsets":{"from":450,"to":900}}]},
 {"offsets":{"from":900,"to":1000},"text":" Bye","tokens":[{"text":" Bye","offsets":{"from":900,"to":1000}}]}]}
JSON
EOF
chmod +x "$work/bin/whisper-cli"
export PATH="$work/bin:$PATH"
expect_err generate_captions '{"videoPath":"'"$work/speech.mp4"'"}' \
    'whisper.cpp needs SCREEN_RECORDER_WHISPER_MODEL pointing at a ggml model file'
export SCREEN_RECORDER_WHISPER_MODEL=$work/model.bin
expect_ok generate_captions '{"videoPath":"'"$work/speech.mp4"'"}' \
    '[{"id":"cap-0","startMs":0,"endMs":900,"text":"Hello there","words":[{"startMs":0,"endMs":400,"text":"Hello"},{"startMs":450,"endMs":900,"text":"there"}]},{"id":"cap-1","startMs":900,"endMs":1000,"text":"Bye","words":[{"startMs":900,"endMs":1000,"text":"Bye"}]}]'
expect_err generate_captions '{"videoPath":"'"$work/video-only.mp4"'"}' 'the recording has no audio track to transcribe'
expect_err generate_captions '{"videoPath":"'"$work/missing.mp4"'"}' 'recording file not found'
expect_err generate_captions '{}' \
    'invalid args `videoPath` for command `generate_captions`: command generate_captions missing required key videoPath'

# The text scan: an e-mail address on screen for one second.
printf 'write to ops@example.org' > "$work/line.txt"
ff -f lavfi -i color=c=white:s=640x360:d=1:r=5 \
   -vf "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:textfile=$work/line.txt:fontcolor=black:fontsize=30:x=40:y=150" \
   -c:v libx264 -pix_fmt yuv420p "$work/screen.mp4"
call detect_sensitive_regions '{"videoPath":"'"$work/screen.mp4"'","durationMs":1000}'
if [[ $status -ne 0 || ! "$out" =~ ^\[\{\"id\":\"blur-0\",\"startMs\":0,\"endMs\":1000,\"x\":[0-9.e-]+,\"y\":[0-9.e-]+,\"w\":[0-9.e-]+,\"h\":[0-9.e-]+\}\]$ ]]; then
    printf 'FAIL detect_sensitive_regions: %s %s\n' "$out" "$err"
    failures=$((failures + 1))
fi
expect_err detect_sensitive_regions '{"videoPath":"'"$work/missing.mp4"'","durationMs":1000}' 'recording file not found'
expect_ok ocr_available '{}' 'true'
[[ -z "$(ls -A "$TMPDIR")" ]] || { echo "FAIL work folders left behind: $(ls -A "$TMPDIR")"; failures=$((failures + 1)); }

# No ffmpeg anywhere: every analysis command gives the not-found message,
# whatever its path.
notfound='ffmpeg not found. Install it (macOS: `brew install ffmpeg`, Linux: `sudo apt install ffmpeg`, Windows: https://ffmpeg.org) or set SCREEN_RECORDER_FFMPEG to the binary path.'
CALL_PATH=$work/bin
export SCREEN_RECORDER_FFMPEG=$work/missing-ffmpeg
expect_err audio_peaks '{"path":"/nowhere.wav","buckets":10}' "$notfound"
expect_err detect_silence '{"path":"/nowhere.wav","thresholdDb":-38,"minSilenceMs":900}' "$notfound"
expect_err generate_captions '{"videoPath":"/nowhere.mp4"}' "$notfound"
expect_err detect_sensitive_regions '{"videoPath":"/nowhere.mp4","durationMs":5}' "$notfound"

if [[ $failures -ne 0 ]]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "analysis commands: all passed"
