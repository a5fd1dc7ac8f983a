// Tools for the WebDriver sessions of the desktop program (the end-to-end
// tests and the preview benchmark): the editor store, to drive playback as
// the editor's controls do, and a timer of single preview frames. Loaded on
// demand from the page's test handle, which exists only under WebDriver, so
// none of this reaches a normal session.
import { appStore } from "../stores/appStore";
import { editorStore } from "../stores/editorStore";
import { mediaUrl } from "../app/media";
import { projectTimeMap } from "../motion/timeMap";
import { drawFrame, type FilmState } from "./drawFrame";

export { editorStore };

export interface FrameTimingOptions {
  /** Canvas size in pixels. */
  width: number;
  height: number;
  /** How many frames, at source times scattered over the trimmed recording. */
  frames: number;
  /** Where in the sequence of times to begin, so that several calls continue one sequence. */
  offset?: number;
  /** Film intensity for the run (0 turns the film look off); the project's own otherwise. */
  filmIntensity?: number;
  /** Grade on the CPU even where the WebGL pass is available. */
  cpuFilm?: boolean;
}

export interface FrameTimings {
  /** Milliseconds per frame, in drawing order. */
  ms: number[];
  /** Frames the film pass dropped (its WebGL pass gave out). */
  dropped: number;
  /** The film look ran on the CPU (asked for, or the WebGL pass was not there or gave out). */
  filmOnCpu: boolean;
  width: number;
  height: number;
}

/**
 * Draws `frames` preview frames of the open project into a canvas of its own
 * and times each: the whole drawing of one frame, and a one-pixel read-back
 * that makes the canvas finish its queued work inside the measured time.
 * The pictures come from the preview's screen video at whatever frame it
 * holds; only the shown source time varies.
 */
export function timeDrawFrames(options: FrameTimingOptions): FrameTimings {
  const { project: open, cursorData } = appStore.getState();
  if (!open) throw new Error("no project is open");
  const video = document.querySelector<HTMLVideoElement>('[data-testid="preview-video"]');
  if (!video || video.readyState < 2) throw new Error("the preview's video has no frame yet");
  const project =
    options.filmIntensity === undefined ? open : { ...open, film: { ...open.film, intensity: options.filmIntensity } };
  const canvas = document.createElement("canvas");
  canvas.width = options.width;
  canvas.height = options.height;
  const ctx = canvas.getContext("2d", { willReadFrequently: options.cpuFilm === true });
  if (!ctx) throw new Error("no 2D canvas context");
  const timemap = projectTimeMap(project);
  const film: FilmState = { gpuExpected: options.cpuFilm !== true, gpuFailed: options.cpuFilm === true };
  const media = { video, camera: null, mediaUrl };
  const selection = { kind: null, id: null };
  const start = project.trimStartMs;
  const span = Math.max(project.trimEndMs - start, 1);
  const ms: number[] = [];
  let dropped = 0;
  const first = options.offset ?? 0;
  for (let i = first; i < first + options.frames; i++) {
    // Times spread over the whole range in a scattered order, so that
    // neighbouring frames do not share every cached layer.
    const z = start + ((i * 0.618034) % 1) * span;
    const t0 = performance.now();
    const result = drawFrame(ctx, canvas.width, canvas.height, project, cursorData, timemap, z, selection, media, film);
    ctx.getImageData(0, 0, 1, 1);
    ms.push(performance.now() - t0);
    if (result !== "drawn") dropped++;
  }
  return { ms, dropped, filmOnCpu: film.gpuFailed, width: canvas.width, height: canvas.height };
}
