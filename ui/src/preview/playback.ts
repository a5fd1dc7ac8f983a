// How the preview plays: the output frame size (shared with the export
// dialog), the canvas pixel budgets, the tests that tell whether the video has
// presented the wanted frame, the fixed-tick output clock, the decision that
// keeps the clock and a media element in step across cuts and speed changes,
// the camera-clip, music and click-sound decisions, and the synthesised click.
// Everything here except `playClickSound` is pure, so the rules can be tested
// without a browser; the component (PreviewRenderer) applies the decisions.
import type { ClickEvent, Project } from "../api/records";
import {
  isSourceKept,
  isSourceRangeKept,
  MAX_SPEED,
  MIN_SPEED,
  outputToSourceMs,
  sourceToOutputMs,
  spanAtSource,
  type TimeMap,
} from "../motion/timeMap";

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

// ---------------------------------------------------------------- output size

type SizeInput = {
  export: Pick<Project["export"], "resolution">;
  style: Pick<Project["style"], "aspect" | "autoReframe">;
  recording: Pick<Project["recording"], "width" | "height">;
};

const ASPECTS: Record<string, number> = { "16:9": 16 / 9, "9:16": 9 / 16, "1:1": 1, "4:3": 4 / 3 };
const BASES: Record<string, number> = { "720p": 720, "1080p": 1080, "4k": 2160 };

const clearLowBit = (v: number) => Math.max(0, Math.trunc(v)) & ~1;
const even = (v: number) => Math.max(0, Math.round(v)) & ~1;

/** The output frame in pixels; the base is always the short side. */
export function outputSize(project: SizeInput): [number, number] {
  const { width: w, height: h } = project.recording;
  const resolution = project.export.resolution;
  const aspect = project.style.aspect;
  if (resolution === "source" && aspect === "auto") return [clearLowBit(w), clearLowBit(h)];
  const ratio = ASPECTS[aspect] ?? 16 / 9;
  const base = resolution === "source" ? Math.min(w, h) : (BASES[resolution] ?? 1080);
  return ratio >= 1 ? [even(base * ratio), clearLowBit(base)] : [clearLowBit(base), even(base / ratio)];
}

/** Width over height of the output frame (16:9 for a degenerate recording). */
export function outputAspect(project: SizeInput): number {
  const [w, h] = outputSize(project);
  return w > 0 && h > 0 ? w / h : 16 / 9;
}

/** The crop aspect of automatic reframing: 1 (no crop) when it is off. */
export function reframeCropAspect(project: SizeInput): number {
  if (!project.style.autoReframe) return 1;
  const [outW, outH] = outputSize(project);
  const { width: w, height: h } = project.recording;
  const r = outW / outH / (w / Math.max(h, 1));
  return Number.isFinite(r) ? clamp(r, 0.05, 20) : 1;
}

// ------------------------------------------------------- canvas and budgets

/** Which film pass a frame needs: none, the WebGL one, or the pixel read-back one. */
export type FilmPath = "none" | "gpu" | "cpu";

export const FULL_BUDGET = 1920 * 1080;
export const GPU_PLAYING_BUDGET = 960 * 540;
export const CPU_PLAYING_BUDGET = 640 * 360;
export const CPU_PAUSED_BUDGET = 1_600_000;

/** Most canvas pixels per frame: the CPU film pass reads every pixel back, so it gets the least while playing. */
export function pixelBudget(film: FilmPath, playing: boolean): number {
  if (film === "gpu") return playing ? GPU_PLAYING_BUDGET : FULL_BUDGET;
  if (film === "cpu") return playing ? CPU_PLAYING_BUDGET : CPU_PAUSED_BUDGET;
  return FULL_BUDGET;
}

/** The largest box of the output's aspect inside the container, in CSS pixels; null when there is no room. */
export function displayBox(containerW: number, containerH: number, aspect: number): [number, number] | null {
  if (!(containerW > 0) || !(containerH > 0) || !(aspect > 0)) return null;
  let W = containerW;
  let H = W / aspect;
  if (H > containerH) {
    H = containerH;
    W = H * aspect;
  }
  return [W, H];
}

/** The canvas's pixel size for a display box: the device pixel ratio, lowered to stay within the budget. */
export function backingSize(W: number, H: number, devicePixelRatio: number, budget: number): [number, number] {
  let scale = devicePixelRatio > 0 && Number.isFinite(devicePixelRatio) ? devicePixelRatio : 1;
  const pixels = W * H * scale * scale;
  if (pixels > budget) scale *= Math.sqrt(budget / pixels);
  return [Math.max(1, Math.round(W * scale)), Math.max(1, Math.round(H * scale))];
}

// ------------------------------------------------------------- frame tests

/** What the screen video has presented, counted by its per-frame callbacks. */
export interface VideoFrameState {
  /** The element offers per-frame callbacks (false until the first one arrives). */
  supported: boolean;
  /** Frames presented so far. */
  serial: number;
  /** Source time of the last presented frame, ms. */
  mediaTimeMs: number;
}

export const frameDurationMs = (fps: number | undefined): number => 1000 / Math.max(fps ?? 30, 1);

/** Whether the last presented frame shows time t (always, without frame callbacks). */
export function isFrameAt(state: VideoFrameState, t: number, frameMs: number): boolean {
  if (!state.supported) return true;
  return Math.abs(state.mediaTimeMs - t) <= 1.1 * frameMs;
}

/** Whether the video must be told to seek to t; small differences are left to play out. */
export function needsSeek(videoMs: number, state: VideoFrameState, t: number, frameMs: number): boolean {
  const off = Math.abs(videoMs - t);
  if (state.supported && isFrameAt(state, t, frameMs) && off <= 1.5 * frameMs) return false;
  return off > 10;
}

/** Whether a seek made at frame `afterSerial` towards t has shown its frame (or two frames passed). */
export function hasSeekLanded(state: VideoFrameState, afterSerial: number, t: number, frameMs: number): boolean {
  if (!state.supported) return true;
  if (state.serial <= afterSerial) return false;
  return Math.abs(state.mediaTimeMs - t) <= 1.5 * frameMs || state.serial >= afterSerial + 2;
}

// --------------------------------------------------------------- the clock

export interface ClockStep {
  process: boolean;
  advanceMs: number;
  remainingMs: number;
}

/** Whole ticks of 1000/rate ms out of the accumulated time; a forced step processes without advancing. */
export function stepClock(accumulated: number, rate: number, forced: boolean): ClockStep {
  if (forced) return { process: true, advanceMs: 0, remainingMs: 0 };
  const tick = 1000 / Math.max(rate, 1);
  if (accumulated + 0.001 < tick) return { process: false, advanceMs: 0, remainingMs: accumulated };
  const advanceMs = Math.floor((accumulated + 0.001) / tick) * tick;
  return { process: true, advanceMs, remainingMs: Math.max(0, accumulated - advanceMs) };
}

/** Longest real time one animation frame may add to the clock (a stalled page catches up slowly). */
export const MAX_FRAME_STEP_MS = 100;

/** The accumulator after one animation frame at `now`; the first frame (no last time) adds nothing. */
export function accumulateFrame(accumulated: number, lastTs: number | null, now: number): number {
  return lastTs === null ? accumulated : accumulated + clamp(now - lastTs, 0, MAX_FRAME_STEP_MS);
}

/** Ticks per second of the mapped clock: the slower of the export and the recording, 5 to 60. */
export const clockRate = (exportFps: number, recordingFps: number): number => Math.max(5, Math.min(exportFps, recordingFps, 60));

// ------------------------------------------------------------ sync decision

export interface SyncDecision {
  seek: boolean;
  sourceMs: number;
  outputMs: number;
  playbackRate: number;
}

/** Playback speed at a source time: its span's factor, 1 outside the kept spans. */
export function speedAt(map: TimeMap, t: number): number {
  const span = spanAtSource(map, t);
  return span ? clamp(span.factor, MIN_SPEED, MAX_SPEED) : 1;
}

/**
 * Where the clock goes when it wants `target` while the element is at `v`
 * and the clock last showed `prev`: never back before prev, softly towards
 * the element within 160 ms, onto it beyond, and a seek only across cuts.
 */
export function decideSync(map: TimeMap, target: number, v: number, prev: number = target, frameMs: number): SyncDecision {
  const l = 1.1 * frameMs;
  const at = (sourceMs: number, seek: boolean, playbackRate: number): SyncDecision => ({
    seek,
    sourceMs,
    outputMs: sourceToOutputMs(map, sourceMs),
    playbackRate,
  });
  if (!isSourceRangeKept(map, prev, target)) {
    if (isSourceKept(map, v) && v >= target - l) return at(Math.max(target, v), false, speedAt(map, v));
    return at(target, true, speedAt(map, target));
  }
  if (!isSourceKept(map, v)) {
    if (Math.abs(v - target) <= 1.5 * l) {
      const s = Math.max(prev, target);
      return at(s, false, speedAt(map, s));
    }
    let to = target;
    if (v > target) {
      const next = map.spans.find((span) => span.srcStartMs > v + 1e-6);
      if (next) to = next.srcStartMs;
    }
    return at(to, true, speedAt(map, to));
  }
  const drift = v - target;
  let d: number;
  if (Math.abs(drift) > 160) {
    d = drift > 0 ? v : Math.max(prev, v);
  } else if (Math.abs(drift) > l) {
    const o = sourceToOutputMs(map, target);
    d = outputToSourceMs(map, o + (sourceToOutputMs(map, v) - o) * 0.2);
  } else {
    d = target;
  }
  return at(Math.max(prev, d), false, speedAt(map, v));
}

// --------------------------------------------------------- camera and music

/** What to do to a hidden media element this frame; absent fields leave it alone. */
export interface MediaAction {
  pause?: boolean;
  play?: boolean;
  /** New current time, seconds. */
  seekToS?: number;
  playbackRate?: number;
}

/** The clip's state as the element reports it. */
export interface ClipState {
  currentTimeS: number;
  paused: boolean;
  seeking: boolean;
  playbackRate: number;
}

export interface CameraTiming {
  offsetMs: number;
  durationMs: number;
}

const RATE_EPS = 0.002;

/** Clip time (s) of a source time, and whether the clip covers it (one second of grace at its end). */
export function cameraClipTime(cam: CameraTiming, sourceMs: number): { c: number; inRange: boolean } {
  const c = (sourceMs - cam.offsetMs) / 1000;
  return { c, inRange: c >= 0 && c <= cam.durationMs / 1000 + 1 };
}

/** Placing the clip for a seek or a start: into range at its time, else paused (rewound when before it). */
export function cameraPlace(cam: CameraTiming, sourceMs: number, clip: Pick<ClipState, "currentTimeS">): MediaAction & { inRange: boolean } {
  const { c, inRange } = cameraClipTime(cam, sourceMs);
  if (inRange) return Math.abs(clip.currentTimeS - c) > 0.01 ? { inRange, seekToS: c } : { inRange };
  if (c < 0 && clip.currentTimeS > 0.01) return { inRange, pause: true, seekToS: 0 };
  return { inRange, pause: true };
}

/**
 * The camera clip's step for one drawn frame at source time z. `prevMs` is
 * the source time of its last sync (null after a start or seek); the result
 * carries the new one.
 */
export function cameraFrameSync(
  map: TimeMap,
  cam: CameraTiming,
  z: number,
  playing: boolean,
  prevMs: number | null,
  clip: ClipState,
  frameMs: number,
): { action: MediaAction; prevMs: number | null } {
  const { c, inRange } = cameraClipTime(cam, z);
  if (!inRange) {
    const action: MediaAction = { pause: true };
    if (c < 0 && clip.currentTimeS > 0.01 && !clip.seeking) action.seekToS = 0;
    return { action, prevMs: z };
  }
  if (!playing) {
    const action: MediaAction = { pause: true };
    if (!clip.seeking && Math.abs(clip.currentTimeS - c) > 0.034) action.seekToS = Math.max(c, 0);
    return { action, prevMs };
  }
  const first = prevMs === null;
  const p = prevMs ?? z;
  const clipMs = clip.currentTimeS * 1000 + cam.offsetMs;
  const r = decideSync(map, z, clipMs, p, frameMs);
  const drift = clipMs - z;
  const nudge = clamp(1 - drift / 1500, 0.96, 1.04);
  const wanted = r.playbackRate * nudge;
  const rate = clamp(wanted, MIN_SPEED, MAX_SPEED);
  const hard =
    r.seek ||
    first ||
    (p < cam.offsetMs && cam.offsetMs <= z) ||
    Math.abs(drift) > 350 ||
    (Math.abs(rate - wanted) > 0.001 && Math.abs(drift) > 2 * frameMs);
  const action: MediaAction = {};
  if (hard) {
    if (Math.abs(clip.playbackRate - r.playbackRate) > RATE_EPS) action.playbackRate = r.playbackRate;
    if (!clip.seeking) action.seekToS = Math.max(c, 0);
  } else {
    if (Math.abs(clip.playbackRate - rate) > RATE_EPS) action.playbackRate = rate;
    if (clip.paused) action.play = true;
  }
  return { action, prevMs: z };
}

/** How far the separate sound may drift from the shown time before it is sought again. */
export const SOUND_RESEEK_MS = 500;
/** The longest a seek of the sound is aimed ahead to make up for the time the seek itself takes. */
export const SOUND_LEAD_MAX_MS = 1000;

/**
 * The step of the recording's separate sound for one tick at source time z.
 * Unlike the camera clip it never waits, paused, for a seek: a seek of an
 * audio element can take longer on a loaded machine than the drift that
 * starts the next one, and a sound that only ever seeks is never heard. So
 * it is sought while playing, aimed `leadMs` ahead (the time its last seek
 * took), and small drifts are closed by its rate alone.
 */
export function soundFrameSync(
  map: TimeMap,
  z: number,
  playing: boolean,
  prevMs: number | null,
  clip: ClipState,
  frameMs: number,
  leadMs = 0,
): { action: MediaAction; prevMs: number | null } {
  const c = Math.max(z, 0) / 1000;
  if (!playing) {
    const action: MediaAction = { pause: true };
    if (!clip.seeking && Math.abs(clip.currentTimeS - c) > 0.034) action.seekToS = c;
    return { action, prevMs };
  }
  const p = prevMs ?? z;
  const clipMs = clip.currentTimeS * 1000;
  const r = decideSync(map, z, clipMs, p, frameMs);
  const action: MediaAction = {};
  if (clip.paused) action.play = true;
  if (clip.seeking) {
    // A seek in flight lands where it was aimed; the rate meanwhile follows the speed.
    if (Math.abs(clip.playbackRate - r.playbackRate) > RATE_EPS) action.playbackRate = r.playbackRate;
    return { action, prevMs: z };
  }
  const drift = clipMs - z;
  // A start finds it where the paused preview left it, as a rule: it then only plays.
  if (r.seek || Math.abs(drift) > SOUND_RESEEK_MS || (prevMs === null && Math.abs(drift) > 2 * frameMs)) {
    // The output runs in real time: where the shown time will be once a seek as slow as the last one lands.
    const lead = clamp(leadMs, 0, SOUND_LEAD_MAX_MS);
    action.seekToS = Math.max(outputToSourceMs(map, sourceToOutputMs(map, z) + lead), 0) / 1000;
    if (Math.abs(clip.playbackRate - r.playbackRate) > RATE_EPS) action.playbackRate = r.playbackRate;
    return { action, prevMs: z };
  }
  const rate = clamp(r.playbackRate * clamp(1 - drift / 1500, 0.96, 1.04), MIN_SPEED, MAX_SPEED);
  if (Math.abs(clip.playbackRate - rate) > RATE_EPS) action.playbackRate = rate;
  return { action, prevMs: z };
}

/** The music's step for one drawn frame: it follows output time, from its offset on. */
export function musicFrameSync(
  outputMs: number,
  offsetMs: number,
  durationS: number,
  playing: boolean,
  music: Pick<ClipState, "currentTimeS" | "paused">,
): MediaAction {
  const m = (outputMs - offsetMs) / 1000;
  const end = Number.isFinite(durationS) && durationS > 0 ? durationS : Infinity;
  const action: MediaAction = {};
  if (m >= 0 && m < end) {
    if (Math.abs(music.currentTimeS - m) > 0.15) action.seekToS = m;
    if (playing && music.paused) action.play = true;
  }
  if (!playing || m < 0) action.pause = true;
  return action;
}

// ------------------------------------------------------------- click sounds

/** Jumps at least this long (ms) sound no clicks. */
export const CLICK_JUMP_MS = 400;

/** The clicks heard when the shown time moves from prev to z: kept ones in (prev, z], only on short forward steps. */
export function clicksBetween(map: TimeMap, clicks: readonly Pick<ClickEvent, "tMs">[], prev: number | null, z: number): number {
  if (prev === null || !(z > prev) || z - prev >= CLICK_JUMP_MS) return 0;
  let n = 0;
  for (const c of clicks) if (prev < c.tMs && c.tMs <= z && isSourceKept(map, c.tMs)) n++;
  return n;
}

let audioContext: AudioContext | null = null;

/** One synthesised click: a falling sine chirp with a quick decay. Errors are ignored. */
export function playClickSound(): void {
  try {
    if (audioContext === null) {
      const Ctor: typeof AudioContext | undefined = window.AudioContext ?? window.webkitAudioContext;
      if (!Ctor) return;
      audioContext = new Ctor();
    }
    const ctx = audioContext;
    if (ctx.state === "suspended") void ctx.resume().catch(() => undefined);
    const T = ctx.currentTime;
    const osc = ctx.createOscillator();
    osc.type = "sine";
    osc.frequency.setValueAtTime(2200, T);
    osc.frequency.linearRampToValueAtTime(300, T + 0.09);
    const gain = ctx.createGain();
    gain.gain.setValueAtTime(0.35, T);
    gain.gain.setTargetAtTime(0, T, 0.025);
    osc.connect(gain);
    gain.connect(ctx.destination);
    osc.start(T);
    osc.stop(T + 0.11);
  } catch {
    // No sound is better than a broken preview.
  }
}
