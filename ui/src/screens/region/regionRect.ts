// The rectangle of a drag in the region window, in fractions of the window
// (and so of the display it covers).
import type { RegionRect } from "../../api/records";

export interface Drag {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/** Drags narrower or lower than this share of the window are taken for a slip. */
export const MIN_REGION_FRACTION = 0.02;

/**
 * The region of a drag in a window of `width` × `height` CSS pixels, or null
 * when it is too small. Not clamped: a captured pointer may leave the window.
 */
export function regionFromDrag(d: Drag, width: number, height: number): RegionRect | null {
  if (!(width > 0) || !(height > 0)) return null;
  const rect = {
    x: Math.min(d.x0, d.x1) / width,
    y: Math.min(d.y0, d.y1) / height,
    w: Math.abs(d.x1 - d.x0) / width,
    h: Math.abs(d.y1 - d.y0) / height,
  };
  return rect.w < MIN_REGION_FRACTION || rect.h < MIN_REGION_FRACTION ? null : rect;
}
