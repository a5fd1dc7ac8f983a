// The editor's live preview picture: the recorded screen shown as a rounded
// card on a background, with its drop shadow and window chrome, magnified by
// the zoom, moved by the camera operator and tilted by the cinematic zoom.
// Every size follows from the canvas size, so the preview shows the exported
// picture at any canvas size; the export lays the card out with the same
// numbers (checked against tests/fixtures/motion/motion-vectors.json).
//
// Free functions on a canvas 2D context plus a few module-level caches (there
// is one preview at a time). Each cache keeps one entry and redraws into its
// existing canvas element. The overlays drawn over the picture live in
// overlays.ts.
import type { BackgroundStyle, FrameStyle, StyleSettings } from "../api/records";
import { cineWarp, warpScale, warpVisibleBounds, warpX, type CinematicState, type Rect } from "../motion/cinematic";
import { applyCardTransform, type CardTransform } from "../motion/cursor";
import type { OperatorMotion } from "../motion/operator";
import { baseZoomWindow, clamp, type ZoomWindow } from "../motion/zoom";

export { applyCardTransform } from "../motion/cursor";
export type { CardTransform } from "../motion/cursor";
export type { Rect } from "../motion/cinematic";

export interface CardLayout {
  /** The whole card, chrome bar included. */
  card: Rect;
  /** Where the screen content is drawn: the card below the bar. */
  video: Rect;
  radius: number;
  /** Height of the chrome bar; 0 without chrome. */
  barH: number;
}

export interface ComposeResult {
  /** The layout the content was drawn with (magnified when zoomed). */
  layout: CardLayout;
  camera: CardTransform;
}

/** Anything `drawImage` accepts with an intrinsic picture: a video, an image, a canvas. */
export type FrameSource = CanvasImageSource;

export type MediaUrl = (path: string) => string;

/** The fill of the "ambient" background and its fallback. */
export const AMBIENT_BASE = "rgb(12,12,16)";
/** What an image background shows until the picture has loaded. */
export const IMAGE_PLACEHOLDER = "#11111b";
/** How much the cinematic tilt darkens the background at full amount. */
export const CINE_DARKEN = 0.4;
const STRIP = 8;
const STRIP_OVERLAP = 0.5;

// ------------------------------------------------------------ geometry

/** The source pixels the reframing crop keeps. */
export function reframeCropSize(srcW: number, srcH: number, aspect: number): [number, number] {
  return [srcW * Math.min(1, aspect), srcH * Math.min(1, 1 / aspect)];
}

/** The chrome bar's height as a share of the content height. */
export function chromeRatio(frame: FrameStyle): number {
  if (frame === "macos") return 0.045;
  if (frame === "browser") return 0.075;
  return 0;
}

type LayoutStyle = Pick<StyleSettings, "paddingPct" | "cornerRadiusPct" | "frame">;

export function layoutCard(W: number, H: number, contentW: number, contentH: number, style: LayoutStyle): CardLayout {
  const p = (Math.min(W, H) * clamp(style.paddingPct, 0, 40)) / 100;
  const aw = Math.max(W - 2 * p, 16);
  const ah = Math.max(H - 2 * p, 16);
  const c = chromeRatio(style.frame);
  const s = Math.min(aw / contentW, ah / (contentH * (1 + c)));
  const vw = contentW * s;
  const vh = contentH * s;
  const barH = vh * c;
  const card = { x: (W - vw) / 2, y: (H - (vh + barH)) / 2, w: vw, h: vh + barH };
  return {
    card,
    video: { x: card.x, y: card.y + barH, w: vw, h: vh },
    radius: (Math.min(card.w, card.h) * clamp(style.cornerRadiusPct, 0, 50)) / 100,
    barH,
  };
}

/** The source area the whole magnified card shows: a window of the crop's size around the zoom window. */
export function cardWindow(z: ZoomWindow, aspect = 1): ZoomWindow {
  const base = baseZoomWindow(aspect);
  if (z.w === base.w && z.h === base.h) return z;
  return {
    x: clamp(z.x + z.w / 2 - base.w / 2, 0, 1 - base.w),
    y: clamp(z.y + z.h / 2 - base.h / 2, 0, 1 - base.h),
    w: base.w,
    h: base.h,
  };
}

/**
 * The card magnified so that the zoom window lands exactly on the unmagnified
 * content rectangle; the rest of the card reaches beyond it. The very same
 * object when the window needs no magnification.
 */
export function magnifyLayout(L: CardLayout, z: ZoomWindow, aspect = 1): CardLayout {
  const r = cardWindow(z, aspect);
  if (r.x === z.x && r.y === z.y && r.w === z.w && r.h === z.h) return L;
  const k = r.w / z.w;
  const video = {
    x: L.video.x - ((z.x - r.x) / z.w) * L.video.w,
    y: L.video.y - ((z.y - r.y) / z.h) * L.video.h,
    w: L.video.w * k,
    h: L.video.h * (r.h / z.h),
  };
  const barH = L.barH * k;
  return {
    card: { x: video.x, y: video.y - barH, w: video.w, h: video.h + barH },
    video,
    radius: L.radius * k,
    barH,
  };
}

/** The axis-aligned box of a rectangle's four corners under the transform. */
export function transformedBounds(rect: Rect, T: CardTransform): Rect {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const [cx, cy] of [
    [rect.x, rect.y],
    [rect.x + rect.w, rect.y],
    [rect.x, rect.y + rect.h],
    [rect.x + rect.w, rect.y + rect.h],
  ]) {
    const [X, Y] = applyCardTransform(T, cx, cy);
    x0 = Math.min(x0, X);
    y0 = Math.min(y0, Y);
    x1 = Math.max(x1, X);
    y1 = Math.max(y1, Y);
  }
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

/**
 * The camera operator's motion as a transform of the card at rest; a motion
 * that would carry the card past the canvas edge shrinks the whole moved
 * picture about the canvas centre (`fit` below 1) instead of cutting it off.
 */
export function operatorTransform(L: CardLayout, m: OperatorMotion, W: number, H: number): CardTransform {
  const T: CardTransform = {
    pivotX: L.video.x + L.video.w / 2,
    pivotY: L.video.y + L.video.h / 2,
    translateX: m.tx * L.video.h,
    translateY: m.ty * L.video.h,
    scale: m.scale,
    angle: m.angle,
    fit: 1,
    outputCx: W / 2,
    outputCy: H / 2,
  };
  const B = transformedBounds(L.card, T);
  const ex = Math.max(Math.abs(B.x - W / 2), Math.abs(B.x + B.w - W / 2));
  const ey = Math.max(Math.abs(B.y - H / 2), Math.abs(B.y + B.h - H / 2));
  T.fit = Math.min(1, ex > 0 ? W / 2 / ex : 1, ey > 0 ? H / 2 / ey : 1);
  return T;
}

/** A canvas point back onto the card: the inverse of `applyCardTransform`. */
export function untransformPoint(T: CardTransform, x: number, y: number): [number, number] {
  const ux = T.outputCx + (x - T.outputCx) / T.fit;
  const uy = T.outputCy + (y - T.outputCy) / T.fit;
  const a = ux - T.pivotX - T.translateX;
  const b = uy - T.pivotY - T.translateY;
  const c = Math.cos(T.angle);
  const s = Math.sin(T.angle);
  return [T.pivotX + (a * c + b * s) / T.scale, T.pivotY + (-a * s + b * c) / T.scale];
}

/** Sets the mapping of `applyCardTransform` on the context (on top of its current one). */
export function setCardTransform(ctx: CanvasRenderingContext2D, T: CardTransform): void {
  ctx.translate(T.outputCx, T.outputCy);
  ctx.scale(T.fit, T.fit);
  ctx.translate(-T.outputCx, -T.outputCy);
  ctx.translate(T.pivotX + T.translateX, T.pivotY + T.translateY);
  ctx.rotate(T.angle);
  ctx.scale(T.scale, T.scale);
  ctx.translate(-T.pivotX, -T.pivotY);
}

export const isIdentityTransform = (T: CardTransform): boolean =>
  T.fit === 1 && T.scale === 1 && T.angle === 0 && T.translateX === 0 && T.translateY === 0;

function roundedRectPath(ctx: CanvasRenderingContext2D, r: Rect, radius: number): void {
  const rr = Math.max(0, Math.min(radius, Math.abs(r.w) / 2, Math.abs(r.h) / 2));
  ctx.beginPath();
  if (rr <= 0) {
    ctx.rect(r.x, r.y, r.w, r.h);
    return;
  }
  ctx.moveTo(r.x + rr, r.y);
  ctx.arcTo(r.x + r.w, r.y, r.x + r.w, r.y + r.h, rr);
  ctx.arcTo(r.x + r.w, r.y + r.h, r.x, r.y + r.h, rr);
  ctx.arcTo(r.x, r.y + r.h, r.x, r.y, rr);
  ctx.arcTo(r.x, r.y, r.x + r.w, r.y, rr);
  ctx.closePath();
}
export { roundedRectPath };

// ------------------------------------------------------------ pixels

/**
 * Blurs RGBA bytes in place (all four channels): three rounds of a
 * horizontal and a vertical running-sum box of 2r + 1 taps, edge pixels
 * repeated, each output rounded. Three box rounds come close to a Gaussian.
 */
export function boxBlur(pixels: Uint8ClampedArray | Uint8Array, w: number, h: number, r: number): void {
  r = Math.floor(r);
  if (r <= 0 || w <= 0 || h <= 0) return;
  const scratch = new Uint8ClampedArray(w * h * 4);
  const n = 2 * r + 1;
  // One line of `len` samples from `src` (start offset, step in bytes) into `dst`.
  const line = (src: Uint8ClampedArray | Uint8Array, dst: Uint8ClampedArray | Uint8Array, start: number, step: number, len: number) => {
    const last = len - 1;
    for (let c = 0; c < 4; c++) {
      const at = (i: number) => src[start + (i < 0 ? 0 : i > last ? last : i) * step + c];
      let sum = 0;
      for (let i = -r; i <= r; i++) sum += at(i);
      for (let i = 0; i < len; i++) {
        dst[start + i * step + c] = Math.round(sum / n);
        sum += at(i + r + 1) - at(i - r);
      }
    }
  };
  for (let round = 0; round < 3; round++) {
    for (let y = 0; y < h; y++) line(pixels, scratch, y * w * 4, 4, w);
    for (let x = 0; x < w; x++) line(scratch, pixels, x * 4, w * 4, h);
  }
}

function newCanvas(w = 1, h = 1): HTMLCanvasElement {
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  return c;
}

function context(c: HTMLCanvasElement, readBack = false): CanvasRenderingContext2D {
  const ctx = c.getContext("2d", readBack ? { willReadFrequently: true } : undefined);
  if (!ctx) throw new Error("the preview cannot draw: no 2D canvas context");
  return ctx;
}

/** Resizes a cached canvas (which also clears it) only when the size changes. */
function sized(c: HTMLCanvasElement, w: number, h: number): HTMLCanvasElement {
  if (c.width !== w) c.width = w;
  if (c.height !== h) c.height = h;
  return c;
}

// ------------------------------------------------------------ backgrounds

const images = new Map<string, HTMLImageElement>();
let imageLoads = 0;
const imageLoadListeners = new Set<() => void>();

/** Calls `listener` whenever a background image finishes loading; gives the function that stops it. */
export function onBackgroundImageLoad(listener: () => void): () => void {
  imageLoadListeners.add(listener);
  return () => {
    imageLoadListeners.delete(listener);
  };
}

/**
 * How many background images have finished loading. A paused frame drawn
 * while its image was still on the way shows the placeholder; a change of
 * this count tells the preview to draw that frame again.
 */
export function backgroundImageLoads(): number {
  return imageLoads;
}

function cachedImage(url: string): HTMLImageElement {
  let img = images.get(url);
  if (!img) {
    const created = new Image();
    created.crossOrigin = "anonymous";
    created.onload = () => {
      imageLoads++;
      for (const listener of [...imageLoadListeners]) listener();
    };
    // A failed load is forgotten, so the next frame asks again.
    created.onerror = () => {
      if (images.get(url) === created) images.delete(url);
    };
    created.src = url;
    images.set(url, created);
    img = created;
  }
  return img;
}

/** Paints the background; false while an image background has not loaded yet. */
export function drawBackground(ctx: CanvasRenderingContext2D, background: BackgroundStyle, W: number, H: number, mediaUrl: MediaUrl): boolean {
  switch (background.kind) {
    case "solid":
      ctx.fillStyle = background.color;
      ctx.fillRect(0, 0, W, H);
      return true;
    case "gradient": {
      const th = (background.angleDeg * Math.PI) / 180;
      const dx = Math.sin(th);
      const dy = -Math.cos(th);
      const h = (W * Math.abs(dx) + H * Math.abs(dy)) / 2;
      const g = ctx.createLinearGradient(W / 2 - h * dx, H / 2 - h * dy, W / 2 + h * dx, H / 2 + h * dy);
      g.addColorStop(0, background.from);
      g.addColorStop(1, background.to);
      ctx.fillStyle = g;
      ctx.fillRect(0, 0, W, H);
      return true;
    }
    case "image": {
      const img = cachedImage(mediaUrl(background.path));
      if (img.complete && img.naturalWidth > 0) {
        const s = Math.max(W / img.naturalWidth, H / img.naturalHeight);
        const w = img.naturalWidth * s;
        const h = img.naturalHeight * s;
        ctx.drawImage(img, (W - w) / 2, (H - h) / 2, w, h);
        return true;
      }
      ctx.fillStyle = IMAGE_PLACEHOLDER;
      ctx.fillRect(0, 0, W, H);
      return false;
    }
    default:
      ctx.fillStyle = AMBIENT_BASE;
      ctx.fillRect(0, 0, W, H);
      return true;
  }
}

/** The background blur radius in canvas pixels (image backgrounds only). */
export function backgroundBlurRadius(style: Pick<StyleSettings, "background" | "backgroundBlur">, H: number): number {
  if (style.background.kind !== "image") return 0;
  return Math.round((clamp(style.backgroundBlur, 0, 60) * H) / 1080);
}

function blurCanvas(c: HTMLCanvasElement, r: number): void {
  if (r <= 0) return;
  const ctx = context(c, true);
  const data = ctx.getImageData(0, 0, c.width, c.height);
  boxBlur(data.data, c.width, c.height, r);
  ctx.putImageData(data, 0, 0);
}

let ambientGrid: HTMLCanvasElement | null = null;

/**
 * The ambient glow: the visible part of the video shrunk to 16 × 9 pixels,
 * blurred, darkened by the intensity and stretched over the canvas. False
 * when the video's pixels cannot be read back (a tainted canvas).
 */
export function drawAmbient(
  ctx: CanvasRenderingContext2D,
  video: FrameSource,
  srcW: number,
  srcH: number,
  window: ZoomWindow,
  W: number,
  H: number,
  intensity: number,
): boolean {
  ambientGrid ??= newCanvas(16, 9);
  const g = context(ambientGrid, true);
  let data: ImageData;
  try {
    g.clearRect(0, 0, 16, 9);
    g.imageSmoothingEnabled = true;
    g.imageSmoothingQuality = "high";
    g.drawImage(video, window.x * srcW, window.y * srcH, window.w * srcW, window.h * srcH, 0, 0, 16, 9);
    data = g.getImageData(0, 0, 16, 9);
  } catch {
    return false;
  }
  boxBlur(data.data, 16, 9, 2);
  const f = 0.16 + 0.46 * clamp(intensity / 100, 0, 1);
  const px = data.data;
  for (let i = 0; i < px.length; i += 4) {
    px[i] = Math.min(255, Math.round(px[i] * f));
    px[i + 1] = Math.min(255, Math.round(px[i + 1] * f));
    px[i + 2] = Math.min(255, Math.round(px[i + 2] * f));
    px[i + 3] = 255;
  }
  g.putImageData(data, 0, 0);
  ctx.save();
  ctx.imageSmoothingEnabled = true;
  ctx.drawImage(ambientGrid, 0, 0, 16, 9, 0, 0, W, H);
  ctx.restore();
  return true;
}

// ------------------------------------------------------------ shadow

export interface ShadowParams {
  blur: number;
  offset: number;
  opacity: number;
}

/** Blur, downward offset and opacity of the drop shadow; null when it is off. */
export function shadowParams(shadow: number, W: number, H: number): ShadowParams | null {
  const s = clamp(shadow / 100, 0, 1);
  if (!(s > 0)) return null;
  const blur = Math.min(W, H) * 0.05 * (0.3 + 0.7 * s);
  return { blur, offset: 0.3 * blur, opacity: 0.6 * s };
}

/** Signed distance from a point to a rounded rectangle (negative inside). */
export function roundedRectDistance(px: number, py: number, rect: Rect, radius: number): number {
  const hw = rect.w / 2;
  const hh = rect.h / 2;
  const rho = Math.min(radius, hw, hh);
  const qx = Math.abs(px - (rect.x + hw)) - (hw - rho);
  const qy = Math.abs(py - (rect.y + hh)) - (hh - rho);
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - rho;
}

export interface ShadowMask {
  x: number;
  y: number;
  w: number;
  h: number;
  /** Darkening per pixel, row by row. */
  mask: Float32Array;
}

let maskCache: { key: string; mask: ShadowMask | null } | null = null;
let spriteCache: { key: string; canvas: HTMLCanvasElement } | null = null;
let spriteCanvas: HTMLCanvasElement | null = null;

function maskKey(W: number, H: number, card: Rect, radius: number, shadow: number): string {
  return `${W},${H},${card.x},${card.y},${card.w},${card.h},${radius},${shadow}`;
}

/**
 * The shadow's darkening per pixel for a card at rest, over its box clipped
 * to the canvas; null when the shadow is off or its box misses the canvas.
 * Computed once per canvas size, card, radius and strength.
 */
export function shadowMask(W: number, H: number, layout: CardLayout, shadow: number): ShadowMask | null {
  const key = maskKey(W, H, layout.card, layout.radius, shadow);
  if (maskCache?.key === key) return maskCache.mask;
  const mask = computeShadowMask(W, H, layout, shadow);
  maskCache = { key, mask };
  return mask;
}

function computeShadowMask(W: number, H: number, layout: CardLayout, shadow: number): ShadowMask | null {
  const p = shadowParams(shadow, W, H);
  if (!p) return null;
  const { blur: b, offset: o, opacity: a } = p;
  const card = { ...layout.card, y: layout.card.y + o };
  const x0 = Math.max(Math.floor(card.x - b), 0);
  const y0 = Math.max(Math.floor(card.y - b), 0);
  const x1 = Math.min(Math.ceil(card.x + card.w + b), W);
  const y1 = Math.min(Math.ceil(card.y + card.h + b), H);
  if (x0 >= x1 || y0 >= y1) return null;
  const w = x1 - x0;
  const h = y1 - y0;
  const mask = new Float32Array(w * h);
  for (let j = 0; j < h; j++) {
    const py = y0 + j + 0.5;
    for (let i = 0; i < w; i++) {
      const d = roundedRectDistance(x0 + i + 0.5, py, card, layout.radius);
      mask[j * w + i] = d <= 0 ? a : d < b ? a * (1 - d / b) ** 2 : 0;
    }
  }
  return { x: x0, y: y0, w, h, mask };
}

/** Darkens R, G and B under the mask in place; alpha untouched. */
export function darkenWithMask(pixels: Uint8ClampedArray, m: ShadowMask): void {
  for (let i = 0; i < m.mask.length; i++) {
    const v = m.mask[i];
    if (v === 0) continue;
    const o = i * 4;
    const keep = 1 - v;
    pixels[o] = Math.round(pixels[o] * keep);
    pixels[o + 1] = Math.round(pixels[o + 1] * keep);
    pixels[o + 2] = Math.round(pixels[o + 2] * keep);
  }
}

function shadowSprite(W: number, H: number, layout: CardLayout, shadow: number): { m: ShadowMask; canvas: HTMLCanvasElement } | null {
  const m = shadowMask(W, H, layout, shadow);
  if (!m) return null;
  const key = maskKey(W, H, layout.card, layout.radius, shadow);
  if (spriteCache?.key === key) return { m, canvas: spriteCache.canvas };
  spriteCanvas = sized(spriteCanvas ?? newCanvas(), m.w, m.h);
  const ctx = context(spriteCanvas);
  const img = ctx.createImageData(m.w, m.h);
  for (let i = 0; i < m.mask.length; i++) img.data[i * 4 + 3] = Math.round(m.mask[i] * 255);
  ctx.putImageData(img, 0, 0);
  spriteCache = { key, canvas: spriteCanvas };
  return { m, canvas: spriteCanvas };
}

/**
 * The drop shadow of `layout` as a cached sprite; with a magnified `target`
 * the same sprite is scaled along with the card.
 */
export function drawShadow(ctx: CanvasRenderingContext2D, W: number, H: number, layout: CardLayout, shadow: number, target: CardLayout = layout): void {
  const sprite = shadowSprite(W, H, layout, shadow);
  if (!sprite) return;
  const { m, canvas } = sprite;
  if (target === layout) {
    ctx.drawImage(canvas, m.x, m.y);
    return;
  }
  const t = target.video.w / layout.video.w;
  ctx.drawImage(canvas, target.video.x + (m.x - layout.video.x) * t, target.video.y + (m.y - layout.video.y) * t, m.w * t, m.h * t);
}

// ------------------------------------------------------------ chrome

export const CHROME_BAR = "rgb(38,38,46)";
export const CHROME_LIGHTS = ["rgb(255,95,87)", "rgb(254,188,46)", "rgb(40,200,64)"] as const;
export const CHROME_PILL = "rgb(58,58,68)";

/** A disc: centre and radius. */
export interface Disc {
  x: number;
  y: number;
  r: number;
}

/**
 * Where the window title bar's pieces lie, as the export computes them
 * (checked against the renderer's table): the bar over the card's top (its
 * top corners rounded with the card's), the three lights on the bar's middle
 * line and, for "browser" when it is wider than tall, the address pill.
 */
export interface ChromeGeometry {
  bar: Rect;
  /** Red, amber, green from the left. */
  lights: readonly [Disc, Disc, Disc];
  pill: Rect | null;
  pillRadius: number;
}

/** The chrome of a card; null without chrome or without a bar. */
export function chromeGeometry(layout: CardLayout, frame: FrameStyle): ChromeGeometry | null {
  const { card, barH } = layout;
  if (frame === "none" || !(barH > 0)) return null;
  const r = 0.16 * barH;
  const cy = card.y + 0.5 * barH;
  const light = (f: number): Disc => ({ x: card.x + f * barH, y: cy, r });
  let pill: Rect | null = null;
  if (frame === "browser") {
    const h = 0.5 * barH;
    const left = card.x + 2.4 * barH;
    const width = card.x + card.w - 0.6 * barH - left;
    if (width > h) pill = { x: left, y: cy - 0.25 * barH, w: width, h };
  }
  return { bar: { x: card.x, y: card.y, w: card.w, h: barH }, lights: [light(0.55), light(1.1), light(1.65)], pill, pillRadius: 0.25 * barH };
}

/** The window title bar: the bar, three lights and, for "browser", the address pill. */
export function drawChrome(ctx: CanvasRenderingContext2D, layout: CardLayout, frame: FrameStyle): void {
  const g = chromeGeometry(layout, frame);
  if (!g) return;
  ctx.save();
  roundedRectPath(ctx, layout.card, layout.radius);
  ctx.clip();
  ctx.fillStyle = CHROME_BAR;
  ctx.fillRect(g.bar.x, g.bar.y, g.bar.w, g.bar.h);
  ctx.restore();
  g.lights.forEach((d, i) => {
    ctx.fillStyle = CHROME_LIGHTS[i];
    ctx.beginPath();
    ctx.arc(d.x, d.y, d.r, 0, Math.PI * 2);
    ctx.fill();
  });
  if (g.pill) {
    ctx.fillStyle = CHROME_PILL;
    roundedRectPath(ctx, g.pill, g.pillRadius);
    ctx.fill();
  }
}

// ------------------------------------------------------------ cached backgrounds

interface BackgroundEntry {
  /** None until the entry is first painted. */
  canvas: HTMLCanvasElement | null;
  key: string;
  complete: boolean;
  /** The style object and sizes of the last use, for the check without serialising. */
  style: unknown;
  sizes: string;
}

const clean: BackgroundEntry = { canvas: null, key: "", complete: false, style: null, sizes: "" };
const baked: BackgroundEntry = { canvas: null, key: "", complete: false, style: null, sizes: "" };
let blurred: { canvas: HTMLCanvasElement | null; key: string } = { canvas: null, key: "" };

/** Counts of cache rebuilds, for tests of the caching. */
export const cacheStats = { clean: 0, baked: 0, blurred: 0, serialised: 0 };

/**
 * Whether the entry can be used as it is. The same style object with the
 * same sizes on a complete entry is taken without serialising the style.
 */
function fresh(e: BackgroundEntry, style: StyleSettings, sizes: string): boolean {
  if (e.complete && e.style === style && e.sizes === sizes) return true;
  cacheStats.serialised++;
  const key = `${sizes}|${JSON.stringify(style)}`;
  e.style = style;
  e.sizes = sizes;
  if (e.complete && e.key === key) return true;
  e.key = key;
  return false;
}

function paintClean(c: HTMLCanvasElement, W: number, H: number, style: StyleSettings, mediaUrl: MediaUrl): boolean {
  const ctx = context(c, true);
  ctx.clearRect(0, 0, W, H);
  const complete = drawBackground(ctx, style.background, W, H, mediaUrl);
  blurCanvas(c, backgroundBlurRadius(style, H));
  return complete;
}

/** The background and its blur. */
export function cleanBackground(W: number, H: number, style: StyleSettings, mediaUrl: MediaUrl): HTMLCanvasElement {
  if (fresh(clean, style, `${W}x${H}`) && clean.canvas) return clean.canvas;
  const c = sized(clean.canvas ?? newCanvas(), W, H);
  clean.canvas = c;
  clean.complete = paintClean(c, W, H, style, mediaUrl);
  cacheStats.clean++;
  return c;
}

/** The background with the still card's shadow and chrome baked in. */
export function bakedBackground(W: number, H: number, cw: number, ch: number, style: StyleSettings, mediaUrl: MediaUrl): HTMLCanvasElement {
  if (fresh(baked, style, `${W}x${H}:${cw}x${ch}`) && baked.canvas) return baked.canvas;
  const c = sized(baked.canvas ?? newCanvas(), W, H);
  baked.canvas = c;
  baked.complete = paintClean(c, W, H, style, mediaUrl);
  const ctx = context(c, true);
  const L = layoutCard(W, H, cw, ch, style);
  const m = shadowMask(W, H, L, style.shadow);
  if (m) {
    const data = ctx.getImageData(m.x, m.y, m.w, m.h);
    darkenWithMask(data.data, m);
    ctx.putImageData(data, m.x, m.y);
  }
  drawChrome(ctx, L, style.frame);
  cacheStats.baked++;
  return c;
}

/** The clean background blurred again, behind the tilted card. */
export function blurredBackground(W: number, H: number, style: StyleSettings, mediaUrl: MediaUrl): HTMLCanvasElement {
  const source = cleanBackground(W, H, style, mediaUrl);
  const key = `${clean.key}|${clean.complete}`;
  if (blurred.canvas && blurred.key === key) return blurred.canvas;
  const c = sized(blurred.canvas ?? newCanvas(), W, H);
  const ctx = context(c, true);
  ctx.clearRect(0, 0, W, H);
  ctx.drawImage(source, 0, 0);
  blurCanvas(c, Math.round((H / 1080) * 30));
  blurred = { canvas: c, key };
  cacheStats.blurred++;
  return c;
}

/** Forgets every cached background, mask and image (tests start clean with it). */
export function resetCompositorCaches(): void {
  images.clear();
  for (const e of [clean, baked]) {
    e.key = "";
    e.complete = false;
    e.style = null;
    e.sizes = "";
  }
  blurred = { canvas: blurred.canvas, key: "" };
  maskCache = null;
  spriteCache = null;
}

// ------------------------------------------------------------ composition

let ambientCanvas: HTMLCanvasElement | null = null;
let tiltCanvas: HTMLCanvasElement | null = null;

/** The current window of a motion-blur list: the middle one. */
export function currentWindow(windows: readonly ZoomWindow[], aspect = 1): ZoomWindow {
  return windows.length === 0 ? baseZoomWindow(aspect) : windows[Math.floor(windows.length / 2)];
}

/**
 * Draws every window into G.video, each placed as if it were the current one
 * mapped onto L.video; sample i at opacity 1/(i + 1) leaves the equal-weight
 * mean of all samples (motion blur).
 */
function drawWindows(ctx: CanvasRenderingContext2D, video: FrameSource, srcW: number, srcH: number, windows: readonly ZoomWindow[], L: CardLayout, G: CardLayout): void {
  const kx = G.video.w / L.video.w;
  const ky = G.video.h / L.video.h;
  windows.forEach((w, i) => {
    ctx.globalAlpha = 1 / (i + 1);
    ctx.drawImage(
      video,
      (w.x + ((G.video.x - L.video.x) / L.video.w) * w.w) * srcW,
      (w.y + ((G.video.y - L.video.y) / L.video.h) * w.h) * srcH,
      w.w * kx * srcW,
      w.h * ky * srcH,
      G.video.x,
      G.video.y,
      G.video.w,
      G.video.h,
    );
  });
  ctx.globalAlpha = 1;
}

function clipToContent(ctx: CanvasRenderingContext2D, G: CardLayout): void {
  roundedRectPath(ctx, G.card, G.radius);
  ctx.clip();
  ctx.beginPath();
  ctx.rect(G.video.x, G.video.y, G.video.w, G.video.h);
  ctx.clip();
}

/**
 * One preview picture: background, shadow, chrome and the screen content of
 * the instant. `windows` holds one zoom window or three (earlier, current,
 * later) for motion blur.
 */
export function composeFrame(
  ctx: CanvasRenderingContext2D,
  video: FrameSource,
  srcW: number,
  srcH: number,
  W: number,
  H: number,
  style: StyleSettings,
  windows: readonly ZoomWindow[] | ZoomWindow,
  motion: OperatorMotion,
  mediaUrl: MediaUrl,
  aspect = 1,
  cine: CinematicState | null = null,
): ComposeResult {
  const list = Array.isArray(windows) ? (windows as readonly ZoomWindow[]) : [windows as ZoomWindow];
  const [cw, ch] = reframeCropSize(srcW, srcH, aspect);
  const L = layoutCard(W, H, cw, ch, style);
  const z = currentWindow(list, aspect);
  const G = magnifyLayout(L, z, aspect);
  const T = operatorTransform(L, motion, W, H);
  ctx.globalAlpha = 1;
  if (cine) {
    composeCinematic(ctx, video, srcW, srcH, W, H, style, list, L, G, T, z, cine, mediaUrl);
    return { layout: G, camera: T };
  }
  const still = G === L && isIdentityTransform(T);
  const bg = style.background;
  if (bg.kind === "ambient") {
    ambientCanvas = sized(ambientCanvas ?? newCanvas(), W, H);
    const a = context(ambientCanvas);
    if (!drawAmbient(a, video, srcW, srcH, z, W, H, bg.intensity)) {
      a.fillStyle = AMBIENT_BASE;
      a.fillRect(0, 0, W, H);
    }
    if (still) {
      drawShadow(a, W, H, L, style.shadow);
      drawChrome(a, L, style.frame);
    }
    ctx.drawImage(ambientCanvas, 0, 0);
  } else if (still) {
    ctx.drawImage(bakedBackground(W, H, cw, ch, style, mediaUrl), 0, 0);
  } else {
    ctx.drawImage(cleanBackground(W, H, style, mediaUrl), 0, 0);
  }
  ctx.save();
  setCardTransform(ctx, T);
  if (!still) {
    drawShadow(ctx, W, H, L, style.shadow, G);
    drawChrome(ctx, G, style.frame);
  }
  clipToContent(ctx, G);
  drawWindows(ctx, video, srcW, srcH, list, L, G);
  ctx.restore();
  ctx.globalAlpha = 1;
  return { layout: G, camera: T };
}

/**
 * The frame under the cinematic tilt: the card is drawn flat off-screen and
 * copied in 8-pixel vertical strips, each scaled by the perspective at its
 * centre, over a background that darkens (and blurs) with the tilt.
 */
export function composeCinematic(
  ctx: CanvasRenderingContext2D,
  video: FrameSource,
  srcW: number,
  srcH: number,
  W: number,
  H: number,
  style: StyleSettings,
  windows: readonly ZoomWindow[],
  L: CardLayout,
  G: CardLayout,
  T: CardTransform,
  z: ZoomWindow,
  c: CinematicState,
  mediaUrl: MediaUrl,
): void {
  const warp = cineWarp(G.card, L.card.w, c);
  const bg = style.background;
  if (bg.kind === "ambient") {
    if (!drawAmbient(ctx, video, srcW, srcH, z, W, H, bg.intensity)) {
      ctx.fillStyle = AMBIENT_BASE;
      ctx.fillRect(0, 0, W, H);
    }
  } else {
    ctx.drawImage(cleanBackground(W, H, style, mediaUrl), 0, 0);
    if (c.blur) {
      ctx.globalAlpha = c.amount;
      ctx.drawImage(blurredBackground(W, H, style, mediaUrl), 0, 0);
      ctx.globalAlpha = 1;
    }
  }
  ctx.fillStyle = `rgba(0,0,0,${CINE_DARKEN * c.amount})`;
  ctx.fillRect(0, 0, W, H);
  ctx.save();
  setCardTransform(ctx, T);
  drawShadow(ctx, W, H, L, style.shadow, G);
  ctx.restore();

  // The part of the flat card that can reach the canvas, found in the
  // card's own space (before the operator's transform).
  let bx0 = Infinity;
  let by0 = Infinity;
  let bx1 = -Infinity;
  let by1 = -Infinity;
  for (const [x, y] of [
    [0, 0],
    [W, 0],
    [0, H],
    [W, H],
  ]) {
    const [ux, uy] = untransformPoint(T, x, y);
    bx0 = Math.min(bx0, ux);
    by0 = Math.min(by0, uy);
    bx1 = Math.max(bx1, ux);
    by1 = Math.max(by1, uy);
  }
  const shifted = { ...warp, cx: warp.cx - bx0, cy: warp.cy - by0 };
  const vis = warpVisibleBounds(shifted, { ...G.card, x: G.card.x - bx0, y: G.card.y - by0 }, bx1 - bx0, by1 - by0);
  if (!vis) return;
  const V = { x: vis.x + bx0, y: vis.y + by0, w: vis.w, h: vis.h };

  const vw = Math.ceil(V.w);
  const vh = Math.ceil(V.h);
  tiltCanvas ??= newCanvas();
  if (tiltCanvas.width < vw) tiltCanvas.width = vw;
  if (tiltCanvas.height < vh) tiltCanvas.height = vh;
  const off = context(tiltCanvas);
  off.save();
  off.setTransform(1, 0, 0, 1, 0, 0);
  off.clearRect(0, 0, vw, vh);
  off.translate(-V.x, -V.y);
  drawChrome(off, G, style.frame);
  clipToContent(off, G);
  drawWindows(off, video, srcW, srcH, windows, L, G);
  off.restore();

  ctx.save();
  setCardTransform(ctx, T);
  for (let t = 0; t < V.w; t += STRIP) {
    const n = Math.min(STRIP, V.w - t);
    const x0 = V.x + t;
    const X0 = warpX(warp, x0);
    const X1 = warpX(warp, x0 + n);
    const s = warpScale(warp, x0 + n / 2);
    // Strip edges fall between pixels; each strip reaching half a pixel
    // under the next keeps the background from showing through the seams.
    const seam = t + n < V.w ? STRIP_OVERLAP : 0;
    ctx.drawImage(tiltCanvas, t, 0, n, V.h, X0, warp.cy + (V.y - warp.cy) * s, X1 - X0 + seam, V.h * s);
  }
  ctx.restore();
  ctx.globalAlpha = 1;
}
