// The timeline's arithmetic: the ruler's ticks, pointer positions as source
// times, the clamped moves and resizes of its blocks, the speed curve drawn in
// a speed block and the cuts proposed from silent ranges. Pure: no DOM, no React.
import { fitRamps } from "../../../motion/timeMap";
import { formatClock } from "../../../ui/format";

export const MIN_SEGMENT_MS = 400;
export const MIN_TRIM_MS = 200;
export const MIN_RANGE_MS = 150;
export const NEW_RAMP_MS = 300;
export const NEW_SPEED_FACTOR = 2;
export const SILENCE_THRESHOLD_DB = -38;
export const SILENCE_MIN_MS = 900;
/** What stays of a silent gap on each side once it is cut. */
export const SILENCE_MARGIN_MS = 180;
/** Shorter proposed cuts are not worth making. */
export const SILENCE_MIN_CUT_MS = 400;

/** Whole minutes and two-digit seconds; negative times read 0:00. */
export const timeLabel = (ms: number): string => formatClock(ms);

const RULER_STEPS = [500, 1000, 2000, 5000, 10_000, 15_000, 30_000, 60_000, 120_000];

/** The first step that gives at most 12 intervals over the recording. */
export function rulerStep(durationMs: number): number {
  return RULER_STEPS.find((step) => durationMs / step <= 12) ?? 300_000;
}

/** Tick times 0, step, 2 × step … up to the duration. */
export function rulerTicks(durationMs: number): number[] {
  const step = rulerStep(durationMs);
  const ticks: number[] = [];
  for (let i = 0; i * step <= durationMs; i++) ticks.push(i * step);
  return ticks;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), hi);

/** The source time under a pointer at `x` over a track starting at `left`. */
export function timeAtX(x: number, left: number, width: number, durationMs: number): number {
  if (!(width > 0)) return 0;
  return clamp(((x - left) / width) * durationMs, 0, durationMs);
}

/** The time a pointer has moved since the press. */
export function deltaMs(x: number, pressX: number, width: number, durationMs: number): number {
  return width > 0 ? ((x - pressX) / width) * durationMs : 0;
}

export type DragMode = "move" | "left" | "right";

export interface Span {
  startMs: number;
  endMs: number;
}

export interface Bounds {
  /** Where the block before this one ends (0 when none). */
  lo: number;
  /** Where the block after this one starts (the duration when none). */
  hi: number;
  minMs: number;
  durationMs: number;
}

/**
 * A block moved or resized by `delta` from where it was at the press. The
 * minimum length wins over the neighbours, and in a move the upper bound wins
 * over the lower one. Whatever the neighbours say (overlapping ranges can
 * give bounds that cross), the block never leaves 0..duration.
 */
export function dragSpan(mode: DragMode, at: Span, delta: number, b: Bounds): Span {
  const length = at.endMs - at.startMs;
  if (mode === "move") {
    let start = Math.round(Math.min(Math.max(at.startMs + delta, b.lo), b.hi - length));
    start = clamp(start, 0, Math.max(0, b.durationMs - length));
    return { startMs: start, endMs: start + length };
  }
  if (mode === "left") {
    const start = Math.round(Math.min(Math.max(at.startMs + delta, b.lo), at.endMs - b.minMs));
    return { startMs: Math.max(0, start), endMs: at.endMs };
  }
  const end = Math.round(Math.max(Math.min(at.endMs + delta, b.hi), at.startMs + b.minMs));
  return { startMs: at.startMs, endMs: Math.min(b.durationMs, end) };
}

/** The neighbour bounds of item `index` of a list in its order. */
export function neighbourBounds(list: readonly Span[], index: number, minMs: number, durationMs: number): Bounds {
  return {
    lo: index > 0 ? list[index - 1].endMs : 0,
    hi: index < list.length - 1 ? list[index + 1].startMs : durationMs,
    minMs,
    durationMs,
  };
}

/** Annotations and captions may overlap: only 0 and the duration bound them. */
export function freeBounds(durationMs: number): Bounds {
  return { lo: 0, hi: durationMs, minMs: MIN_RANGE_MS, durationMs };
}

export interface Keyframed {
  tMs: number;
}

/**
 * Keyframes after a zoom drag: a move carries them along, a resize leaves
 * them where they are; only those strictly inside the new span remain.
 */
export function movedKeyframes<K extends Keyframed>(keyframes: readonly K[], mode: DragMode, from: Span, to: Span): K[] {
  const shift = mode === "move" ? to.startMs - from.startMs : 0;
  return keyframes.map((k) => (shift === 0 ? k : { ...k, tMs: k.tMs + shift })).filter((k) => k.tMs > to.startMs && k.tMs < to.endMs);
}

export interface Ramps {
  rampInMs: number;
  rampOutMs: number;
}

/** Ramps dragged by their handles; dragging the ramp-out handle right shortens it. */
export function dragRamp(which: "rampIn" | "rampOut", length: number, at: Ramps, delta: number): Ramps {
  if (which === "rampIn") {
    return { rampInMs: Math.round(clamp(at.rampInMs + delta, 0, Math.max(length - at.rampOutMs, 0))), rampOutMs: at.rampOutMs };
  }
  return { rampInMs: at.rampInMs, rampOutMs: Math.round(clamp(at.rampOutMs - delta, 0, Math.max(length - at.rampInMs, 0))) };
}

/** Stored ramps that no longer fit a resized segment, scaled down together. */
export function fitStoredRamps(length: number, r: Ramps): Ramps {
  const sum = r.rampInMs + r.rampOutMs;
  if (sum <= length || sum <= 0) return r;
  const k = length / sum;
  return { rampInMs: Math.round(r.rampInMs * k), rampOutMs: Math.round(r.rampOutMs * k) };
}

/** The trim range with one handle at `t`, kept 200 ms apart and within the recording. */
export function dragTrim(which: "start" | "end", t: number, trimStartMs: number, trimEndMs: number, durationMs: number): { trimStartMs: number; trimEndMs: number } {
  if (which === "start") return { trimStartMs: Math.max(0, Math.round(Math.min(t, trimEndMs - MIN_TRIM_MS))), trimEndMs };
  return { trimStartMs, trimEndMs: Math.min(durationMs, Math.round(Math.max(t, trimStartMs + MIN_TRIM_MS))) };
}

/** The range between the press time and the current time, in either order. */
export function toolRange(pressMs: number, nowMs: number): Span {
  return { startMs: Math.round(Math.min(pressMs, nowMs)), endMs: Math.round(Math.max(pressMs, nowMs)) };
}

/** Silent ranges as cuts that leave a margin on each side; too short ones are dropped. */
export function silenceToCuts(silences: readonly (readonly [number, number])[], newId: () => string): { id: string; startMs: number; endMs: number }[] {
  return silences
    .map(([s, e]) => ({ id: newId(), startMs: s + SILENCE_MARGIN_MS, endMs: e - SILENCE_MARGIN_MS }))
    .filter((c) => c.endMs - c.startMs >= SILENCE_MIN_CUT_MS);
}

/** The hint after cutting silences. */
export function silenceHint(count: number): string {
  return count === 0 ? "No silent gaps found." : `Cut ${count} silent gap${count === 1 ? "" : "s"}.`;
}

export const smoothstep = (x: number) => x * x * (3 - 2 * x);

/** Two decimals with exact halves rounded up. */
const fixed2 = (v: number) => (Math.round(v * 100) / 100).toFixed(2);

const CURVE_CACHE_LIMIT = 512;
const curveCache = new Map<string, string>();

/** The speed at `tau` ms into a segment with effective ramps `a` and `b`. */
export function speedAt(tau: number, length: number, factor: number, a: number, b: number): number {
  if (a > 0 && tau < a) return 1 + (factor - 1) * smoothstep(tau / a);
  if (b > 0 && tau > length - b) return 1 + (factor - 1) * smoothstep((length - tau) / b);
  return factor;
}

/**
 * The path of a speed block's curve in a 100 × 100 box: speed 0.25 at the
 * bottom, 4 at the top, sampled at `points` evenly spaced times.
 */
export function speedCurvePath(length: number, factor: number, rampInMs: number, rampOutMs: number, points = 33): string {
  const key = `${length}|${factor}|${rampInMs}|${rampOutMs}|${points}`;
  const cached = curveCache.get(key);
  if (cached !== undefined) return cached;
  const [a, b] = fitRamps(length, rampInMs, rampOutMs);
  const parts: string[] = [];
  const last = points - 1;
  for (let i = 0; i <= last; i++) {
    const v = speedAt((i / last) * length, length, factor, a, b);
    const x = (i / last) * 100;
    const y = 100 - ((clamp(v, 0.25, 4) - 0.25) / 3.75) * 100;
    parts.push(`${i === 0 ? "M" : "L"}${fixed2(x)} ${fixed2(y)}`);
  }
  const path = parts.join(" ");
  if (curveCache.size >= CURVE_CACHE_LIMIT) curveCache.clear();
  curveCache.set(key, path);
  return path;
}

/** How many curves are cached (for tests of the cache's bound). */
export const speedCurveCacheSize = () => curveCache.size;
