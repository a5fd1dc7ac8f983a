// The rules of the Overlays tab that need no screen: captions and blur
// regions added at the playhead, the blur-region time fields, the scan's
// de-duplication and the texts that report an outcome. Pure: no store, no DOM.
import type { BlurRegion, Caption } from "../../../api/records";
import { formatClock } from "../../../ui/format";

export const CAPTION_LENGTH_MS = 2500;
export const BLUR_LENGTH_MS = 3000;
/** Scan results closer than this in every coordinate are the same place. */
export const DUPLICATE_TOLERANCE = 0.02;

/** A copy sorted by start; equal starts keep their order. */
export function byStart<T extends { startMs: number }>(items: readonly T[]): T[] {
  return [...items].sort((a, b) => a.startMs - b.startMs);
}

export function captionAt(playheadMs: number, durationMs: number, id: string): Caption {
  const t = Math.round(playheadMs);
  return { id, startMs: t, endMs: Math.min(t + CAPTION_LENGTH_MS, durationMs), text: "Caption text", words: [] };
}

export function blurRegionAt(playheadMs: number, durationMs: number, id: string): BlurRegion {
  const t = Math.round(playheadMs);
  return { id, startMs: t, endMs: Math.min(t + BLUR_LENGTH_MS, durationMs), x: 0.35, y: 0.4, w: 0.3, h: 0.2 };
}

/**
 * A typed start time: whole milliseconds (a typed fraction would otherwise be
 * stored as is), never below 0 nor past the region's end. Empty counts as 0.
 */
export function typedBlurStart(typed: string, region: Pick<BlurRegion, "endMs">): number {
  const v = Math.round(Number(typed) || 0);
  return Math.min(Math.max(0, v), region.endMs);
}

/** A typed end time: whole milliseconds, never past the recording nor before the start. */
export function typedBlurEnd(typed: string, region: Pick<BlurRegion, "startMs">, durationMs: number): number {
  const v = Math.round(Number(typed) || 0);
  return Math.max(Math.min(v, durationMs), region.startMs);
}

// Fractions such as 0.12 and 0.1 differ by 0.01999… in doubles: a hair of
// slack keeps "0.02 apart" meaning apart.
const near = (a: number, b: number) => Math.abs(a - b) < DUPLICATE_TOLERANCE - 1e-9;

export function isDuplicateRegion(a: BlurRegion, b: BlurRegion): boolean {
  return (
    near(a.x, b.x) &&
    near(a.y, b.y) &&
    near(a.w, b.w) &&
    near(a.h, b.h) &&
    a.startMs < b.endMs &&
    a.endMs > b.startMs
  );
}

export interface ScanOutcome {
  /** The found regions that cover something new, with fresh ids. */
  kept: BlurRegion[];
  found: number;
  covered: number;
}

/**
 * The scan's answer without what the project already covers and without
 * repeats within the answer itself (the first of a repeated region stays).
 */
export function newScanRegions(
  found: readonly BlurRegion[],
  existing: readonly BlurRegion[],
  newId: () => string = () => crypto.randomUUID(),
): ScanOutcome {
  const named = found.map((r) => ({ ...r, id: newId() }));
  const kept = named.filter(
    (r, i) => !existing.some((e) => isDuplicateRegion(r, e)) && !named.slice(0, i).some((e) => isDuplicateRegion(r, e)),
  );
  return { kept, found: named.length, covered: named.length - kept.length };
}

export function scanNote({ kept, found, covered }: ScanOutcome): string {
  if (found === 0) return "No sensitive text found.";
  if (kept.length === 0) return "All detected regions are already covered.";
  const n = kept.length;
  return `Added ${n} region${n === 1 ? "" : "s"}${covered > 0 ? ` (${covered} already covered)` : ""}.`;
}

const pct = (v: number) => Math.round(v * 100);

/** The part of a region's row after its start time: "0:07 · 30×20% at 35,40". */
export function blurRowText(r: BlurRegion): string {
  return `${formatClock(r.endMs)} · ${pct(r.w)}×${pct(r.h)}% at ${pct(r.x)},${pct(r.y)}`;
}

export function annotationCountText(count: number): string {
  return `${count} annotation${count === 1 ? "" : "s"} — select on the timeline to edit.`;
}

/** Whether any caption carries per-word timing. */
export function hasWordTiming(captions: readonly Caption[]): boolean {
  return captions.some((c) => c.words.length > 0);
}
