// The small rules behind the selection pop-outs and the audio section: where
// a pan keyframe goes, which ramps a speed block really plays and how far its
// sliders may run, how a duration reads, and how far the music may start.
// Pure functions, so the tables in popoutRules.test.ts pin them down.
import type { CinematicZoom, CursorRecording, Project, ZoomKeyframe, ZoomSegment } from "../../../api/records";
import { smoothCursorAt } from "../../../motion/cursor";
import { fitRamps } from "../../../motion/timeMap";
import { zoomWindowAt } from "../../../motion/zoom";
import { reframeCropAspect } from "../../../preview/playback";
import { aimZoomSegment } from "../../../preview/tools";

/** The tilt a cinematic zoom gets until the user picks its own. */
export const DEFAULT_CINEMATIC: Readonly<CinematicZoom> = Object.freeze({ direction: "right", intensity: 75, blur: true });

/** The shortest range the music's start offset slider offers. */
export const MIN_MUSIC_OFFSET_RANGE_MS = 1000;

/** The tilt parameters shown for a zoom segment: its own, else the defaults. */
export function shownCinematic(seg: Pick<ZoomSegment, "cinematic">): CinematicZoom {
  return seg.cinematic ? { ...seg.cinematic } : { ...DEFAULT_CINEMATIC };
}

/**
 * The keyframes after a pan keyframe at playhead `p` aims at (`cx`, `cy`),
 * or null when the playhead lies on or outside the segment's ends. It is the
 * preview's aiming with a keyframe asked for, so a keyframe within 120 ms
 * (inclusive) is replaced the same way by both.
 */
export function keyframesWithPan(seg: ZoomSegment, p: number, cx: number, cy: number): ZoomKeyframe[] | null {
  if (!(seg.startMs < p && p < seg.endMs)) return null;
  return aimZoomSegment(seg, p, cx, cy, true).keyframes;
}

/**
 * The centre of what the preview shows at `p`: the zoom window over all the
 * project's zooms, following the smoothed cursor when cursor data is loaded.
 */
export function viewCentreAt(
  project: Pick<Project, "zoomSegments" | "cursor" | "style" | "export" | "recording">,
  cursorData: Pick<CursorRecording, "samples"> | null,
  p: number,
): [number, number] {
  const cursor = cursorData ? smoothCursorAt(cursorData.samples, p, project.cursor.smoothing) : null;
  const win = zoomWindowAt(project.zoomSegments, p, cursor, reframeCropAspect(project));
  return [win.x + win.w / 2, win.y + win.h / 2];
}

export interface SpeedRampView {
  /** The segment's length, at least 1 ms. */
  length: number;
  /** The ramps the segment really plays (scaled to fit the length). */
  effectiveIn: number;
  effectiveOut: number;
  /** How far each ramp slider runs: the length minus the other stored ramp. */
  inLimit: number;
  outLimit: number;
  /** Where each slider's thumb sits: the stored ramp, at most its limit. */
  inValue: number;
  outValue: number;
}

const nonNegative = (v: number) => Math.max(Number.isFinite(v) ? v : 0, 0);

export function speedRampView(seg: { startMs: number; endMs: number; rampInMs: number; rampOutMs: number }): SpeedRampView {
  const length = Math.max(seg.endMs - seg.startMs, 1);
  const rin = nonNegative(seg.rampInMs);
  const rout = nonNegative(seg.rampOutMs);
  const [effectiveIn, effectiveOut] = fitRamps(length, rin, rout);
  const inLimit = Math.max(length - rout, 0);
  const outLimit = Math.max(length - rin, 0);
  return { length, effectiveIn, effectiveOut, inLimit, outLimit, inValue: Math.min(rin, inLimit), outValue: Math.min(rout, outLimit) };
}

/** "1.25 s" from a second up, "400 ms" below. */
export function formatDuration(ms: number): string {
  return ms >= 1000 ? `${(ms / 1000).toFixed(2)} s` : `${Math.round(ms)} ms`;
}

/** The top of the music's start-offset slider for an output of `outputMs`. */
export function musicOffsetMax(outputMs: number): number {
  return Math.max(Number.isFinite(outputMs) ? outputMs : 0, MIN_MUSIC_OFFSET_RANGE_MS);
}
