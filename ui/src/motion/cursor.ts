// The drawn cursor of the preview: the recorded position (interpolated and
// optionally smoothed), the click pulse of its size, the idle fade, the click
// ripples, and the mapping of a source point onto the canvas through the zoom,
// the tilt and the camera-operator motion. The export draws with the same
// numbers (golden vectors in tests/fixtures/motion/). Drawing goes through the
// narrow `CursorContext`, so tests can record the calls.
import type { ClickEvent, CursorSample, CursorTheme } from "../api/records";
import { warpPoint, type CineWarp } from "./cinematic";
import { clamp, type Point } from "./zoom";

export interface CardTransform {
  pivotX: number;
  pivotY: number;
  translateX: number;
  translateY: number;
  scale: number;
  angle: number;
  outputCx: number;
  outputCy: number;
  fit: number;
}

export interface PreviewMapping {
  rectX: number;
  rectY: number;
  rectW: number;
  rectH: number;
  cropX: number;
  cropY: number;
  cropW: number;
  cropH: number;
  warp: CineWarp | null;
  postTransform: CardTransform | null;
}

/** What drawing needs of a 2D canvas context. */
export interface CursorContext {
  fillStyle: string | CanvasGradient | CanvasPattern;
  strokeStyle: string | CanvasGradient | CanvasPattern;
  lineWidth: number;
  beginPath(): void;
  closePath(): void;
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  arc(x: number, y: number, radius: number, startAngle: number, endAngle: number): void;
  fill(): void;
  stroke(): void;
}

type Sample = Pick<CursorSample, "tMs" | "x" | "y">;
type Click = Pick<ClickEvent, "tMs" | "x" | "y"> & { endTMs?: number | null };

export const CURSOR_THEMES: readonly { value: CursorTheme; label: string }[] = [
  { value: "arrow", label: "Arrow" },
  { value: "arrowLight", label: "Light" },
  { value: "dot", label: "Dot" },
  { value: "ring", label: "Ring" },
];

export const MAX_SMOOTHING_MS = 320;
export const CURSOR_SIZE_FACTOR = 0.042;
export const RIPPLE_SIZE_FACTOR = 0.055;
export const PULSE_MS = 350;
export const RIPPLE_MS = 500;
export const IDLE_AFTER_MS = 2000;
export const IDLE_FADE_MS = 600;
const MOVE_THRESHOLD = 1e-4;

/** The 17 Gaussian taps exp(-0.5 (k/4)^2), k = -8..8, and their sum; computed once. */
export const SMOOTH_WEIGHTS: readonly number[] = Array.from({ length: 17 }, (_, i) => {
  const z = (i - 8) / 4;
  return Math.exp(-0.5 * (z * z));
});
const SMOOTH_SUM = SMOOTH_WEIGHTS.reduce((a, b) => a + b, 0);

export function rawCursorAt(samples: readonly Sample[], t: number): Point | null {
  const n = samples.length;
  if (n === 0) return null;
  const first = samples[0];
  if (t <= first.tMs) return [first.x, first.y];
  const last = samples[n - 1];
  if (t >= last.tMs) return [last.x, last.y];
  let lo = 0;
  let hi = n - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (t >= samples[mid].tMs) lo = mid;
    else hi = mid;
  }
  const a = samples[lo];
  const b = samples[hi];
  // Equal times never divide by zero (the export counts a zero gap as 1 ms).
  const d = b.tMs - a.tMs;
  const f = (t - a.tMs) / (d === 0 ? 1 : d);
  return [a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)];
}

export function smoothCursorAt(samples: readonly Sample[], t: number, smoothing: number): Point | null {
  if (samples.length === 0) return null;
  const amount = Number.isNaN(smoothing) ? 0 : clamp(smoothing, 0, 1);
  const R = MAX_SMOOTHING_MS * amount;
  if (R < 1) return rawCursorAt(samples, t);
  const step = R / 8;
  let sx = 0;
  let sy = 0;
  for (let k = -8; k <= 8; k++) {
    const p = rawCursorAt(samples, t + k * step) as Point;
    sx += SMOOTH_WEIGHTS[k + 8] * p[0];
    sy += SMOOTH_WEIGHTS[k + 8] * p[1];
  }
  return [sx / SMOOTH_SUM, sy / SMOOTH_SUM];
}

export function applyCardTransform(T: CardTransform, x: number, y: number): [number, number] {
  const dx = x - T.pivotX;
  const dy = y - T.pivotY;
  const c = Math.cos(T.angle);
  const s = Math.sin(T.angle);
  const X = T.pivotX + T.translateX + T.scale * (dx * c - dy * s);
  const Y = T.pivotY + T.translateY + T.scale * (dx * s + dy * c);
  return [T.outputCx + T.fit * (X - T.outputCx), T.outputCy + T.fit * (Y - T.outputCy)];
}

/** A source point (fractions) on the canvas, or null when it lies outside the shown part. */
export function mapContentPoint(M: PreviewMapping, x: number, y: number): [number, number] | null {
  const u = (x - M.cropX) / M.cropW;
  const v = (y - M.cropY) / M.cropH;
  // Without a tilt a little beyond the window is still drawn (the zoomed card
  // shows more than the window); the tilted card shows exactly it.
  const m = M.warp ? 0 : 0.2;
  if (!(u >= -m && u <= 1 + m && v >= -m && v <= 1 + m)) return null;
  let P: [number, number] = [M.rectX + u * M.rectW, M.rectY + v * M.rectH];
  if (M.warp) P = warpPoint(M.warp, P[0], P[1]);
  if (M.postTransform) P = applyCardTransform(M.postTransform, P[0], P[1]);
  return P;
}

/** Canvas pixels per source pixel at the frame's zoom and camera motion. */
export function contentScale(M: PreviewMapping, sourceHeight: number): number {
  let s = M.rectH / (M.cropH * sourceHeight);
  if (M.postTransform) s *= M.postTransform.scale * M.postTransform.fit;
  return s;
}

export function pressScaleAt(clicks: readonly Click[], t: number): number {
  let scale = 1;
  for (const c of clicks) {
    if (!(c.tMs <= t && t < c.tMs + PULSE_MS)) continue;
    const u = (t - c.tMs) / PULSE_MS;
    scale += 0.45 * Math.exp(-2.5 * u) * Math.sin(2 * Math.PI * u);
  }
  return Math.max(scale, 0.6);
}

export function idleAlphaAt(samples: readonly Sample[], clicks: readonly Click[], t: number): number {
  const n = samples.length;
  if (n === 0 || t <= samples[0].tMs) return 1;
  let lo = 0;
  let hi = n - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (t >= samples[mid].tMs) lo = mid;
    else hi = mid;
  }
  const at = t >= samples[hi].tMs ? hi : lo;
  let last = samples[0].tMs;
  for (let i = at; i >= 1; i--) {
    const a = samples[i];
    const b = samples[i - 1];
    if (Math.abs(a.x - b.x) > MOVE_THRESHOLD || Math.abs(a.y - b.y) > MOVE_THRESHOLD) {
      last = a.tMs;
      break;
    }
  }
  for (const c of clicks) {
    if (c.tMs <= t) last = Math.max(last, c.tMs);
    if (c.endTMs != null && c.endTMs <= t) last = Math.max(last, c.endTMs);
  }
  return clamp(1 - (t - last - IDLE_AFTER_MS) / IDLE_FADE_MS, 0, 1);
}

const dark = (a: number) => `rgba(16,16,20,${a})`;
const light = (a: number) => `rgba(255,255,255,${a})`;

const ARROW: readonly [number, number][] = [
  [0, 0],
  [0, 0.836],
  [0.196, 0.655],
  [0.304, 0.924],
  [0.413, 0.88],
  [0.302, 0.612],
  [0.572, 0.612],
];

function circle(ctx: CursorContext, x: number, y: number, r: number) {
  ctx.beginPath();
  ctx.arc(x, y, r, 0, 2 * Math.PI);
}

export function drawCursor(
  ctx: CursorContext,
  M: PreviewMapping,
  sourceWidth: number,
  sourceHeight: number,
  position: Readonly<Point>,
  size: number,
  theme: CursorTheme = "arrow",
  alpha = 1,
): void {
  if (!(alpha > 0)) return;
  const p = mapContentPoint(M, position[0], position[1]);
  if (p === null) return;
  const D = CURSOR_SIZE_FACTOR * Math.min(sourceWidth, sourceHeight) * size * contentScale(M, sourceHeight);
  if (!(D >= 3)) return;
  const [x, y] = p;
  if (theme === "dot") {
    circle(ctx, x, y, 0.3 * D);
    ctx.fillStyle = dark(alpha);
    ctx.fill();
    ctx.lineWidth = Math.max(0.128 * D, 1);
    ctx.strokeStyle = light(0.9 * alpha);
    ctx.stroke();
    return;
  }
  if (theme === "ring") {
    circle(ctx, x, y, 0.36 * D);
    ctx.lineWidth = Math.max(0.304 * D, 1.5);
    ctx.strokeStyle = dark(0.85 * alpha);
    ctx.stroke();
    ctx.lineWidth = Math.max(0.16 * D, 1);
    ctx.strokeStyle = light(0.95 * alpha);
    ctx.stroke();
    return;
  }
  const isLight = theme === "arrowLight";
  const outline = isLight ? dark(0.9 * alpha) : light(0.9 * alpha);
  const body = isLight ? light(alpha) : dark(alpha);
  const o = Math.max(0.045 * D, 1);
  const shifts: [number, number][] = [[-o, 0], [o, 0], [0, -o], [0, o], [-o, -o], [o, -o], [-o, o], [o, o], [0, 0]];
  shifts.forEach(([sx, sy], pass) => {
    ctx.beginPath();
    ARROW.forEach(([ax, ay], i) => {
      const px = x + ax * D + sx;
      const py = y + ay * D + sy;
      if (i === 0) ctx.moveTo(px, py);
      else ctx.lineTo(px, py);
    });
    ctx.closePath();
    ctx.fillStyle = pass === shifts.length - 1 ? body : outline;
    ctx.fill();
  });
}

export function drawRipples(
  ctx: CursorContext,
  M: PreviewMapping,
  sourceWidth: number,
  sourceHeight: number,
  clicks: readonly Click[],
  t: number,
): void {
  const R = RIPPLE_SIZE_FACTOR * Math.min(sourceWidth, sourceHeight) * contentScale(M, sourceHeight);
  for (const c of clicks) {
    if (!(c.tMs <= t && t < c.tMs + RIPPLE_MS)) continue;
    const p = mapContentPoint(M, c.x, c.y);
    if (p === null) continue;
    const u = (t - c.tMs) / RIPPLE_MS;
    const fade = 1 - u;
    const radius = R * (0.2 + 0.8 * (1 - fade * fade * fade));
    circle(ctx, p[0], p[1], radius);
    ctx.fillStyle = `rgba(255,255,255,${0.18 * fade})`;
    ctx.fill();
    ctx.lineWidth = Math.max(0.1 * R, 1.5);
    ctx.strokeStyle = `rgba(255,255,255,${0.5 * fade})`;
    ctx.stroke();
  }
}
