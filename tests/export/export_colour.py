"""The export's pictures against ffmpeg's own.

The export passes 4:2:0 frames through its pipes. For a project that shows
the recording unchanged, a recording stored as plain 4:2:0 reaches the
encoder as its decoder gave it: the export's frames are, frame for frame,
those of ffmpeg's decoder piped into ffmpeg's encoder with the export's
codec arguments. A recording in other colours comes as RGBA; its reference
is what ffmpeg makes of the same frames with RGBA on both pipes (the
decoder converting to RGBA, the encoder from it), and the two must agree to
within the encoder's own noise."""
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
CLI = sys.argv[1]
TMP = tempfile.mkdtemp(prefix="velquin-colour-test-")
FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "types",
                       "project-full.screenproj")
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what, flush=True)


def ffmpeg(*args, **kw):
    return subprocess.run(["ffmpeg", "-hide_banner", "-v", "error", "-y", *args], check=True, **kw)


def project(video, w, h, fmt):
    p = json.load(open(FIXTURE))
    p["recording"].update(videoPath=video, cursorDataPath=os.path.join(TMP, "none.json"), width=w, height=h,
                          fps=30, durationMs=1000, hasAudio=False, cursorReliable=False)
    p.update(trimStartMs=0, trimEndMs=1000, zoomSegments=[], cuts=[], speedSegments=[], annotations=[],
             captions=[], blurRegions=[], camera=None, showKeystrokes=False)
    p["export"].update(resolution="source", fps=30, format=fmt, encoder="software", speed="fast",
                       bitrateKbps=None, quality="high")
    p["style"].update(aspect="auto", motionBlur=False, paddingPct=0.0, shadow=0.0, frame="none",
                      cornerRadiusPct=0.0)
    p["audio"].update(music=None, micVolume=1.0, noiseReduction=False, micMuted=True)
    p["cursor"].update(enabled=False, clickSound=False, clickHighlights=False)
    p["film"]["intensity"] = 0.0
    p["cameraOperator"]["preset"] = None
    p["cameraOverlay"]["enabled"] = False
    return p


def export(proj, out):
    e = dict(os.environ, HOME=os.path.join(TMP, "home"), TMPDIR=TMP)
    os.makedirs(e["HOME"], exist_ok=True)
    line = json.dumps({"id": 1, "cmd": "export_video", "args": {"request": {"project": proj, "outputPath": out}}})
    r = subprocess.run([CLI, "session"], input=line + "\n", capture_output=True, text=True, env=e, timeout=300)
    events = [o["payload"] for o in map(json.loads, r.stdout.splitlines()) if o.get("event") == "export://progress"]
    check(events and events[-1]["phase"] == "done", f"export of {out} ended {events[-1:]}")


# The codec arguments the export passes for a software MP4 ("fast", "high") and a WebM ("high").
CODEC = {"mp4": ["-c:v", "libx264", "-preset", "veryfast", "-crf", "17", "-pix_fmt", "yuv420p"],
         "webm": ["-c:v", "libvpx-vp9", "-row-mt", "1", "-cpu-used", "4", "-crf", "28", "-b:v", "0",
                  "-pix_fmt", "yuv420p"]}


def x264_threads():
    """The thread count the export gives x264: one processor left over."""
    n = len(os.sched_getaffinity(0))
    return ["-threads", str(n - 1)] if n >= 4 else []


def reference(src, w, h, fmt, out, pix_fmt):
    """The recording through ffmpeg with `pix_fmt` on both pipes."""
    frames = subprocess.run(["ffmpeg", "-hide_banner", "-v", "error", "-i", src, "-t", "1000ms", "-vf", "fps=30",
                             "-f", "rawvideo", "-pix_fmt", pix_fmt, "-an", "-"], capture_output=True,
                            check=True).stdout
    codec = CODEC[fmt]
    if fmt == "mp4":
        codec = codec[:4] + x264_threads() + codec[4:]
    ffmpeg("-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", f"{w}x{h}", "-r", "30", "-i", "-",
           "-vf", "crop=trunc(iw/2)*2:trunc(ih/2)*2", *codec, out, input=frames)


def frame_hashes(path):
    """The MD5 of every decoded frame of a file."""
    r = subprocess.run(["ffmpeg", "-hide_banner", "-v", "error", "-i", path, "-map", "0:v:0", "-f", "framemd5",
                        "-"], capture_output=True, text=True, check=True)
    return [line.split(",")[-1].strip() for line in r.stdout.splitlines() if line and not line.startswith("#")]


def psnr(a, b):
    r = subprocess.run(["ffmpeg", "-hide_banner", "-i", a, "-i", b, "-lavfi", "psnr", "-f", "null", "-"],
                       capture_output=True, text=True)
    m = re.search(r"PSNR .* average:(\S+)", r.stderr)
    return float("inf") if m and m.group(1) == "inf" else (float(m.group(1)) if m else 0.0)


def colour_tags(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=pix_fmt,width,height,color_range,color_space,color_primaries,color_transfer",
                        "-of", "json", path], capture_output=True, text=True, check=True)
    return json.loads(r.stdout)["streams"][0]


# Sources: a busy pattern, flat desktop-like colours (saturated and extreme
# ones too), both plain 4:2:0, and one tagged BT.709 (its frames keep coming
# as RGBA).
SOURCES = {
    "pattern": ("testsrc2=size=320x240:rate=30:duration=1", []),
    "desktop": ("color=c=0x3a4a5c:size=320x240:rate=30:duration=1,"
                "drawbox=x=40:y=30:w=200:h=150:color=0xf2f2f2:t=fill,"
                "drawbox=x=60:y=60:w=40:h=40:color=0xff0000:t=fill,"
                "drawbox=x=120:y=60:w=40:h=40:color=0x00ff00:t=fill,"
                "drawbox=x=180:y=60:w=40:h=40:color=0x0000ff:t=fill,"
                "drawbox=x=60:y=120:w=40:h=40:color=0x000000:t=fill,"
                "drawbox=x=120:y=120:w=40:h=40:color=0xffffff:t=fill,"
                "drawbox=x='50+mod(t*240\\,200)':y=190:w=30:h=30:color=0xd04040:t=fill", []),
    "bt709": ("smptehdbars=size=320x240:rate=30:duration=1",
              ["-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"]),
}

for name, (graph, tags) in SOURCES.items():
    src = os.path.join(TMP, name + "-src.mp4")
    ffmpeg("-f", "lavfi", "-i", graph, "-c:v", "libx264", "-crf", "12", "-pix_fmt", "yuv420p", *tags, src)
    for fmt in ("mp4", "webm"):
        out = os.path.join(TMP, f"{name}.{fmt}")
        ref = os.path.join(TMP, f"{name}-ref.{fmt}")
        export(project(src, 320, 240, fmt), out)
        plain_420 = not tags
        reference(src, 320, 240, fmt, ref, "yuv420p" if plain_420 else "rgba")
        if not os.path.exists(out):
            continue
        if plain_420:
            ours, theirs = frame_hashes(out), frame_hashes(ref)
            same = sum(a == b for a, b in zip(ours, theirs))
            print(f"{name} {fmt}: {same} of {len(theirs)} frames as ffmpeg's 4:2:0 pipes give them", flush=True)
            check(len(ours) == len(theirs) == 30 and same == 30,
                  f"{name} {fmt}: {same} of {len(ours)} frames equal ffmpeg's 4:2:0 pipes' {len(theirs)}")
        else:
            value = psnr(out, ref)
            print(f"{name} {fmt}: PSNR {value:.2f} dB against ffmpeg's conversions", flush=True)
            check(value >= 45.0, f"{name} {fmt}: PSNR {value:.2f} dB < 45")
        check(colour_tags(out) == colour_tags(ref),
              f"{name} {fmt}: stream tags {colour_tags(out)} differ from {colour_tags(ref)}")

# A GIF of a plain project gets the recording's 4:2:0 frames, which ffmpeg
# converts for its palette filters as it converts any 4:2:0 input; one of a
# recording in other colours gets them as RGBA from ffmpeg's decoder. Either
# way the GIF is the same file as ffmpeg's from RGBA frames.
for name in ("desktop", "bt709"):
    src = os.path.join(TMP, name + "-src.mp4")
    gif, gif_ref = os.path.join(TMP, name + ".gif"), os.path.join(TMP, name + "-ref.gif")
    export(project(src, 320, 240, "gif"), gif)
    rgba = subprocess.run(["ffmpeg", "-hide_banner", "-v", "error", "-i", src, "-t", "1000ms", "-vf", "fps=30",
                           "-f", "rawvideo", "-pix_fmt", "rgba", "-an", "-"], capture_output=True, check=True).stdout
    ffmpeg("-f", "rawvideo", "-pix_fmt", "rgba", "-s", "320x240", "-r", "30", "-i", "-", "-filter_complex",
           "[0:v]crop=trunc(iw/2)*2:trunc(ih/2)*2,split[a][b];[a]palettegen=stats_mode=diff[p];"
           "[b][p]paletteuse=dither=bayer:bayer_scale=4", gif_ref, input=rgba)
    if os.path.exists(gif):
        check(open(gif, "rb").read() == open(gif_ref, "rb").read(), f"the {name} GIF differs from ffmpeg's own")

if failures:
    print(f"{len(failures)} failure(s)")
    sys.exit(1)
print("ok")
