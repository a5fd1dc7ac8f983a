// The preview's two canvas tools as pure functions: aiming the selected zoom
// segment at a point of the recording (through the card layout, the zoom,
// the camera-operator motion and the tilt, undone in reverse), and the
// annotation a drawing tool places.
import type { Annotation, AnnotationKind, CursorRecording, Project, ZoomSegment } from "../api/records";
import { cinematicStateAt, cineWarp, unwarpPoint } from "../motion/cinematic";
import { smoothCursorAt } from "../motion/cursor";
import { operatorMotionAt } from "../motion/operator";
import { sourceToOutputMs, type TimeMap } from "../motion/timeMap";
import { zoomWindowAt } from "../motion/zoom";
import { cardWindow, layoutCard, magnifyLayout, operatorTransform, reframeCropSize, untransformPoint } from "./compositor";
import { reframeCropAspect } from "./playback";

/** A new keyframe replaces any keyframe closer than this (ms). */
export const KEYFRAME_REPLACE_MS = 120;

/**
 * The source point (fractions of the recording) under (x, y), CSS pixels of
 * a displayed canvas of Wd × Hd, at source time t; null outside the content.
 */
export function sourcePointAt(
  project: Project,
  cursor: CursorRecording | null,
  timemap: TimeMap | null,
  t: number,
  x: number,
  y: number,
  Wd: number,
  Hd: number,
): [number, number] | null {
  const rec = project.recording;
  const r = reframeCropAspect(project);
  const [cw, ch] = reframeCropSize(rec.width, rec.height, r);
  const L = layoutCard(Wd, Hd, cw, ch, project.style);
  const p = cursor ? smoothCursorAt(cursor.samples, t, project.cursor.smoothing) : null;
  const w = zoomWindowAt(project.zoomSegments, t, p, r);
  const G = magnifyLayout(L, w, r);
  const i = cardWindow(w, r);
  const c = cinematicStateAt(project.zoomSegments, t);
  const tOut = (timemap ? sourceToOutputMs(timemap, t) : t) / 1000;
  let [ux, uy] = untransformPoint(operatorTransform(L, operatorMotionAt(project, tOut), Wd, Hd), x, y);
  if (c) [ux, uy] = unwarpPoint(cineWarp(G.card, L.card.w, c), ux, uy);
  const fx = (ux - G.video.x) / G.video.w;
  const fy = (uy - G.video.y) / G.video.h;
  if (!(fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1)) return null;
  return [i.x + fx * i.w, i.y + fy * i.h];
}

/**
 * The segment aimed at (cx, cy) at source time t: a keyframe (replacing one
 * within 120 ms) when the segment has keyframes or `addKeyframe` is asked and
 * t lies strictly inside it, else its fixed target.
 */
export function aimZoomSegment(seg: ZoomSegment, t: number, cx: number, cy: number, addKeyframe: boolean): ZoomSegment {
  const inside = seg.startMs < t && t < seg.endMs;
  if (inside && (seg.keyframes.length > 0 || addKeyframe)) {
    const tMs = Math.round(t);
    const keyframes = seg.keyframes.filter((k) => Math.abs(k.tMs - tMs) > KEYFRAME_REPLACE_MS);
    keyframes.push({ tMs, cx, cy });
    keyframes.sort((a, b) => a.tMs - b.tMs);
    return { ...seg, keyframes };
  }
  return { ...seg, cx, cy };
}

/** The annotation a drawing tool starts at (x, y), fractions of the output frame. */
export function newAnnotation(kind: AnnotationKind, playheadMs: number, durationMs: number, x: number, y: number, id: string): Annotation {
  return {
    id,
    kind,
    startMs: Math.round(playheadMs),
    endMs: Math.round(Math.min(playheadMs + 3000, durationMs)),
    x,
    y,
    w: 0,
    h: 0,
    text: kind === "text" ? "Your text" : "",
    color: "#f9e2af",
    size: kind === "text" ? 4.5 : 0.5,
  };
}
