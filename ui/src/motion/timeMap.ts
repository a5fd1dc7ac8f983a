// The time map between source time (milliseconds of the recording: the
// playhead, cursor data and every timed item) and output time (milliseconds of
// the exported video) after trim, cuts and speed segments with ramps, plus the
// two small edits that work on timed ranges. Pure functions; the map is a value
// built whole and read by the preview, the time display and the audio section.
// The export computes the same spans, so a change here must keep matching the
// golden vectors in tests/fixtures/motion/.
import type { CutRange, Project, SpeedSegment } from "../api/records";

export interface TimeSpan {
  srcStartMs: number;
  srcEndMs: number;
  /** Source ms played per output ms, 0.25..4. */
  factor: number;
  outStartMs: number;
}

export interface TimeMap {
  spans: TimeSpan[];
  outputDurationMs: number;
}

export const MIN_SPEED = 0.25;
export const MAX_SPEED = 4;
export const RAMP_STEP_MS = 60;
export const MAX_RAMP_STEPS = 24;
const EPS = 1e-9;
const RANGE_TOLERANCE = 1e-6;

type Range = [number, number];
/** One stretch of constant speed: [start, end) in source ms. */
export interface SpeedPiece {
  start: number;
  end: number;
  speed: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Source ranges that survive trim and cuts: ascending, disjoint, positive. */
export function keptRanges(trimStartMs: number, trimEndMs: number, cuts: readonly Pick<CutRange, "startMs" | "endMs">[]): Range[] {
  const lo = Math.max(trimStartMs, 0);
  const hi = Math.max(trimEndMs, lo);
  const pairs = cuts
    .filter((c) => c.endMs > c.startMs)
    .map((c): Range => [c.startMs, c.endMs])
    .sort((a, b) => a[0] - b[0]);
  const kept: Range[] = [];
  let cursor = lo;
  for (const [start, end] of pairs) {
    const s = Math.min(Math.max(start, lo), hi);
    const e = Math.min(end, hi);
    if (e <= cursor) continue;
    if (s > cursor) kept.push([cursor, s]);
    cursor = Math.max(cursor, e);
  }
  if (cursor < hi) kept.push([cursor, hi]);
  return kept;
}

/** Ramps that fit a segment of `length` ms: together never longer than it. */
export function fitRamps(length: number, rampInMs: number, rampOutMs: number): [number, number] {
  if (!(length > 0)) return [0, 0];
  let rin = Math.max(rampInMs || 0, 0);
  let rout = Math.max(rampOutMs || 0, 0);
  const sum = rin + rout;
  if (sum > length && sum > 0) {
    const k = length / sum;
    rin *= k;
    rout *= k;
  }
  return [rin, rout];
}

/** Steps of a ramp: about 60 ms each, 1..24 of them. */
export function rampSteps(rampMs: number): number {
  return clamp(Math.round(rampMs / RAMP_STEP_MS), 1, MAX_RAMP_STEPS);
}

const smoothstep = (u: number) => u * u * (3 - 2 * u);
const rampSpeed = (f: number, u: number) => clamp(1 + (f - 1) * smoothstep(u), MIN_SPEED, MAX_SPEED);

/** The speed pieces of one segment: ramp-in steps, body, ramp-out steps. */
export function segmentPieces(seg: Pick<SpeedSegment, "startMs" | "endMs" | "factor" | "rampInMs" | "rampOutMs">): SpeedPiece[] {
  const len = seg.endMs - seg.startMs;
  if (!(len > EPS)) return [];
  // A factor that is not a number plays at normal speed, as in the export.
  const f = Number.isNaN(seg.factor) ? 1 : clamp(seg.factor, MIN_SPEED, MAX_SPEED);
  const [rin, rout] = fitRamps(len, seg.rampInMs, seg.rampOutMs);
  const bodyStart = seg.startMs + rin;
  const bodyEnd = Math.max(seg.endMs - rout, bodyStart);
  const pieces: SpeedPiece[] = [];
  if (rin > EPS) {
    const n = rampSteps(rin);
    for (let k = 0; k < n; k++) {
      pieces.push({ start: seg.startMs + (k * rin) / n, end: seg.startMs + (rin * (k + 1)) / n, speed: rampSpeed(f, (k + 0.5) / n) });
    }
  }
  if (bodyEnd - bodyStart > EPS) pieces.push({ start: bodyStart, end: bodyEnd, speed: f });
  if (rout > EPS) {
    const n = rampSteps(rout);
    for (let k = 0; k < n; k++) {
      pieces.push({ start: bodyEnd + (k * rout) / n, end: bodyEnd + (rout * (k + 1)) / n, speed: rampSpeed(f, 1 - (k + 0.5) / n) });
    }
  }
  return pieces;
}

/** Pieces of all segments, segment after segment in (stable) start order. */
export function speedPieces(segments: readonly SpeedSegment[]): SpeedPiece[] {
  const sorted = [...segments].sort((a, b) => a.startMs - b.startMs);
  const out: SpeedPiece[] = [];
  for (const s of sorted) out.push(...segmentPieces(s));
  return out;
}

export function buildTimeMap(
  trimStartMs: number,
  trimEndMs: number,
  cuts: readonly CutRange[],
  speedSegments: readonly SpeedSegment[],
): TimeMap {
  const kept = keptRanges(trimStartMs, trimEndMs, cuts);
  const pieces = speedPieces(speedSegments);
  // Every piece boundary once, ascending; each kept range takes those inside.
  const marks = [...new Set(pieces.flatMap((p) => [p.start, p.end]))].sort((a, b) => a - b);
  let disjoint = true;
  for (let i = 1; i < pieces.length; i++) {
    if (pieces[i - 1].end > pieces[i].start) {
      disjoint = false;
      break;
    }
  }
  // Midpoints ascend across all kept ranges, so with disjoint pieces one
  // forward cursor finds the covering piece; overlapping pieces are searched
  // from the start so that the first in list order wins.
  let cursorPiece = 0;
  const speedAt = (m: number): number => {
    if (disjoint) {
      while (cursorPiece < pieces.length && pieces[cursorPiece].end <= m) cursorPiece++;
      const p = pieces[cursorPiece];
      return p !== undefined && p.start <= m ? p.speed : 1;
    }
    for (const p of pieces) if (p.start <= m && m < p.end) return p.speed;
    return 1;
  };
  const spans: TimeSpan[] = [];
  let total = 0;
  let mark = 0;
  for (const [a, b] of kept) {
    while (mark < marks.length && marks[mark] <= a) mark++;
    const bounds = [a];
    while (mark < marks.length && marks[mark] < b) bounds.push(marks[mark++]);
    bounds.push(b);
    for (let i = 0; i + 1 < bounds.length; i++) {
      const p = bounds[i];
      const q = bounds[i + 1];
      if (!(q - p > EPS)) continue;
      const factor = speedAt((p + q) / 2);
      spans.push({ srcStartMs: p, srcEndMs: q, factor, outStartMs: total });
      total += (q - p) / factor;
    }
  }
  return { spans, outputDurationMs: total };
}

/**
 * The map of a project. Like the export, it keeps nothing past the end of the
 * recording, so a trim end beyond it cannot make the preview longer than the
 * exported video.
 */
export function projectTimeMap(
  project: Pick<Project, "trimStartMs" | "trimEndMs" | "cuts" | "speedSegments"> & { recording?: Pick<Project["recording"], "durationMs"> | null },
): TimeMap {
  const duration = project.recording?.durationMs;
  const trimEnd = typeof duration === "number" ? Math.min(project.trimEndMs, duration) : project.trimEndMs;
  return buildTimeMap(project.trimStartMs, trimEnd, project.cuts, project.speedSegments);
}

const spanOutEnd = (s: TimeSpan) => s.outStartMs + (s.srcEndMs - s.srcStartMs) / s.factor;

/** Index of the first span with srcEndMs > sourceMs, or spans.length. */
function firstEndingAfter(spans: readonly TimeSpan[], sourceMs: number): number {
  let lo = 0;
  let hi = spans.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (spans[mid].srcEndMs > sourceMs) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** Source instant shown at an output instant; a boundary belongs to the later span. */
export function outputToSourceMs(map: TimeMap, outputMs: number): number {
  const { spans } = map;
  if (spans.length === 0) return 0;
  if (outputMs <= 0) return spans[0].srcStartMs;
  let lo = 0;
  let hi = spans.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (spans[mid].outStartMs <= outputMs) lo = mid;
    else hi = mid - 1;
  }
  const s = spans[lo];
  if (outputMs < spanOutEnd(s)) return s.srcStartMs + (outputMs - s.outStartMs) * s.factor;
  return spans[spans.length - 1].srcEndMs;
}

/** Output instant of a source instant; removed instants give the next kept moment. */
export function sourceToOutputMs(map: TimeMap, sourceMs: number): number {
  const { spans } = map;
  if (spans.length === 0 || sourceMs <= spans[0].srcStartMs) return 0;
  const i = firstEndingAfter(spans, sourceMs);
  if (i === spans.length) return map.outputDurationMs;
  const s = spans[i];
  if (sourceMs < s.srcStartMs) return s.outStartMs;
  return s.outStartMs + (sourceMs - s.srcStartMs) / s.factor;
}

export function spanAtSource(map: TimeMap, sourceMs: number): TimeSpan | null {
  const s = map.spans[firstEndingAfter(map.spans, sourceMs)];
  return s !== undefined && s.srcStartMs <= sourceMs ? s : null;
}

export function isSourceKept(map: TimeMap, sourceMs: number): boolean {
  return spanAtSource(map, sourceMs) !== null;
}

/** Whether every moment between a and b reaches the output (gaps under 1e-6 ms pass). */
export function isSourceRangeKept(map: TimeMap, a: number, b: number): boolean {
  if (!Number.isFinite(a) || !Number.isFinite(b)) return false;
  const lo = Math.min(a, b);
  const hi = Math.max(a, b);
  const { spans } = map;
  let i = firstEndingAfter(spans, lo);
  if (i === spans.length || lo < spans[i].srcStartMs - RANGE_TOLERANCE) return false;
  if (hi - lo <= RANGE_TOLERANCE) return true;
  let covered = spans[i].srcEndMs;
  while (covered + RANGE_TOLERANCE < hi) {
    i++;
    const next = spans[i];
    if (next === undefined || next.srcStartMs > covered + RANGE_TOLERANCE) return false;
    covered = Math.max(covered, next.srcEndMs);
  }
  return true;
}

export type RemovableKind = "zoom" | "annotation" | "caption" | "cut" | "speed";

export const removeLabels: Record<RemovableKind, string> = {
  zoom: "Remove zoom",
  annotation: "Remove annotation",
  caption: "Remove caption",
  speed: "Remove speed ramp",
  cut: "Remove cut",
};

const listOfKind = {
  zoom: "zoomSegments",
  annotation: "annotations",
  caption: "captions",
  cut: "cuts",
  speed: "speedSegments",
} as const satisfies Record<RemovableKind, keyof Project>;

/** A shallow copy of the project without the item of that kind and id. */
export function removeItemByKind(project: Project, kind: RemovableKind, id: string): Project {
  const key = listOfKind[kind];
  const list = project[key] as readonly { id: string }[];
  return { ...project, [key]: list.filter((item) => item.id !== id) };
}

/**
 * Overlapping or touching ranges joined; empty ones dropped. Each result keeps
 * the other fields (its id among them) of the first range of its group.
 */
export function mergeRanges<T extends { startMs: number; endMs: number }>(ranges: readonly T[]): T[] {
  const sorted = ranges.filter((r) => r.endMs > r.startMs).sort((a, b) => a.startMs - b.startMs);
  const out: T[] = [];
  for (const r of sorted) {
    const last = out[out.length - 1];
    if (last !== undefined && r.startMs <= last.endMs) last.endMs = Math.max(last.endMs, r.endMs);
    else out.push({ ...r });
  }
  return out;
}
