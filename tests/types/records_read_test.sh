#!/usr/bin/env bash
# The project records through `velquin-cli read`, as a script outside the
# program would use it: written forms on standard output, reading errors on
# standard error with exit status 1.
set -u
cli="$1"
failures=0

# expect_out RECORD INPUT EXPECTED [OPTIONS...]
expect_out() {
    local record="$1" input="$2" expected="$3"
    shift 3
    local out status
    out=$(printf '%s' "$input" | "$cli" read "$record" "$@" 2>&1)
    status=$?
    if [[ $status -ne 0 || "$out" != "$expected" ]]; then
        printf 'FAIL read %s %s\n  input:    %s\n  expected: %s\n  got (%d): %s\n' \
            "$record" "$*" "$input" "$expected" "$status" "$out"
        failures=$((failures + 1))
    fi
}

# expect_err RECORD INPUT ERROR [OPTIONS...]
expect_err() {
    local record="$1" input="$2" expected="$3"
    shift 3
    local out err status
    err=$(printf '%s' "$input" | "$cli" read "$record" "$@" 2>&1 >/dev/null)
    status=$?
    out=$(printf '%s' "$input" | "$cli" read "$record" "$@" 2>/dev/null)
    if [[ $status -ne 1 || "$err" != "$expected" || -n "$out" ]]; then
        printf 'FAIL read %s %s\n  input:    %s\n  expected error: %s\n  got (%d): %s / stdout: %s\n' \
            "$record" "$*" "$input" "$expected" "$status" "$err" "$out"
        failures=$((failures + 1))
    fi
}

recording='{"videoPath":"/r/recording.mp4","cursorDataPath":"/r/cursor.json","width":1920,"height":1080,"fps":30,"durationMs":5000,"hasAudio":true,"cursorReliable":true}'
recording_out='{"videoPath":"/r/recording.mp4","cursorDataPath":"/r/cursor.json","width":1920,"height":1080,"fps":30,"durationMs":5000,"hasAudio":true,"cursorReliable":true,"cursorCaptured":true}'
style='{"background":{"color":"#fff","kind":"solid"},"paddingPct":8,"cornerRadiusPct":2}'
project() {  # the eight required keys, the background given as $1
    printf '{"version":2,"name":"demo","recording":%s,"trimStartMs":0,"trimEndMs":5000,"zoomSegments":[],"style":{"background":%s,"paddingPct":8,"cornerRadiusPct":2},"export":{"resolution":"1080p","fps":30}}' \
        "$recording" "$1"
}

# A project of its eight required keys comes back with all 21, defaults filled in.
expect_out Project "$(project '{"color":"#fff","kind":"solid"}')" \
    '{"version":2,"name":"demo","recording":'"$recording_out"',"trimStartMs":0,"trimEndMs":5000,"zoomSegments":[],"style":{"background":{"kind":"solid","color":"#fff"},"paddingPct":8.0,"cornerRadiusPct":2.0,"shadow":35.0,"frame":"none","aspect":"auto","backgroundBlur":0.0,"motionBlur":false,"autoReframe":false},"export":{"resolution":"1080p","fps":30,"format":"mp4","quality":"medium","bitrateKbps":null,"encoder":"auto","speed":"balanced"},"cuts":[],"speedSegments":[],"cursor":{"enabled":false,"size":1.0,"smoothing":0.5,"clickHighlights":true,"clickScale":true,"hideIdle":false,"clickSound":false,"theme":"arrow"},"audio":{"micVolume":1.0,"micMuted":false,"noiseReduction":false,"music":null},"annotations":[],"captions":[],"captionMode":"classic","blurRegions":[],"camera":null,"cameraOverlay":{"enabled":true,"corner":"bottomRight","sizePct":22.0,"shape":"circle","mirror":true},"showKeystrokes":false,"film":{"preset":"classic","intensity":0.0},"cameraOperator":{"preset":null,"intensity":0.0}}'

# The pretty form: two-space indentation, no final newline.
pretty=$(project '{"kind":"ambient"}' | "$cli" read Project --pretty; printf x)
keys=$(printf '%s' "${pretty%x}" | grep -c '^  "')
if [[ "$keys" -ne 21 || "${pretty%x}" != *$'\n}' || "$pretty" != *'"background": {'$'\n''      "kind": "ambient",'$'\n''      "intensity": 65.0'$'\n''    },'* ]]; then
    printf 'FAIL pretty project: %d top-level keys\n%s\n' "$keys" "$pretty"
    failures=$((failures + 1))
fi

# The background: "kind" first when written; its own error texts.
expect_out BackgroundStyle '{"color":"#fff","kind":"solid"}' '{"kind":"solid","color":"#fff"}'
expect_err BackgroundStyle '{"color":"#fff","kind":1}' 'invalid type: integer `1`, expected variant identifier'
expect_err BackgroundStyle '{"color":"#fff","kind":"Solid"}' 'unknown variant `Solid`, expected one of `solid`, `gradient`, `image`, `ambient`'
expect_err Project "$(project null)" 'invalid type: null, expected internally tagged enum BackgroundStyle'
expect_err StyleSettings '{"background":"#fff","paddingPct":8,"cornerRadiusPct":2}' 'invalid type: string "#fff", expected internally tagged enum BackgroundStyle'

# Zoom segments and enumerations.
seg='"id":"z","startMs":0,"endMs":4000,"zoom":2,"cx":0.5,"cy":0.5,"transitionMs":300'
seg_out='"id":"z","startMs":0,"endMs":4000,"zoom":2.0,"cx":0.5,"cy":0.5,"transitionMs":300'
expect_out ZoomSegment "{$seg}" "{$seg_out"',"mode":"fixed","keyframes":[],"visualStyle":"standard","cinematic":null}'
expect_err ZoomSegment "{$seg,\"keyframes\":null}" 'invalid type: null, expected a sequence'
expect_out ZoomMode '{"follow":null}' '"follow"'
expect_out ZoomSegment "{$seg,\"mode\":{\"follow\":null}}" "{$seg_out"',"mode":"follow","keyframes":[],"visualStyle":"standard","cinematic":null}'
expect_err ZoomMode '{}' 'invalid value: map, expected map with a single key'

# Film and camera operator: catch-all presets.
expect_out FilmEmulation '{"preset":"NOIR","intensity":50}' '{"preset":"classic","intensity":50.0}'
expect_out CameraOperator '{"intensity":50}' '{"preset":null,"intensity":50.0}'
expect_err CameraOperator '[]' 'invalid length 1, expected struct CameraOperator with 2 elements'

# Export settings: members are taken in the byte order of their keys.
expect_err ExportSettings '{"fps":"x","resolution":"8k"}' 'invalid type: string "x", expected u32'
expect_err ExportSettings '{"resolution":"8k","fps":"x"}' 'invalid type: string "x", expected u32'

# The camera clip's signed offset.
expect_out CameraRecording '{"path":"/r/camera.webm","offsetMs":-1500,"durationMs":9000}' '{"path":"/r/camera.webm","offsetMs":-1500,"durationMs":9000}'
expect_err CameraRecording '{"path":"/r/camera.webm","offsetMs":9223372036854775808,"durationMs":9000}' 'invalid value: integer `9223372036854775808`, expected i64'

# Audio: music may be absent from an object but not from the array form.
expect_out AudioSettings '[1.0,false,false,null]' '{"micVolume":1.0,"micMuted":false,"noiseReduction":false,"music":null}'
expect_err AudioSettings '[1.0,false,false]' 'invalid length 3, expected struct AudioSettings with 4 elements'

# Command records.
expect_out FfmpegStatus '{"available":false}' '{"available":false,"path":null,"version":null}'
expect_out StartRecordingOptions '{"targetId":1,"targetKind":"display","fps":30,"captureMicrophone":false}' \
    '{"targetId":1,"targetKind":"display","fps":30,"captureMicrophone":false,"captureSystemAudio":false,"region":null,"quality":"medium","captureCursor":true}'
expect_err StartRecordingOptions '{"targetId":1,"targetKind":"screen"}' 'unknown variant `screen`, expected `display` or `window`'

# An export request with its project.
expect_err ExportRequest "{\"project\":$(project '["solid","#000"]')}" 'missing field `outputPath`'

# The stream path gives the same records, errors with a position.
expect_out FilmEmulation '{"preset":"NOIR","intensity":50}' '{"preset":"classic","intensity":50.0}' --stream
expect_err BackgroundStyle '{"kind":1}' 'invalid type: integer `1`, expected variant identifier at line 1 column 9' --stream

# Every record and enumeration name is known.
names=$("$cli" records)
for name in ZoomSegment ZoomKeyframe CinematicZoom ZoomMode ZoomVisualStyle CinematicDirection \
    CutRange SpeedSegment Annotation AnnotationKind Caption CaptionWord CaptionMode BlurRegion \
    CameraRecording StyleSettings BackgroundStyle FrameStyle AspectPreset ExportSettings \
    ResolutionPreset ExportFormat ExportQuality ExportEncoder ExportSpeed CursorStyle CursorTheme \
    AudioSettings MusicTrack CameraOverlay CameraCorner CameraShape FilmEmulation CameraOperator \
    FilmPreset OperatorPreset Project ExportRequest StartRecordingOptions RegionRect \
    CaptureTargetKind CaptureTarget RecordingAsset BackgroundPreset FfmpegStatus; do
    if ! grep -qx "$name" <<<"$names"; then
        echo "FAIL records does not list $name"
        failures=$((failures + 1))
    fi
done

if [[ $failures -ne 0 ]]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
