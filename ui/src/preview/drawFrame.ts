// One drawn preview frame: the motion state of the shown source time (zoom
// windows with their motion-blur samples, camera-operator motion, tilt,
// cursor), then background, card and content through the compositor, the film
// pass, and the overlays on top in the export's order. It owns no clock: the
// preview calls it once per frame that its clock lets through, and a bench can
// call it on its own.
import type { CursorRecording, Project } from "../api/records";
import { cinematicStateAt, cineWarp } from "../motion/cinematic";
import { drawCursor, drawRipples, idleAlphaAt, pressScaleAt, smoothCursorAt, type PreviewMapping } from "../motion/cursor";
import { operatorMotionAt } from "../motion/operator";
import { sourceToOutputMs, spanAtSource, type TimeMap } from "../motion/timeMap";
import { prepareZoomSegments, zoomWindowAtPrepared, type PreparedZoomSegment, type Point, type ZoomWindow } from "../motion/zoom";
import type { SelectedKind } from "../stores/editorStore";
import { cardWindow, composeFrame, layoutCard, reframeCropSize } from "./compositor";
import { gradeFilmCpu } from "./film";
import { renderFilmGpu } from "./filmGpu";
import { drawAnnotations, drawBlurRegions, drawCameraBubble, drawCaption, drawKeystrokes } from "./overlays";
import { outputSize, reframeCropAspect } from "./playback";

/** Which film path the preview is on; `gpuFailed` is set here when the WebGL pass gives out. */
export interface FilmState {
  /** The WebGL pass was available when the preview last rendered. */
  gpuExpected: boolean;
  /** The WebGL pass failed while drawing: the CPU pass for the rest of the preview's life. */
  gpuFailed: boolean;
}

export interface FrameSelection {
  kind: SelectedKind | null;
  id: string | null;
}

export interface FrameMedia {
  video: HTMLVideoElement;
  /** The camera clip's element, when the project has one. */
  camera: HTMLVideoElement | null;
  mediaUrl: (path: string) => string;
}

/** Side effects that belong to the playing preview, called at their place in the frame. */
export interface FrameHooks {
  clickSounds?(z: number): void;
  cameraSync?(z: number): void;
  musicSync?(z: number): void;
}

/** What a frame ended with: drawn, or dropped because the film pass switched to the CPU. */
export type FrameResult = "drawn" | "film-fallback";

const preparedCache = new WeakMap<readonly unknown[], PreparedZoomSegment[]>();

/** The zoom segments prepared once per list (the project replaces the list on every change). */
export function preparedZoomSegments(segments: Project["zoomSegments"]): PreparedZoomSegment[] {
  let prepared = preparedCache.get(segments);
  if (prepared === undefined) {
    prepared = prepareZoomSegments(segments);
    preparedCache.set(segments, prepared);
  }
  return prepared;
}

/**
 * The zoom windows drawn at z: the current one, or with motion blur and a
 * moving window also the windows a third of an output frame before and after.
 */
export function zoomWindowsAt(
  project: Project,
  cursor: CursorRecording | null,
  timemap: TimeMap | null,
  z: number,
  current: ZoomWindow,
  r: number,
): ZoomWindow[] {
  if (!project.style.motionBlur) return [current];
  const prepared = preparedZoomSegments(project.zoomSegments);
  const speed = timemap ? (spanAtSource(timemap, z)?.factor ?? 1) : 1;
  const dt = ((1000 / Math.max(project.export.fps, 1)) * speed) / 3;
  const at = (t: number) => zoomWindowAtPrepared(prepared, t, cursorAt(project, cursor, t), r);
  const before = at(z - dt);
  const after = at(z + dt);
  const moved = Math.max(Math.abs(before.x - after.x), Math.abs(before.y - after.y));
  return moved > 0.25 / outputSize(project)[0] ? [before, current, after] : [current];
}

function cursorAt(project: Project, cursor: CursorRecording | null, t: number): Point | null {
  return cursor ? smoothCursorAt(cursor.samples, t, project.cursor.smoothing) : null;
}

export function drawFrame(
  ctx: CanvasRenderingContext2D,
  W: number,
  H: number,
  project: Project,
  cursor: CursorRecording | null,
  timemap: TimeMap | null,
  z: number,
  selection: FrameSelection,
  media: FrameMedia,
  film: FilmState,
  hooks: FrameHooks = {},
): FrameResult {
  const rec = project.recording;
  const p = cursorAt(project, cursor, z);
  const r = reframeCropAspect(project);
  const w0 = zoomWindowAtPrepared(preparedZoomSegments(project.zoomSegments), z, p, r);
  const windows = zoomWindowsAt(project, cursor, timemap, z, w0, r);
  const tOut = (timemap ? sourceToOutputMs(timemap, z) : z) / 1000;
  const motion = operatorMotionAt(project, tOut);
  const cine = cinematicStateAt(project.zoomSegments, z);

  const { layout: G, camera: T } = composeFrame(ctx, media.video, rec.width, rec.height, W, H, project.style, windows, motion, media.mediaUrl, r, cine);

  if (project.film.intensity > 0 && !filmPass(ctx, W, H, project, tOut, film)) return "film-fallback";

  const crop = cardWindow(w0, r);
  const [cw, ch] = reframeCropSize(rec.width, rec.height, r);
  const warp = cine ? cineWarp(G.card, layoutCard(W, H, cw, ch, project.style).card.w, cine) : null;

  if (project.blurRegions.length > 0) drawBlurRegions(ctx, W, H, G.video, crop, warp, T, project.blurRegions, z);

  const mapping: PreviewMapping = {
    rectX: G.video.x,
    rectY: G.video.y,
    rectW: G.video.w,
    rectH: G.video.h,
    cropX: crop.x,
    cropY: crop.y,
    cropW: crop.w,
    cropH: crop.h,
    warp,
    postTransform: T,
  };
  const style = project.cursor;
  if (cursor && style.clickHighlights && rec.cursorReliable) drawRipples(ctx, mapping, rec.width, rec.height, cursor.clicks, z);
  if (cursor && style.enabled && p) {
    const size = style.size * (style.clickScale ? pressScaleAt(cursor.clicks, z) : 1);
    const alpha = style.hideIdle ? idleAlphaAt(cursor.samples, cursor.clicks, z) : 1;
    drawCursor(ctx, mapping, rec.width, rec.height, p, size, style.theme, alpha);
  }

  hooks.clickSounds?.(z);

  const cam = media.camera;
  // The sync also runs for a hidden clip: it pauses it there.
  if (cam) hooks.cameraSync?.(z);
  if (cam && project.camera && project.cameraOverlay.enabled) {
    const c = (z - project.camera.offsetMs) / 1000;
    const inRange = c >= 0 && c <= project.camera.durationMs / 1000 + 1;
    if (inRange && !cam.seeking && cam.readyState >= 2) drawCameraBubble(ctx, W, H, project.cameraOverlay, cam);
  }

  if (project.annotations.length > 0) {
    drawAnnotations(ctx, W, H, project.annotations, z, selection.kind === "annotation" ? selection.id : null);
  }
  if (project.showKeystrokes && cursor && cursor.keys.length > 0) drawKeystrokes(ctx, W, H, cursor.keys, z);
  if (project.captions.length > 0) drawCaption(ctx, W, H, project.captions, project.captionMode, z);

  hooks.musicSync?.(z);
  return "drawn";
}

/** Grades the canvas in place; false when the WebGL pass gave out and this frame is dropped. */
function filmPass(ctx: CanvasRenderingContext2D, W: number, H: number, project: Project, tOut: number, film: FilmState): boolean {
  if (!film.gpuFailed) {
    const graded = renderFilmGpu(ctx.canvas, project.film, tOut);
    if (graded) {
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.globalAlpha = 1;
      ctx.globalCompositeOperation = "copy";
      ctx.drawImage(graded, 0, 0, W, H);
      ctx.restore();
      return true;
    }
  }
  if (!film.gpuExpected || film.gpuFailed) {
    const image = ctx.getImageData(0, 0, W, H);
    gradeFilmCpu(image.data, W, H, project.film, tOut);
    ctx.putImageData(image, 0, 0);
    return true;
  }
  film.gpuFailed = true;
  return false;
}
