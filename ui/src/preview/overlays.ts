// The layers the preview draws over the composed picture: privacy blur,
// camera bubble, annotations, keystrokes and the caption (the cursor and its
// click ripples are drawn by motion/cursor.ts). The privacy blur follows the
// zoomed, moved and tilted screen content; the others are fixed to the
// canvas and scale with its size only. Times are source milliseconds of the
// playhead, as in the project's overlay records. Every function leaves the
// context's global alpha at 1.
import type { Annotation, BlurRegion, CameraOverlay, Caption, CaptionMode, KeyEvent } from "../api/records";
import { warpRectBounds, type CineWarp, type Rect } from "../motion/cinematic";
import { clamp, type ZoomWindow } from "../motion/zoom";
import { roundedRectPath, transformedBounds, type CardTransform } from "./compositor";

/** The page's embedded Inter face; overlay text matches the exported frames with it. */
export const OVERLAY_FONT_FAMILY = "InterEmbed";

export const overlayFont = (size: number): string => `${size}px ${OVERLAY_FONT_FAMILY}`;

let fontRequested = false;

/**
 * Asks the browser to load the embedded face. A canvas does not load a font
 * face by itself (only text in the document does), so the first overlay text
 * would otherwise be drawn in the fallback face for ever.
 */
export function loadOverlayFont(): Promise<unknown> {
  if (typeof document === "undefined" || !document.fonts) return Promise.resolve();
  fontRequested = true;
  return document.fonts.load(overlayFont(16)).catch(() => []);
}

function setOverlayFont(ctx: CanvasRenderingContext2D, size: number): void {
  if (!fontRequested) void loadOverlayFont();
  ctx.font = overlayFont(size);
  ctx.textBaseline = "alphabetic";
  ctx.textAlign = "left";
}

/** The ascent of the face at a size, as measured on "Mg". */
export function textAscent(ctx: CanvasRenderingContext2D, size: number): number {
  ctx.font = overlayFont(size);
  const a = ctx.measureText("Mg").fontBoundingBoxAscent;
  return a > 0 ? a : 0.97 * size;
}

// ------------------------------------------------------------ privacy blur

/** The pixelation block in canvas pixels: 2 % of the shorter side, never below 8. */
export const blurBlockSize = (W: number, H: number): number => Math.max(8, Math.round(Math.min(W, H) * 0.02));

/** Each block of b × b pixels (cut at the box's right and bottom) takes its mean colour; alpha untouched. */
export function pixelate(px: Uint8ClampedArray, w: number, h: number, b: number): void {
  for (let y0 = 0; y0 < h; y0 += b) {
    const y1 = Math.min(y0 + b, h);
    for (let x0 = 0; x0 < w; x0 += b) {
      const x1 = Math.min(x0 + b, w);
      let r = 0;
      let g = 0;
      let bl = 0;
      for (let y = y0; y < y1; y++) {
        for (let x = x0; x < x1; x++) {
          const o = (y * w + x) * 4;
          r += px[o];
          g += px[o + 1];
          bl += px[o + 2];
        }
      }
      const n = (y1 - y0) * (x1 - x0);
      r = Math.round(r / n);
      g = Math.round(g / n);
      bl = Math.round(bl / n);
      for (let y = y0; y < y1; y++) {
        for (let x = x0; x < x1; x++) {
          const o = (y * w + x) * 4;
          px[o] = r;
          px[o + 1] = g;
          px[o + 2] = bl;
        }
      }
    }
  }
}

/**
 * The canvas pixel box a blur region covers at time t (left, top, right,
 * bottom), or null when it is not shown: outside its time span, outside the
 * visible window or off the canvas. Always an axis-aligned box of the canvas,
 * also when the card is rotated or tilted.
 */
export function blurRegionBox(
  W: number,
  H: number,
  r: Rect,
  i: ZoomWindow,
  warp: CineWarp | null,
  T: CardTransform,
  region: Pick<BlurRegion, "startMs" | "endMs" | "x" | "y" | "w" | "h">,
  t: number,
): [number, number, number, number] | null {
  if (!(i.w > 0 && i.h > 0)) return null;
  if (!(region.startMs <= t && t < region.endMs)) return null;
  const fx0 = (region.x - i.x) / i.w;
  const fy0 = (region.y - i.y) / i.h;
  const fx1 = (region.x + region.w - i.x) / i.w;
  const fy1 = (region.y + region.h - i.y) / i.h;
  let X0 = Math.max(r.x + fx0 * r.w, r.x);
  let Y0 = Math.max(r.y + fy0 * r.h, r.y);
  let X1 = Math.min(r.x + fx1 * r.w, r.x + r.w);
  let Y1 = Math.min(r.y + fy1 * r.h, r.y + r.h);
  if (!(X0 < X1 && Y0 < Y1)) return null;
  if (warp) [X0, Y0, X1, Y1] = warpRectBounds(warp, X0, Y0, X1, Y1);
  const B = transformedBounds({ x: X0, y: Y0, w: X1 - X0, h: Y1 - Y0 }, T);
  const left = Math.floor(Math.max(B.x, 0));
  const top = Math.floor(Math.max(B.y, 0));
  const right = Math.min(Math.ceil(B.x + B.w), W);
  const bottom = Math.min(Math.ceil(B.y + B.h), H);
  if (!(left < right && top < bottom)) return null;
  return [left, top, right, bottom];
}

export function drawBlurRegions(
  ctx: CanvasRenderingContext2D,
  W: number,
  H: number,
  contentRect: Rect,
  window: ZoomWindow,
  warp: CineWarp | null,
  transform: CardTransform,
  regions: readonly BlurRegion[],
  t: number,
): void {
  if (!(window.w > 0 && window.h > 0)) return;
  const b = blurBlockSize(W, H);
  for (const region of regions) {
    const box = blurRegionBox(W, H, contentRect, window, warp, transform, region, t);
    if (!box) continue;
    const [l, tp, rt, bt] = box;
    const data = ctx.getImageData(l, tp, rt - l, bt - tp);
    pixelate(data.data, rt - l, bt - tp, b);
    ctx.putImageData(data, l, tp);
  }
  ctx.globalAlpha = 1;
}

// ------------------------------------------------------------ camera bubble

export interface BubbleBox {
  x: number;
  y: number;
  w: number;
  h: number;
  radius: number;
}

export function cameraBubbleBox(overlay: Pick<CameraOverlay, "corner" | "sizePct" | "shape">, W: number, H: number): BubbleBox {
  const m = Math.min(W, H);
  const s = (clamp(overlay.sizePct, 5, 50) / 100) * m;
  const circle = overlay.shape === "circle";
  const w = s;
  const h = circle ? s : 0.75 * s;
  const g = 0.025 * m;
  const left = overlay.corner === "topLeft" || overlay.corner === "bottomLeft";
  const top = overlay.corner === "topLeft" || overlay.corner === "topRight";
  return { x: left ? g : W - g - w, y: top ? g : H - g - h, w, h, radius: circle ? s / 2 : 0.16 * s };
}

/** A camera frame source: the camera video, or an image or canvas standing in for it. */
export type CameraFrame = HTMLVideoElement | HTMLImageElement | HTMLCanvasElement | OffscreenCanvas | ImageBitmap;

function intrinsicSize(v: CameraFrame): [number, number] {
  if (v instanceof HTMLVideoElement) return [v.videoWidth, v.videoHeight];
  if (v instanceof HTMLImageElement) return [v.naturalWidth, v.naturalHeight];
  return [v.width, v.height];
}

/** The camera clip in its corner: covering the rounded box, optionally mirrored, with a light border. */
export function drawCameraBubble(ctx: CanvasRenderingContext2D, W: number, H: number, overlay: CameraOverlay, cameraVideo: CameraFrame): void {
  const [vw, vh] = intrinsicSize(cameraVideo);
  if (!(vw > 0 && vh > 0)) return;
  const box = cameraBubbleBox(overlay, W, H);
  const rho = Math.min(box.radius, box.w / 2, box.h / 2);
  const k = Math.max(box.w / vw, box.h / vh);
  const dw = vw * k;
  const dh = vh * k;
  ctx.save();
  roundedRectPath(ctx, box, rho);
  ctx.clip();
  if (overlay.mirror) {
    const cx = box.x + box.w / 2;
    ctx.translate(cx, 0);
    ctx.scale(-1, 1);
    ctx.translate(-cx, 0);
  }
  ctx.drawImage(cameraVideo, box.x + (box.w - dw) / 2, box.y + (box.h - dh) / 2, dw, dh);
  ctx.restore();
  ctx.save();
  ctx.lineWidth = Math.max(0.012 * Math.max(box.w, box.h), 1.5);
  ctx.strokeStyle = "rgba(255,255,255,0.85)";
  roundedRectPath(ctx, box, rho);
  ctx.stroke();
  ctx.restore();
  ctx.globalAlpha = 1;
}

// ------------------------------------------------------------ annotations

export const ANNOTATION_FADE_MS = 150;
export const SELECTION_COLOR = "#89b4fa";

/** 150 ms fade in after the start and out before the end. */
export const annotationAlpha = (a: Pick<Annotation, "startMs" | "endMs">, t: number): number =>
  clamp(Math.min((t - a.startMs) / ANNOTATION_FADE_MS, (a.endMs - t) / ANNOTATION_FADE_MS), 0, 1);

/** The two head strokes of an arrow: [tip, end of stroke] pairs. */
export function arrowHead(X: number, Y: number, w: number, h: number, lw: number): [number, number][] {
  const tipX = X + w;
  const tipY = Y + h;
  const theta = Math.atan2(h, w);
  const len = Math.max(3.5 * lw, 10);
  const spread = (25 * Math.PI) / 180;
  return [theta + Math.PI - spread, theta + Math.PI + spread].map((a) => [tipX + len * Math.cos(a), tipY + len * Math.sin(a)]);
}

export function drawAnnotations(ctx: CanvasRenderingContext2D, W: number, H: number, annotations: readonly Annotation[], t: number, selectedId: string | null = null): void {
  for (const a of annotations) {
    if (!(a.startMs <= t && t < a.endMs)) continue;
    const alpha = annotationAlpha(a, t);
    if (!(alpha > 0)) continue;
    ctx.save();
    ctx.globalAlpha = alpha;
    ctx.strokeStyle = a.color;
    ctx.fillStyle = a.color;
    const X = a.x * W;
    const Y = a.y * H;
    const w = a.w * W;
    const h = a.h * H;
    const lw = Math.max((a.size / 100) * Math.min(W, H), 1);
    ctx.lineWidth = lw;
    switch (a.kind) {
      case "text": {
        const fs = (a.size / 100) * H;
        setOverlayFont(ctx, fs);
        ctx.fillText(a.text, X, Y + textAscent(ctx, fs));
        break;
      }
      case "rect":
        ctx.strokeRect(X, Y, w, h);
        break;
      case "ellipse":
        ctx.beginPath();
        ctx.ellipse(X + w / 2, Y + h / 2, Math.max(Math.abs(w) / 2, 1), Math.max(Math.abs(h) / 2, 1), 0, 0, Math.PI * 2);
        ctx.stroke();
        break;
      case "line":
      case "arrow":
        ctx.lineCap = "butt";
        ctx.beginPath();
        ctx.moveTo(X, Y);
        ctx.lineTo(X + w, Y + h);
        if (a.kind === "arrow") {
          for (const [hx, hy] of arrowHead(X, Y, w, h, lw)) {
            ctx.moveTo(X + w, Y + h);
            ctx.lineTo(hx, hy);
          }
        }
        ctx.stroke();
        break;
    }
    if (selectedId !== null && a.id === selectedId) {
      ctx.globalAlpha = 0.8;
      ctx.setLineDash([6, 4]);
      ctx.lineWidth = 1.5;
      ctx.strokeStyle = SELECTION_COLOR;
      ctx.strokeRect(Math.min(X, X + w) - 6, Math.min(Y, Y + h) - 6, Math.abs(w) + 12, Math.abs(h) + 12);
      ctx.setLineDash([]);
    }
    ctx.restore();
  }
  ctx.globalAlpha = 1;
}

// ------------------------------------------------------------ keystrokes

export const KEYSTROKE_SHOW_MS = 1200;
const KEYSTROKE_FADE_MS = 250;

/** "⌃", "⌥", "⇧", "⌘" for the held modifiers, in that order, then the key. */
export function keystrokeLabel(k: Pick<KeyEvent, "key" | "ctrl" | "alt" | "shift" | "meta">): string {
  return (k.ctrl ? "⌃" : "") + (k.alt ? "⌥" : "") + (k.shift ? "⇧" : "") + (k.meta ? "⌘" : "") + k.key;
}

/** The presses shown at t: the last three of those within 1200 ms. */
export function shownKeystrokes<K extends Pick<KeyEvent, "tMs">>(keys: readonly K[], t: number): K[] {
  return keys.filter((k) => k.tMs <= t && t < k.tMs + KEYSTROKE_SHOW_MS).slice(-3);
}

export function drawKeystrokes(ctx: CanvasRenderingContext2D, W: number, H: number, keys: readonly KeyEvent[], t: number): void {
  const shown = shownKeystrokes(keys, t);
  if (shown.length === 0) return;
  const ph = 0.055 * H;
  const fs = 0.5 * ph;
  const p = 0.4 * ph;
  const gap = 0.25 * ph;
  ctx.save();
  setOverlayFont(ctx, fs);
  const ascent = textAscent(ctx, fs);
  const labels = shown.map(keystrokeLabel);
  const widths = labels.map((l) => ctx.measureText(l).width + 2 * p);
  const total = widths.reduce((s, w) => s + w, 0) + gap * (widths.length - 1);
  const top = H - 0.16 * H;
  let x = (W - total) / 2;
  shown.forEach((k, i) => {
    const a = clamp((KEYSTROKE_SHOW_MS - (t - k.tMs)) / KEYSTROKE_FADE_MS, 0, 1);
    ctx.fillStyle = `rgba(14,14,20,${0.6 * a})`;
    roundedRectPath(ctx, { x, y: top, w: widths[i], h: ph }, 0.2 * ph);
    ctx.fill();
    ctx.fillStyle = `rgba(255,255,255,${0.95 * a})`;
    ctx.fillText(labels[i], x + p, top + (ph - fs) / 2 + ascent);
    x += widths[i] + gap;
  });
  ctx.restore();
  ctx.globalAlpha = 1;
}

// ------------------------------------------------------------ caption

export const CAPTION_BOX = "rgba(10,10,14,0.55)";
export const CAPTION_TEXT = "rgba(255,255,255,0.96)";
export const KARAOKE_HIGHLIGHT = "rgba(137,180,250,0.3)";

/** The caption shown at t: the first covering t, none when that one is blank. */
export function captionAt<C extends Pick<Caption, "startMs" | "endMs" | "text">>(captions: readonly C[], t: number): C | null {
  const c = captions.find((x) => x.startMs <= t && t < x.endMs);
  return c && c.text.trim() !== "" ? c : null;
}

/** Index of the current karaoke word: the last one started by t, or -1. */
export function currentWordIndex(words: readonly Pick<Caption["words"][number], "startMs">[], t: number): number {
  let k = -1;
  words.forEach((w, i) => {
    if (w.startMs <= t) k = i;
  });
  return k;
}

export function drawCaption(ctx: CanvasRenderingContext2D, W: number, H: number, captions: readonly Caption[], captionMode: CaptionMode, t: number): void {
  const cap = captionAt(captions, t);
  if (!cap) return;
  const fs = 0.038 * H;
  const hp = 0.6 * fs;
  const vp = 0.35 * fs;
  const lh = 1.3 * fs;
  ctx.save();
  setOverlayFont(ctx, fs);
  const ascent = textAscent(ctx, fs);
  const karaoke = captionMode === "karaoke" && cap.words.length > 0;
  const space = ctx.measureText(" ").width;
  const wordWidths = karaoke ? cap.words.map((w) => ctx.measureText(w.text).width) : [];
  const inner = karaoke ? wordWidths.reduce((s, w) => s + w, 0) + space * (cap.words.length - 1) : ctx.measureText(cap.text).width;
  const bw = inner + 2 * hp;
  const bh = lh + 2 * vp;
  const bx = (W - bw) / 2;
  const by = H - 0.05 * H - bh;
  ctx.fillStyle = CAPTION_BOX;
  roundedRectPath(ctx, { x: bx, y: by, w: bw, h: bh }, 0.3 * bh);
  ctx.fill();
  const baseline = by + vp + (lh - fs) / 2 + ascent;
  if (!karaoke) {
    ctx.fillStyle = CAPTION_TEXT;
    ctx.fillText(cap.text, bx + hp, baseline);
  } else {
    const current = currentWordIndex(cap.words, t);
    let x = bx + hp;
    cap.words.forEach((w, i) => {
      if (i === current) {
        ctx.fillStyle = KARAOKE_HIGHLIGHT;
        roundedRectPath(ctx, { x: x - 0.18 * fs, y: by + 0.5 * vp, w: wordWidths[i] + 0.36 * fs, h: bh - vp }, 0.3 * (bh - vp));
        ctx.fill();
      }
      ctx.fillStyle = i === current ? "rgba(255,255,255,1)" : "rgba(255,255,255,0.55)";
      ctx.fillText(w.text, x, baseline);
      x += wordWidths[i] + space;
    });
  }
  ctx.restore();
  ctx.globalAlpha = 1;
}
