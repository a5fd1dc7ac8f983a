"""End-to-end exports driven through `velquin-cli session` (JSON lines)."""
import copy
import glob
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

CLI = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "fixtures", "types", "project-full.screenproj")
TMP = tempfile.mkdtemp(prefix="velquin-export-test-")
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what, flush=True)


def env():
    e = dict(os.environ)
    e.update(HOME=os.path.join(TMP, "home"), XDG_DATA_HOME=os.path.join(TMP, "data"),
             TMPDIR=os.path.join(TMP, "tmp"))
    os.makedirs(e["HOME"], exist_ok=True)
    os.makedirs(e["TMPDIR"], exist_ok=True)
    return e


def ffmpeg(*args, stdin=None):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], input=stdin, check=True)


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                          "stream=codec_type,codec_name,nb_read_frames:format=duration",
                          "-of", "json", path], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def colour(i):
    """A colour per source frame, far enough apart to survive lossy encodes."""
    lv = [0, 64, 128, 192, 255]
    return (lv[i % 5], lv[(i // 5) % 5], lv[(i // 25) % 5])


def make_colour_source(path, frames, w=160, h=120):
    raw = b"".join(bytes(colour(i)) * (w * h) for i in range(frames))
    ffmpeg("-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{w}x{h}", "-r", "30", "-i", "-",
           "-f", "lavfi", "-i", f"sine=frequency=440:duration={frames / 30}",
           "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv444p", "-c:a", "aac", "-shortest",
           path, stdin=raw)


def project(video, w, h, ms, **over):
    p = json.load(open(FIXTURE))
    p["recording"].update(videoPath=video, cursorDataPath=os.path.join(TMP, "cursor.json"), width=w,
                          height=h, fps=30, durationMs=ms, hasAudio=True, cursorReliable=True)
    p.update(trimStartMs=0, trimEndMs=ms, zoomSegments=[], cuts=[], speedSegments=[], annotations=[],
             captions=[], blurRegions=[], camera=None, showKeystrokes=False)
    p["export"].update(resolution="source", fps=30, format="mp4", encoder="software", speed="fast",
                       bitrateKbps=None, quality="high")
    p["style"].update(aspect="auto", motionBlur=False, paddingPct=0.0, shadow=0.0, frame="none",
                      cornerRadiusPct=0.0)
    p["audio"].update(music=None, micVolume=1.0, noiseReduction=False, micMuted=False)
    p["cursor"].update(enabled=False, clickSound=False, clickHighlights=False)
    p["film"]["intensity"] = 0.0
    p["cameraOperator"]["preset"] = None
    p["cameraOverlay"]["enabled"] = False
    for k, v in over.items():
        p[k] = v
    return p


def export_line(i, proj, out):
    return json.dumps({"id": i, "cmd": "export_video", "args": {"request": {"project": proj, "outputPath": out}}})


def session(lines, extra_env=None):
    e = env()
    if extra_env:
        e.update(extra_env)
    r = subprocess.run([CLI, "session"], input="\n".join(lines) + "\n", capture_output=True, text=True,
                       env=e, timeout=300)
    check(r.returncode == 0, f"session status {r.returncode}: {r.stderr}")
    return [json.loads(l) for l in r.stdout.splitlines() if l.strip()]


def events(out):
    return [o["payload"] for o in out if o.get("event") == "export://progress"]


def answers(out):
    return {o["id"]: o for o in out if "id" in o}


def output_frames(path, w, h):
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                       capture_output=True, check=True)
    size = w * h * 3
    return [r.stdout[i:i + size] for i in range(0, len(r.stdout), size)]


def pixel(frame, w, x, y):
    o = (y * w + x) * 3
    return tuple(frame[o:o + 3])


def nearest_index(px, frames):
    return min(range(frames), key=lambda i: sum((a - b) ** 2 for a, b in zip(colour(i), px)))


def top_level_atoms(path):
    data = open(path, "rb").read()
    atoms, pos = [], 0
    while pos + 8 <= len(data):
        size = int.from_bytes(data[pos:pos + 4], "big")
        atoms.append(data[pos + 4:pos + 8].decode("latin1"))
        if size == 1:
            size = int.from_bytes(data[pos + 8:pos + 16], "big")
        if size < 8:
            break
        pos += size
    return atoms


# ---------------------------------------------------------------- sources
src2 = os.path.join(TMP, "rec2.mp4")
ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=2", "-f", "lavfi", "-i",
       "sine=frequency=440:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
       src2)
colours = os.path.join(TMP, "colours.mp4")
make_colour_source(colours, 90)

# ------------------------------------------- MP4, WebM, GIF of a 2 s project
outs = {fmt: os.path.join(TMP, "out." + fmt) for fmt in ("mp4", "webm", "gif")}
lines = []
for i, fmt in enumerate(("mp4", "webm", "gif")):
    p = project(src2, 320, 240, 2000)
    p["export"]["format"] = fmt
    lines.append(export_line(i + 1, p, outs[fmt]))
# One session per export: the slot holds one export at a time.
for i, fmt in enumerate(("mp4", "webm", "gif")):
    # A cancel sent while nothing runs does not stop the next export.
    out = session(['{"id":0,"cmd":"cancel_export"}', lines[i]])
    check(answers(out).get(0, {}).get("ok", "x") is None, "cancel_export with no export answers null")
    ev = events(out)
    check(answers(out).get(i + 1, {}).get("ok", "x") is None, f"{fmt}: export_video answers null: {out[:1]}")
    phases = [e["phase"] for e in ev]
    check(phases[0] == "preparing" and phases[-2:] == ["finalizing", "done"], f"{fmt}: phases {phases}")
    check(ev[0] == {"phase": "preparing", "frame": 0, "totalFrames": 60, "message": None}, f"{fmt}: {ev[0]}")
    rendering = [e["frame"] for e in ev if e["phase"] == "rendering"]
    check(rendering and rendering[-1] == 60 and rendering == sorted(rendering), f"{fmt}: rendering {rendering}")
    check(ev[-1] == {"phase": "done", "frame": 60, "totalFrames": 60, "message": None}, f"{fmt}: {ev[-1]}")
    info = probe(outs[fmt])
    streams = {s["codec_type"]: s for s in info["streams"]}
    if fmt == "mp4":
        check(streams["video"]["codec_name"] == "h264", f"mp4 video {streams}")
        check(streams["video"]["nb_read_frames"] == "60", f"mp4 frames {streams['video']}")
        check(abs(float(info["format"]["duration"]) - 2.0) < 0.05, f"mp4 duration {info['format']}")
        check(streams.get("audio", {}).get("codec_name") == "aac", f"mp4 audio {streams}")
        atoms = top_level_atoms(outs[fmt])
        check("moov" in atoms and atoms.index("moov") < atoms.index("mdat"), f"mp4 atoms {atoms}")
    elif fmt == "webm":
        check(streams["video"]["codec_name"] == "vp9", f"webm video {streams}")
        check(streams.get("audio", {}).get("codec_name") == "opus", f"webm audio {streams}")
    else:
        check(streams["video"]["codec_name"] == "gif", f"gif video {streams}")
        check("audio" not in streams, f"gif has no audio {streams}")

# ---------------- speed 2x and a cut on a colour-per-frame source, camera bubble
cam = os.path.join(TMP, "camera.mp4")
ffmpeg("-f", "lavfi", "-i", "color=c=0xff00ff:size=64x48:rate=30:duration=3", "-c:v", "libx264", "-qp", "0",
       "-pix_fmt", "yuv444p", cam)
p = project(colours, 160, 120, 3000,
            speedSegments=[{"id": "s", "startMs": 0, "endMs": 1000, "factor": 2.0, "rampInMs": 0, "rampOutMs": 0}],
            cuts=[{"id": "c", "startMs": 1500, "endMs": 2000}],
            camera={"path": cam, "offsetMs": 1200, "durationMs": 3000})
p["cameraOverlay"].update(enabled=True, corner="topLeft", sizePct=30.0, shape="circle", mirror=False)
timed = os.path.join(TMP, "timed.mp4")
out = session([export_line(1, p, timed)])
check(events(out)[-1]["phase"] == "done", f"timed export: {events(out)[-1:]}")
frames = output_frames(timed, 160, 120)
check(len(frames) == 60, f"timed export has {len(frames)} frames")
shown = [nearest_index(pixel(f, 160, 120, 90), 90) for f in frames]
expected = list(range(0, 30, 2)) + list(range(30, 45)) + list(range(60, 90))
check(shown == expected, f"source frames shown {shown}, expected {expected}")
# The bubble (top left, 30 % of 120 px, 3 px from the edges) shows the clip
# from source time 1200 ms on: output frames 0..14 play source 0..933 ms at
# speed 2, frames 15..20 source 1000..1166, frame 21 on source 1200 ms.
centre = (3 + 18, 3 + 18)
magenta = [pixel(f, 160, *centre) for f in frames]
with_camera = [r > 200 and g < 60 and b > 200 for r, g, b in magenta]
check(with_camera == [False] * 21 + [True] * 39, f"camera bubble from frame 21: {with_camera}")

# ------------------------------------------------------ cancel after rendering
long_src = os.path.join(TMP, "long.mp4")
ffmpeg("-f", "lavfi", "-i", "testsrc=size=640x360:rate=30:duration=20", "-f", "lavfi", "-i",
       "sine=frequency=440:duration=20", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
       "-c:a", "aac", "-shortest", long_src)
json.dump({"samples": [{"tMs": t, "x": 0.5, "y": 0.5} for t in range(0, 20000, 100)],
           "clicks": [{"tMs": t, "x": 0.5, "y": 0.5, "button": "left", "endTMs": None, "endX": None, "endY": None}
                      for t in range(500, 20000, 1000)]},
          open(os.path.join(TMP, "cursor.json"), "w"))
p = project(long_src, 640, 360, 20000)
p["cursor"].update(clickSound=True, enabled=True)
p["export"].update(speed="quality")
cancelled = os.path.join(TMP, "cancelled.mp4")
e = env()
proc = subprocess.Popen([CLI, "session"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=e)
proc.stdin.write(export_line(1, p, cancelled) + "\n")
proc.stdin.flush()
seen = []
for line in proc.stdout:
    o = json.loads(line)
    seen.append(o)
    if o.get("event") and o["payload"]["phase"] == "rendering":
        # The click track exists while the export runs.
        check(glob.glob(os.path.join(e["TMPDIR"], "velquin-export-*", "screenrec-clicks-*.wav")),
              "click track written in a private folder")
        proc.stdin.write(json.dumps({"id": 2, "cmd": "export_video", "args": json.loads(export_line(9, p, cancelled))["args"]}) + "\n")
        proc.stdin.write('{"id":3,"cmd":"cancel_export"}\n')
        proc.stdin.close()
        break
for line in proc.stdout:
    seen.append(json.loads(line))
check(proc.wait(timeout=60) == 0, "cancel session status")
ev = events(seen)
check(ev[-1] == {"phase": "cancelled", "frame": 0, "totalFrames": 0, "message": None}, f"cancel ends {ev[-1:]}")
check(ev[-2]["phase"] == "finalizing" and ev[-2]["frame"] < 600, f"finalizing before cancelled {ev[-2:]}")
check(answers(seen).get(2, {}).get("error") == "an export is already running", f"second export {answers(seen)}")
check(answers(seen).get(3, {}).get("ok", "x") is None, "cancel_export answers null")
check(not os.path.exists(cancelled), "cancelled output removed")
check(not glob.glob(os.path.join(e["TMPDIR"], "*")), f"temporary files left: {os.listdir(e['TMPDIR'])}")

# ------------------------------------------------------ an export killed midway
# The file is written under a hidden finishing name beside the destination and
# takes the chosen name only when complete: a killed program leaves no short
# file under that name (and the file that stood there stays). The next start
# removes the killed export's work folder, the next export of that name its
# finishing file.
killed = os.path.join(TMP, "killed.mp4")
open(killed, "wb").write(b"precious")
e = env()
proc = subprocess.Popen([CLI, "session"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=e)
proc.stdin.write(export_line(1, p, killed) + "\n")
proc.stdin.flush()
finishing = os.path.join(TMP, f".killed.part-{proc.pid}.mp4")
for line in proc.stdout:
    o = json.loads(line)
    if o.get("event") and o["payload"]["phase"] == "rendering":
        # ffmpeg makes the file once its first frame is in.
        for _ in range(300):
            if os.path.exists(finishing):
                break
            time.sleep(0.1)
        check(os.path.exists(finishing), f"written under {finishing}: {sorted(os.listdir(TMP))}")
        check(open(killed, "rb").read() == b"precious", "the destination is untouched while the export runs")
        break
proc.kill()
proc.wait()
check(open(killed, "rb").read() == b"precious", "a killed export leaves the destination as it was")
work = glob.glob(os.path.join(e["TMPDIR"], f"velquin-export-{proc.pid}-*"))
check(work, "the killed export left its work folder")
# A folder of a process that still runs is not touched.
alive = os.path.join(e["TMPDIR"], f"velquin-export-{os.getpid()}-keepme")
os.makedirs(alive)
session(['{"id":1,"cmd":"get_settings"}'])
check(not glob.glob(os.path.join(e["TMPDIR"], f"velquin-export-{proc.pid}-*")),
      f"the next start removes the killed export's work folder: {os.listdir(e['TMPDIR'])}")
check(os.path.isdir(alive), "a running process's work folder stays")
os.rmdir(alive)
short = project(src2, 320, 240, 2000)
out = session([export_line(1, short, killed)])
check(events(out)[-1]["phase"] == "done", f"export over the killed one ends {events(out)[-1:]}")
check(probe(killed)["streams"], "the destination is the finished export")
check(not glob.glob(os.path.join(TMP, ".killed.part-*")), f"finishing files left: {sorted(os.listdir(TMP))}")

# ------------------------------------------- cursor data that is no regular file
# A FIFO or a device as the cursor data: the export reads nothing from it,
# goes on without cursor data and ends, and the next export starts.
fifo = os.path.join(TMP, "cursor.fifo")
os.mkfifo(fifo)
for i, bad in enumerate((fifo, "/dev/zero")):
    p = project(src2, 320, 240, 2000)
    p["recording"]["cursorDataPath"] = bad
    p["cursor"].update(enabled=True)
    proc = subprocess.Popen([CLI, "session"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env())
    # A stuck export never ends its event stream: the session is ended after
    # a generous bound, so that the fault fails the check instead of hanging.
    watchdog = threading.Timer(120, proc.kill)
    watchdog.start()
    seen = []

    def run_export(n, out_path):
        # The slot frees just after the last event of the export before: a
        # refusal for that reason is tried again a few times.
        for _ in range(50):
            proc.stdin.write(export_line(n, p, out_path) + "\n")
            proc.stdin.flush()
            for line in proc.stdout:
                o = json.loads(line)
                seen.append(o)
                if o.get("id") == n and o.get("error") == "an export is already running":
                    break
                if o.get("id") == n and "error" in o:
                    return "refused: " + o["error"]
                if o.get("event") and o["payload"]["phase"] in ("done", "error", "cancelled"):
                    return o["payload"]["phase"]
            else:
                return "stuck"
            time.sleep(0.1)
        return "refused: an export is already running"

    first = run_export(1, os.path.join(TMP, f"nocursor{i}.mp4"))
    check(first == "done", f"export with cursor data {bad} ends {first}: {events(seen)}")
    if first != "stuck":
        second = run_export(2, os.path.join(TMP, f"nocursor{i}b.mp4"))
        check(second == "done", f"the next export after cursor data {bad} ends {second}")
        proc.stdin.close()
    watchdog.cancel()
    proc.kill()
    proc.wait()

# ------------------------------------------------------------------ errors
keep = os.path.join(TMP, "keep.mp4")
open(keep, "wb").write(b"precious")
missing = project(os.path.join(TMP, "nowhere.mp4"), 320, 240, 2000)
same = project(src2, 320, 240, 2000)
cut_all = project(src2, 320, 240, 2000, cuts=[{"id": "c", "startMs": 0, "endMs": 2000}])
bad_dir = os.path.join(TMP, "no-such-folder", "x.mp4")
cases = [
    (missing, keep, "recording file not found: " + os.path.join(TMP, "nowhere.mp4"), False),
    (same, src2, "the output file is the recording itself: " + src2, False),
    (cut_all, keep, "nothing to export: the edit removes the entire recording", False),
    (project(src2, 320, 240, 2000), bad_dir, "finishing encode: ", True),
    # A hand-edited project: the frame buffers would be sized from these.
    (project(src2, 200000, 200000, 2000), keep,
     "the recording's size in the project is out of range: 200000×200000 (each side must be 2 to 16384 pixels)", False),
]
for proj, out_path, message, prefix in cases:
    before = open(out_path, "rb").read() if os.path.exists(out_path) else None
    ev = events(session([export_line(1, proj, out_path)]))
    last = ev[-1]
    check(last["phase"] == "error" and last["frame"] == 0 and last["totalFrames"] == 0, f"{message}: {ev}")
    got = last.get("message") or ""
    check(got.startswith(message) if prefix else got == message, f"error message {got!r}, expected {message!r}")
    if not prefix:
        check(len(ev) == 1, f"{message}: one event only, got {ev}")
    if before is not None:
        check(open(out_path, "rb").read() == before, f"{out_path} untouched")
check(not os.path.exists(bad_dir), "no output in a missing folder")
check(os.path.getsize(src2) > 1000, "recording intact")

# ffmpeg missing: the slot is released and a later export starts.
out = session([export_line(1, project(src2, 320, 240, 2000), os.path.join(TMP, "n.mp4"))],
              {"PATH": "/nonexistent", "SCREEN_RECORDER_FFMPEG": ""})
check(answers(out)[1].get("error", "").startswith("ffmpeg not found."), f"no ffmpeg: {out}")

if failures:
    print(f"{len(failures)} failure(s)")
    sys.exit(1)
subprocess.run(["rm", "-rf", TMP])
print("ok")
