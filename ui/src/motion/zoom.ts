// The zoom window of a preview frame: the part of the source frame the card
// shows at a source time, easing in and out of each zoom segment and panning
// along keyframes or after the cursor. The export evaluates the same formulas
// (checked by the golden vectors in tests/fixtures/motion/). Pure functions.
import type { CinematicZoom, ZoomMode, ZoomSegment, ZoomVisualStyle } from "../api/records";

/** A zoom segment as the maths reads it: generated segments carry no style keys. */
export type ZoomSegmentLike = Omit<ZoomSegment, "visualStyle" | "cinematic"> & {
  visualStyle?: ZoomVisualStyle | null;
  cinematic?: CinematicZoom | null;
};

/** The visible part of the source frame, in fractions of it. */
export interface ZoomWindow {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** [time ms, cx, cy] */
export type PathPoint = [number, number, number];

export interface PreparedZoomSegment<S extends ZoomSegmentLike = ZoomSegmentLike> {
  seg: S;
  points: PathPoint[];
}

export type Point = [number, number];

export const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

export function easeInOutCubic(t: number): number {
  const u = clamp(t, 0, 1);
  if (u < 0.5) return 4 * u * u * u;
  const v = 2 - 2 * u;
  return 1 - (v * v * v) / 2;
}

/** The segment's own centre at its start, then its keyframes, stably by time; empty when it follows. */
export function keyframePath(seg: Pick<ZoomSegmentLike, "mode" | "keyframes" | "startMs" | "cx" | "cy">): PathPoint[] {
  if (seg.mode === ("follow" satisfies ZoomMode) || seg.keyframes.length === 0) return [];
  const path: PathPoint[] = [[seg.startMs, seg.cx, seg.cy], ...seg.keyframes.map((k): PathPoint => [k.tMs, k.cx, k.cy])];
  return path.sort((a, b) => a[0] - b[0]);
}

export function evalKeyframePath(t: number, path: readonly PathPoint[]): Point {
  const first = path[0];
  if (t <= first[0]) return [first[1], first[2]];
  for (let k = 0; k + 1 < path.length; k++) {
    const a = path[k];
    const b = path[k + 1];
    if (b[0] > t) {
      const e = easeInOutCubic((t - a[0]) / Math.max(b[0] - a[0], 1));
      return [a[1] + e * (b[1] - a[1]), a[2] + e * (b[2] - a[2])];
    }
  }
  const last = path[path.length - 1];
  return [last[1], last[2]];
}

function targetFrom(seg: ZoomSegmentLike, points: readonly PathPoint[], t: number, cursor: Point | null): Point {
  if (seg.mode === "follow") return cursor ?? [seg.cx, seg.cy];
  if (points.length === 0) return [seg.cx, seg.cy];
  return evalKeyframePath(t, points);
}

export function zoomTargetAt(seg: ZoomSegmentLike, t: number, cursor: Point | null = null): Point {
  return targetFrom(seg, keyframePath(seg), t, cursor);
}

export function prepareZoomSegments<S extends ZoomSegmentLike>(segments: readonly S[]): PreparedZoomSegment<S>[] {
  return segments.map((seg) => ({ seg, points: keyframePath(seg) }));
}

/** The unzoomed window for reframe ratio r: the largest centred window of the output's shape. */
export function baseZoomWindow(r: number): ZoomWindow {
  if (r === 1) return { x: 0, y: 0, w: 1, h: 1 };
  const w = Math.min(1, r);
  const h = Math.min(1, 1 / r);
  return { x: (1 - w) / 2, y: (1 - h) / 2, w, h };
}

/** Eased weight of a segment at t: 0 at its edges, 1 on its plateau. */
export function zoomProgress(seg: Pick<ZoomSegmentLike, "startMs" | "endMs" | "transitionMs">, t: number): number {
  const ramp = Math.max(Math.min(seg.transitionMs, (seg.endMs - seg.startMs) / 2), 1);
  if (t < seg.startMs + ramp) return easeInOutCubic((t - seg.startMs) / ramp);
  if (t > seg.endMs - ramp) return easeInOutCubic((seg.endMs - t) / ramp);
  return 1;
}

// A zoom below 1, or one that is not a number, acts as 1 (as in the export).
const fullZoom = (zoom: number) => (zoom > 1 ? zoom : 1);

export function segmentZoomWindow(seg: ZoomSegmentLike, target: Point, t: number, r: number): ZoomWindow {
  const B = baseZoomWindow(r);
  const p = zoomProgress(seg, t);
  const Z = fullZoom(seg.zoom);
  const z = 1 + (Z - 1) * p;
  const w = B.w / z;
  const h = B.h / z;
  const fx = clamp(target[0], 0, 1);
  const fy = clamp(target[1], 0, 1);
  const wZ = B.w / Z;
  const hZ = B.h / Z;
  const gx = clamp(fx, wZ / 2, 1 - wZ / 2) - wZ / 2;
  const gy = clamp(fy, hZ / 2, 1 - hZ / 2) - hZ / 2;
  const ax = (p * (fx - gx)) / wZ + ((1 - p) * (fx - B.x)) / B.w;
  const ay = (p * (fy - gy)) / hZ + ((1 - p) * (fy - B.y)) / B.h;
  return { x: clamp(fx - ax * w, 0, 1 - w), y: clamp(fy - ay * h, 0, 1 - h), w, h };
}

const covers = (seg: ZoomSegmentLike, t: number) => seg.startMs <= t && t < seg.endMs;

export function zoomWindowAt(segments: readonly ZoomSegmentLike[], t: number, cursor: Point | null = null, r = 1): ZoomWindow {
  const seg = segments.find((s) => covers(s, t));
  if (seg === undefined) return baseZoomWindow(r);
  return segmentZoomWindow(seg, zoomTargetAt(seg, t, cursor), t, r);
}

export function zoomWindowAtPrepared(prepared: readonly PreparedZoomSegment[], t: number, cursor: Point | null = null, r = 1): ZoomWindow {
  const hit = prepared.find((p) => covers(p.seg, t));
  if (hit === undefined) return baseZoomWindow(r);
  return segmentZoomWindow(hit.seg, targetFrom(hit.seg, hit.points, t, cursor), t, r);
}
