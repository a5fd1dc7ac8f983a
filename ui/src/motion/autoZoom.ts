// The automatic zoom: from the clicks, key presses, scrolls and cursor track of
// a recording, zoom segments that magnify where the user works, pan with the
// activity and stay wide where it spreads out. Runs on the page's main thread
// right after a recording and on a button press, over tracks of many thousand
// samples: every search is a bisection or a single forward pass.
import type { ClickEvent, CursorSample, KeyEvent, ScrollEvent, ZoomKeyframe, ZoomMode, ZoomSegment } from "../api/records";
import { rawCursorAt } from "./cursor";

export interface AutoZoomOptions {
  zoom: number;
  transitionMs: number;
  leadInMs: number;
  holdMs: number;
  maxGapMs: number;
  maxDistance: number;
  zoomOnTyping: boolean;
  zoomOnScroll: boolean;
}

export const autoZoomDefaults: Readonly<AutoZoomOptions> = Object.freeze({
  zoom: 1.9,
  transitionMs: 650,
  leadInMs: 350,
  holdMs: 900,
  maxGapMs: 1800,
  maxDistance: 0.22,
  zoomOnTyping: true,
  zoomOnScroll: true,
});

export interface AutoZoomActivity {
  clicks?: readonly Pick<ClickEvent, "tMs" | "x" | "y">[] | null;
  keys?: readonly Pick<KeyEvent, "tMs">[] | null;
  scrolls?: readonly Pick<ScrollEvent, "tMs" | "x" | "y">[] | null;
  samples?: readonly Pick<CursorSample, "tMs" | "x" | "y">[] | null;
}

/** A generated segment: exactly these keys, no visual style (a standard zoom). */
export interface GeneratedZoomSegment {
  id: string;
  startMs: number;
  endMs: number;
  zoom: number;
  cx: number;
  cy: number;
  transitionMs: number;
  mode: ZoomMode;
  keyframes: ZoomKeyframe[];
}

/**
 * A generated segment as the project holds it: every key of a zoom segment,
 * a standard zoom without cinematic settings.
 */
export function asZoomSegment(seg: GeneratedZoomSegment): ZoomSegment {
  return { ...seg, visualStyle: "standard", cinematic: null };
}

interface ActivityPoint {
  tMs: number;
  x: number;
  y: number;
}

const TYPING_GAP_MS = 700;
const TYPING_MIN_KEYS = 3;
const SCROLL_GAP_MS = 400;
const SCROLL_MIN = 1;
const BURST_SPACING_MS = 1000;
const SPREAD_WINDOW_MS = 1500;
const ZOOM_CAP_NUMERATOR = 0.92;
const MIN_SPREAD = 1e-6;
const MIN_ZOOM = 1.15;
const CENTRE_HALF_WINDOW_MS = 800;
const DEAD_ZONE = 0.25;
const HOLD_LEAD_MS = 600;
const HOLD_MIN_GAP_MS = 120;

/**
 * Points along the bursts of a time-sorted list: a gap over `gapMs` starts a
 * new burst; a burst of at least `minCount` items gives a point every second
 * from its first item to its last, placed at the item nearest in time.
 */
function burstPoints<T extends { tMs: number }>(
  sorted: readonly T[],
  gapMs: number,
  minCount: number,
  place: (item: T) => [number, number],
  out: ActivityPoint[],
) {
  let start = 0;
  while (start < sorted.length) {
    let end = start + 1;
    while (end < sorted.length && sorted[end].tMs - sorted[end - 1].tMs <= gapMs) end++;
    if (end - start >= minCount) {
      const first = sorted[start].tMs;
      const last = sorted[end - 1].tMs;
      let near = start;
      for (let T = first; T <= last; T += BURST_SPACING_MS) {
        // Times ascend, so the nearest item only moves forward; on equal
        // distance the earlier item stays.
        for (;;) {
          let next = near + 1;
          while (next < end && sorted[next].tMs === sorted[near].tMs) next++;
          if (next < end && Math.abs(sorted[next].tMs - T) < Math.abs(sorted[near].tMs - T)) near = next;
          else break;
        }
        const [x, y] = place(sorted[near]);
        out.push({ tMs: Math.round(T), x, y });
      }
    }
    start = end;
  }
}

const byTime = <T extends { tMs: number }>(list: readonly T[]) => [...list].sort((a, b) => a.tMs - b.tMs);
const dist = (ax: number, ay: number, bx: number, by: number) => Math.hypot(ax - bx, ay - by);

/** First index in ascending `times` with times[i] >= t (or > t when `after`). */
function bisect(times: readonly number[], t: number, after: boolean): number {
  let lo = 0;
  let hi = times.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (after ? times[mid] <= t : times[mid] < t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** Largest x or y range of the points within any 1500 ms window (inclusive) of the group. */
function groupSpread(g: readonly ActivityPoint[]): number {
  // Four monotonic index queues: their fronts hold the extremes of the window.
  const qs: number[][] = [[], [], [], []];
  const heads = [0, 0, 0, 0];
  const value = (q: number, i: number) => (q < 2 ? g[i].x : g[i].y);
  const keeps = (q: number, kept: number, added: number) =>
    q % 2 === 0 ? value(q, kept) > value(q, added) : value(q, kept) < value(q, added);
  let spread = 0;
  let far = 0;
  for (let i = 0; i < g.length; i++) {
    while (far < g.length && g[far].tMs <= g[i].tMs + SPREAD_WINDOW_MS) {
      for (let q = 0; q < 4; q++) {
        const list = qs[q];
        while (list.length > heads[q] && !keeps(q, list[list.length - 1], far)) list.pop();
        list.push(far);
      }
      far++;
    }
    for (let q = 0; q < 4; q++) while (qs[q][heads[q]] < i) heads[q]++;
    const xRange = g[qs[0][heads[0]]].x - g[qs[1][heads[1]]].x;
    const yRange = g[qs[2][heads[2]]].y - g[qs[3][heads[3]]].y;
    spread = Math.max(spread, xRange, yRange);
  }
  return spread;
}

function mergeInto(into: GeneratedZoomSegment, seg: GeneratedZoomSegment) {
  into.endMs = Math.max(into.endMs, seg.endMs);
  into.cx = (into.cx + seg.cx) / 2;
  into.cy = (into.cy + seg.cy) / 2;
  into.zoom = Math.min(into.zoom, seg.zoom);
  into.keyframes = [...into.keyframes, ...seg.keyframes]
    .filter((k) => k.tMs > into.startMs && k.tMs < into.endMs)
    .sort((a, b) => a.tMs - b.tMs);
}

export function AutoZoomGenerator(
  activity: AutoZoomActivity,
  durationMs: number,
  options: Partial<AutoZoomOptions> = {},
  newId: () => string = () => crypto.randomUUID(),
): GeneratedZoomSegment[] {
  const o: AutoZoomOptions = { ...autoZoomDefaults };
  const take = <K extends keyof AutoZoomOptions>(k: K) => {
    const v = options[k];
    if (v !== undefined) o[k] = v as AutoZoomOptions[K];
  };
  for (const k of Object.keys(options) as (keyof AutoZoomOptions)[]) take(k);
  const clicks = activity.clicks ?? [];
  const keys = activity.keys ?? [];
  const scrolls = activity.scrolls ?? [];
  const samples = activity.samples ?? [];

  const points: ActivityPoint[] = clicks.map((c) => ({ tMs: c.tMs, x: c.x, y: c.y }));
  if (o.zoomOnTyping && samples.length > 0) {
    burstPoints(byTime(keys), TYPING_GAP_MS, TYPING_MIN_KEYS, (k) => rawCursorAt(samples, k.tMs) as [number, number], points);
  }
  if (o.zoomOnScroll) burstPoints(byTime(scrolls), SCROLL_GAP_MS, SCROLL_MIN, (s) => [s.x, s.y], points);
  points.sort((a, b) => a.tMs - b.tMs);
  if (points.length === 0 || !(durationMs > 0)) return [];

  const groups: ActivityPoint[][] = [];
  for (const p of points) {
    const g = groups[groups.length - 1];
    const last = g?.[g.length - 1];
    if (last !== undefined && p.tMs - last.tMs <= o.maxGapMs && dist(p.x, p.y, last.x, last.y) <= o.maxDistance) g.push(p);
    else groups.push([p]);
  }

  const shortest = 2 * o.transitionMs + 200;
  const mode: ZoomMode = samples.length > 0 ? "follow" : "fixed";
  const made: GeneratedZoomSegment[] = [];
  for (const g of groups) {
    const F = g[0].tMs;
    const L = g[g.length - 1].tMs;
    let start = Math.max(0, F - o.leadInMs - o.transitionMs);
    let end = Math.min(durationMs, L + o.holdMs + o.transitionMs);
    if (end - start < shortest) {
      end = Math.min(durationMs, start + shortest);
      if (end - start < shortest) start = Math.max(0, end - shortest);
    }
    if (end - start < shortest) continue;

    const spread = groupSpread(g);
    const zoom = spread > MIN_SPREAD ? Math.min(o.zoom, ZOOM_CAP_NUMERATOR / spread) : o.zoom;
    if (zoom < MIN_ZOOM) continue;

    const times = g.map((p) => p.tMs);
    const centreAround = (t: number): [number, number] => {
      const from = bisect(times, t - CENTRE_HALF_WINDOW_MS, false);
      const to = bisect(times, t + CENTRE_HALF_WINDOW_MS, true);
      let sx = 0;
      let sy = 0;
      for (let i = from; i < to; i++) {
        sx += g[i].x;
        sy += g[i].y;
      }
      return [sx / (to - from), sy / (to - from)];
    };
    const [cx, cy] = centreAround(F);
    let centre: [number, number] = [cx, cy];
    const radius = DEAD_ZONE / zoom;
    const keyframes: ZoomKeyframe[] = [];
    for (const p of g) {
      if (dist(p.x, p.y, centre[0], centre[1]) <= radius) continue;
      const next = centreAround(p.tMs);
      const A = Math.max(F, Math.min(p.tMs, end - 1));
      const hold = A - HOLD_LEAD_MS;
      const lastKf = keyframes[keyframes.length - 1];
      if (hold > start && (lastKf === undefined || hold - lastKf.tMs > HOLD_MIN_GAP_MS)) {
        keyframes.push({ tMs: Math.round(hold), cx: centre[0], cy: centre[1] });
      }
      keyframes.push({ tMs: Math.round(A), cx: next[0], cy: next[1] });
      centre = next;
    }
    made.push({
      id: newId(),
      startMs: Math.round(start),
      endMs: Math.round(end),
      zoom,
      cx,
      cy,
      transitionMs: o.transitionMs,
      mode,
      keyframes,
    });
  }

  const result: GeneratedZoomSegment[] = [];
  for (const seg of made) {
    const last = result[result.length - 1];
    if (last !== undefined && seg.startMs < last.endMs) mergeInto(last, seg);
    else result.push({ ...seg, keyframes: [...seg.keyframes] });
  }
  return result;
}
