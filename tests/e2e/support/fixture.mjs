// A synthetic recording folder made at test time (no media is checked in):
// "recording.mp4" (H.264 + AAC, made by ffmpeg from frames drawn here),
// "cursor.json" and the `RecordingMeta` that a finished recording reports,
// plus a complete project for it.
//
// Every video frame carries its own frame number as a band of large binary
// cells across the top of the picture: BITS cells side by side, each a
// BITS-th of the width; the upper half of the band holds the bits (white 1,
// black 0), the lower half their complements, so a blended or smeared
// picture reads as "no number" instead of a wrong one. Below the band the
// picture is a grid of flat tiles, each with a colour of its own that tells
// where in the source it comes from (zoom probes look at those colours).
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

export const WIDTH = 1280;
export const HEIGHT = 720;
export const FPS = 30;
export const BITS = 10;
/** Height of the number band, as a fraction of the frame height. */
export const BAND = 0.14;
export const GRID_COLS = 8;
export const GRID_ROWS = 6;

/** The colour of grid tile (col, row): neighbours differ by at least 30 in a channel. */
export function tileColor(col, row) {
  return [40 + 30 * col, 30 + 40 * row, 230 - 15 * col - 10 * row];
}

/** The colour the source shows at (fx, fy) in fractions of the frame (below the band). */
export function sourceColorAt(fx, fy) {
  const col = Math.min(GRID_COLS - 1, Math.floor(fx * GRID_COLS));
  const row = Math.min(GRID_ROWS - 1, Math.floor(fy * GRID_ROWS));
  return tileColor(col, row);
}

/** The first frame shown at source time `ms` (frame n covers [n, n + 1) frame durations). */
export const frameAt = (ms) => Math.floor((ms * FPS) / 1000 + 1e-6);

function drawBase() {
  const buf = Buffer.alloc(WIDTH * HEIGHT * 3);
  const tileW = WIDTH / GRID_COLS;
  const tileH = HEIGHT / GRID_ROWS;
  for (let y = 0; y < HEIGHT; y++) {
    for (let x = 0; x < WIDTH; x++) {
      const col = Math.floor(x / tileW);
      const row = Math.floor(y / tileH);
      // Thin dark lines between the tiles make zoom and placement visible to a person.
      const line = x % tileW < 2 || y % tileH < 2;
      const [r, g, b] = line ? [20, 20, 24] : tileColor(col, row);
      const i = (y * WIDTH + x) * 3;
      buf[i] = r;
      buf[i + 1] = g;
      buf[i + 2] = b;
    }
  }
  return buf;
}

function drawNumber(buf, n) {
  const cellW = WIDTH / BITS;
  const bandH = Math.round(HEIGHT * BAND);
  const half = bandH / 2;
  for (let y = 0; y < bandH; y++) {
    for (let x = 0; x < WIDTH; x++) {
      const bit = (n >> Math.floor(x / cellW)) & 1;
      const v = (y < half ? bit : 1 - bit) ? 255 : 0;
      const i = (y * WIDTH + x) * 3;
      buf[i] = v;
      buf[i + 1] = v;
      buf[i + 2] = v;
    }
  }
}

/**
 * Reads the frame number from the band as `read(fx, fy)` sees it (a function
 * giving [r, g, b] at fractions of the source frame). Null when a cell and its
 * complement do not clearly disagree. Self-contained: the tests send it into
 * the page as text.
 */
export function decodeFrameNumber(read, bits, band) {
  let n = 0;
  for (let k = 0; k < bits; k++) {
    const fx = (k + 0.5) / bits;
    const top = read(fx, band * 0.25);
    const bottom = read(fx, band * 0.75);
    const a = (top[0] + top[1] + top[2]) / 3;
    const b = (bottom[0] + bottom[1] + bottom[2]) / 3;
    if (Math.abs(a - b) < 100) return null;
    if (a > b) n |= 1 << k;
  }
  return n;
}

/**
 * Writes recording.mp4 (`durationMs` long, with a 440 Hz AAC track) and
 * cursor.json into `folder`; returns the `RecordingMeta`.
 */
export async function makeRecording(folder, { durationMs = 6000 } = {}) {
  fs.mkdirSync(folder, { recursive: true });
  const videoPath = path.join(folder, "recording.mp4");
  const cursorDataPath = path.join(folder, "cursor.json");
  const frames = Math.round((durationMs * FPS) / 1000);
  const ff = spawn(
    "ffmpeg",
    [
      "-v", "error", "-y",
      "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", `${WIDTH}x${HEIGHT}`, "-r", String(FPS), "-i", "-",
      "-f", "lavfi", "-i", `sine=frequency=440:sample_rate=48000:duration=${durationMs / 1000}`,
      "-map", "0:v", "-map", "1:a",
      // Tagged BT.709 so that every decoder turns the pixels back into the same colours.
      "-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p",
      "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv",
      "-c:v", "libx264", "-preset", "ultrafast", "-crf", "16", "-g", String(FPS),
      "-c:a", "aac", "-b:a", "96k",
      "-movflags", "+faststart", videoPath,
    ],
    { stdio: ["pipe", "ignore", "pipe"] },
  );
  let stderr = "";
  ff.stderr.on("data", (d) => (stderr += d));
  const done = new Promise((resolve, reject) => {
    ff.on("error", reject);
    ff.on("close", (code) => (code === 0 ? resolve() : reject(new Error(`ffmpeg failed (${code}): ${stderr}`))));
  });
  const base = drawBase();
  for (let n = 0; n < frames; n++) {
    const frame = Buffer.from(base);
    drawNumber(frame, n);
    if (!ff.stdin.write(frame)) await new Promise((r) => ff.stdin.once("drain", r));
  }
  ff.stdin.end();
  await done;

  // The cursor circles the middle of the screen; two clicks, a few keys.
  const samples = [];
  for (let t = 0; t <= durationMs; t += 16) {
    const a = (t / 2000) * Math.PI;
    samples.push({ tMs: t, x: 0.5 + 0.2 * Math.cos(a), y: 0.55 + 0.2 * Math.sin(a) });
  }
  const click = (tMs, x, y) => ({ tMs, x, y, button: "left", isDrag: false, endTMs: null, endX: null, endY: null });
  const key = (tMs, k) => ({ tMs, key: k, shift: false, ctrl: false, alt: false, meta: false });
  const cursor = {
    samples,
    clicks: [click(1000, 0.6, 0.5), click(2600, 0.35, 0.7)],
    keys: [key(3000, "h"), key(3150, "i")],
    scrolls: [],
    windows: [],
  };
  fs.writeFileSync(cursorDataPath, JSON.stringify(cursor));
  return {
    videoPath,
    cursorDataPath,
    width: WIDTH,
    height: HEIGHT,
    fps: FPS,
    durationMs,
    hasAudio: true,
    cursorReliable: true,
    cursorCaptured: false,
  };
}

/** Frame `n` of a video as a PNG file (what the export decodes for that frame). */
export function extractFrame(videoPath, n, out) {
  execFileSync("ffmpeg", ["-v", "error", "-y", "-i", videoPath, "-vf", `select=eq(n\\,${n})`, "-vframes", "1", out]);
  return out;
}

/**
 * A complete project for `recording`: a plain card filling the whole frame
 * (no padding, corners or shadow, so the band maps straight onto the
 * canvas), nothing else on, unless `change` says otherwise. `change`
 * receives the project and returns the one to use.
 */
export function makeProject(recording, change = (p) => p) {
  const project = {
    version: 2,
    name: "Frame-numbered fixture",
    recording,
    trimStartMs: 0,
    trimEndMs: recording.durationMs,
    zoomSegments: [],
    style: {
      background: { kind: "solid", color: "#202030" },
      paddingPct: 0,
      cornerRadiusPct: 0,
      shadow: 0,
      frame: "none",
      aspect: "auto",
      backgroundBlur: 0,
      motionBlur: false,
      autoReframe: false,
    },
    export: {
      resolution: "720p",
      fps: recording.fps,
      format: "mp4",
      quality: "medium",
      bitrateKbps: null,
      encoder: "auto",
      speed: "balanced",
    },
    cuts: [],
    speedSegments: [],
    cursor: {
      enabled: false,
      size: 1,
      smoothing: 0.5,
      clickHighlights: false,
      clickScale: true,
      hideIdle: false,
      clickSound: false,
      theme: "arrow",
    },
    audio: { micVolume: 1, micMuted: false, noiseReduction: false, music: null },
    annotations: [],
    captions: [],
    captionMode: "classic",
    blurRegions: [],
    camera: null,
    cameraOverlay: { enabled: true, corner: "bottomRight", sizePct: 22, shape: "circle", mirror: true },
    showKeystrokes: false,
    film: { preset: "classic", intensity: 0 },
    cameraOperator: { preset: null, intensity: 0 },
  };
  return change(project);
}

/** A zoom segment of the project's shape. */
export function zoomSegment(id, startMs, endMs, zoom, cx, cy, more = {}) {
  return { id, startMs, endMs, zoom, cx, cy, transitionMs: 400, mode: "fixed", keyframes: [], visualStyle: "standard", cinematic: null, ...more };
}
