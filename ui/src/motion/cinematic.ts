// The cinematic tilt: while a zoom segment of the cinematic style is active the
// card turns in perspective about its vertical axis, easing with the segment.
// `cinematicStateAt` gives the tilt of a source time, `cineWarp` the perspective
// that the compositor, the cursor, the ripples and the blur boxes map through.
import { clamp, zoomProgress, type ZoomSegmentLike } from "./zoom";

/** 30 degrees: the tilt at amount 1. */
export const MAX_TILT = Math.PI / 6;
export const PERSPECTIVE_FACTOR = 0.8;
/** The perspective divisor d + sin·dx is kept at or above this share of d. */
const MIN_DIVISOR_SHARE = 0.25;
export const DEFAULT_CINEMATIC = { direction: "right", intensity: 75, blur: true } as const;

export interface CinematicState {
  amount: number;
  dir: 1 | -1;
  blur: boolean;
}

export interface CineWarp {
  cx: number;
  cy: number;
  sin: number;
  cos: number;
  d: number;
  pop: number;
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export function cinematicStateAt(segments: readonly ZoomSegmentLike[], t: number): CinematicState | null {
  const seg = segments.find((s) => s.startMs <= t && t < s.endMs);
  if (seg === undefined || seg.visualStyle !== "cinematic") return null;
  const c = seg.cinematic ?? DEFAULT_CINEMATIC;
  const amount = zoomProgress(seg, t) * clamp(c.intensity / 100, 0, 1);
  if (!(amount > 0)) return null;
  return { amount, dir: c.direction === "left" ? -1 : 1, blur: c.blur };
}

/**
 * The tilt angle of a state on a card `halfWidth` pixels either side of its
 * centre with perspective distance d. A strongly magnified card at full tilt
 * would reach the vanishing line (d + sin·dx → 0) and turn inside out, so the
 * angle is limited to keep the divisor at a quarter of d, as the export does.
 */
export function tiltAngle(state: CinematicState, d: number, halfWidth: number): number {
  const theta = state.amount * (state.dir * MAX_TILT);
  if (!(halfWidth > 0)) return theta;
  const limit = Math.max(((1 - MIN_DIVISOR_SHARE) * d) / halfWidth, 0);
  if (limit >= 1 || !(Math.abs(Math.sin(theta)) > limit)) return theta;
  return Math.sign(theta) * Math.asin(limit);
}

/** `card`: the magnified card rectangle; `width`: that card's width before magnification. */
export function cineWarp(card: Rect, width: number, state: CinematicState): CineWarp {
  const d = PERSPECTIVE_FACTOR * width;
  const theta = tiltAngle(state, d, card.w / 2);
  const sin = Math.sin(theta);
  return { cx: card.x + card.w / 2, cy: card.y + card.h / 2, sin, cos: Math.cos(theta), d, pop: 1 - Math.abs(sin) / 1.6 };
}

export const warpScale = (w: CineWarp, x: number): number => (w.pop * w.d) / (w.d + (x - w.cx) * w.sin);

export const warpX = (w: CineWarp, x: number): number => w.cx + (x - w.cx) * w.cos * warpScale(w, x);

export function warpPoint(w: CineWarp, x: number, y: number): [number, number] {
  const s = warpScale(w, x);
  return [w.cx + (x - w.cx) * w.cos * s, w.cy + (y - w.cy) * s];
}

export const unwarpX = (w: CineWarp, X: number): number => w.cx + (w.d * (X - w.cx)) / (w.pop * w.d * w.cos - (X - w.cx) * w.sin);

export function unwarpPoint(w: CineWarp, X: number, Y: number): [number, number] {
  const x = unwarpX(w, X);
  return [x, w.cy + (Y - w.cy) / warpScale(w, x)];
}

/** The part of the flat card (whole pixels) that the tilt brings onto the canvas, or null. */
export function warpVisibleBounds(w: CineWarp, card: Rect, canvasW: number, canvasH: number): Rect | null {
  const xa = unwarpX(w, 0);
  const xb = unwarpX(w, canvasW);
  const left = Math.max(card.x, Math.min(xa, xb)) - 2;
  const right = Math.min(card.x + card.w, Math.max(xa, xb)) + 2;
  const s = Math.min(warpScale(w, card.x), warpScale(w, card.x + card.w));
  const top = Math.max(card.y, w.cy + (0 - w.cy) / s) - 2;
  const bottom = Math.min(card.y + card.h, w.cy + (canvasH - w.cy) / s) + 2;
  const x = Math.floor(left);
  const y = Math.floor(top);
  const width = Math.ceil(right) - x;
  const height = Math.ceil(bottom) - y;
  if (width <= 0 || height <= 0) return null;
  return { x, y, w: width, h: height };
}

/** [left, top, right, bottom] of a box holding the tilted image of the rectangle. */
export function warpRectBounds(w: CineWarp, x0: number, y0: number, x1: number, y1: number): [number, number, number, number] {
  const s0 = warpScale(w, x0);
  const s1 = warpScale(w, x1);
  const lo = Math.min(s0, s1);
  const hi = Math.max(s0, s1);
  const a = warpX(w, x0);
  const b = warpX(w, x1);
  return [
    Math.min(a, b),
    w.cy + (y0 - w.cy) * (y0 >= w.cy ? lo : hi),
    Math.max(a, b),
    w.cy + (y1 - w.cy) * (y1 >= w.cy ? hi : lo),
  ];
}
