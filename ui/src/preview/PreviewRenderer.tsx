// The editor's live preview. The recording plays in a hidden video element
// (with the camera clip and the music in step beside it); a canvas is redrawn
// from it once per animation frame through `drawFrame`. Two clocks decide the
// shown source time: without cuts and speed segments the video itself (each
// presented frame is the playhead), otherwise an output clock in fixed ticks
// that steers the video across cuts and speed changes. The canvas also holds
// the aim tool (click to aim the selected zoom) and the drawing tools (drag to
// place an annotation).
import { useEffect, useMemo, useRef, type CSSProperties, type MouseEvent, type PointerEvent } from "react";
import type { AnnotationKind } from "../api/records";
import { mediaUrl } from "../app/media";
import { outputToSourceMs, sourceToOutputMs, spanAtSource, type TimeMap } from "../motion/timeMap";
import { appStore, useAppStore } from "../stores/appStore";
import { editorStore, useEditorStore } from "../stores/editorStore";
import { backgroundImageLoads } from "./compositor";
import { drawFrame, type FilmState } from "./drawFrame";
import { isGpuFilmAvailable } from "./filmGpu";
import { loadOverlayFont } from "./overlays";
import {
  accumulateFrame,
  backingSize,
  cameraFrameSync,
  cameraPlace,
  clicksBetween,
  clockRate,
  decideSync,
  displayBox,
  frameDurationMs,
  hasSeekLanded,
  isFrameAt,
  newStallWatch,
  STALL_NUDGE_MS,
  musicFrameSync,
  needsSeek,
  outputAspect,
  pixelBudget,
  playClickSound,
  speedAt,
  stallRemedy,
  stepClock,
  type FilmPath,
  type MediaAction,
  type StallRemedy,
  type StallWatch,
  type VideoFrameState,
} from "./playback";
import { aimZoomSegment, newAnnotation, sourcePointAt } from "./tools";

declare global {
  interface Window {
    /** Called after every drawn preview frame in a WebDriver session (end-to-end tests). */
    __velquinPreviewDrawn?: (canvas: HTMLCanvasElement, shownSourceMs: number) => void;
    /** Called in a WebDriver session just before the preview tries to free a stuck video. */
    __velquinPreviewUnstick?: (remedy: StallRemedy) => void;
  }
}

export const AIM_TOOLTIP = "Click to set the zoom target for the selected segment";
export const DRAW_TOOLTIP = "Drag to place the annotation";

const HIDDEN_MEDIA: CSSProperties = {
  position: "absolute",
  left: 0,
  top: 0,
  width: 1,
  height: 1,
  opacity: 0,
  pointerEvents: "none",
};

const RATE_EPS = 0.002;

interface PendingSeek {
  afterSerial: number;
  targetMs: number;
}

interface StillFrame {
  sig: string;
  project: unknown;
  cursor: unknown;
}

/** Everything the running loop keeps between animation frames. */
interface Playback {
  outputMs: number;
  lastTs: number | null;
  accMs: number;
  frame: VideoFrameState;
  lastDrawnSerial: number;
  pendingDirect: PendingSeek | null;
  pendingMapped: PendingSeek | null;
  cameraPrevMs: number | null;
  clickPrevMs: number | null;
  still: StillFrame | null;
  film: FilmState;
  drag: { startX: number; startY: number; id: string } | null;
  stall: StallWatch;
}

function newPlayback(): Playback {
  return {
    outputMs: 0,
    lastTs: null,
    accMs: 0,
    frame: { supported: false, serial: 0, mediaTimeMs: 0 },
    lastDrawnSerial: -1,
    pendingDirect: null,
    pendingMapped: null,
    cameraPrevMs: null,
    clickPrevMs: null,
    still: null,
    film: { gpuExpected: false, gpuFailed: false },
    drag: null,
    stall: newStallWatch(),
  };
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

function setRate(el: HTMLMediaElement, rate: number): void {
  if (Math.abs(el.playbackRate - rate) > RATE_EPS) el.playbackRate = rate;
}

function play(el: HTMLMediaElement): void {
  if (!el.paused) return;
  // A refused play is tried again on a later frame.
  el.play()?.catch(() => undefined);
}

function apply(el: HTMLMediaElement, action: MediaAction): void {
  if (action.playbackRate !== undefined) setRate(el, action.playbackRate);
  if (action.seekToS !== undefined) el.currentTime = action.seekToS;
  if (action.pause) el.pause();
  if (action.play) play(el);
}

const DRAWING_TOOLS: ReadonlySet<string> = new Set<AnnotationKind>(["text", "rect", "ellipse", "arrow", "line"]);

export function PreviewRenderer({ timemap }: { timemap: TimeMap | null }) {
  const project = useAppStore((s) => s.project);
  const cursorData = useAppStore((s) => s.cursorData);
  const playing = useEditorStore((s) => s.playing);
  const seekVersion = useEditorStore((s) => s.seekVersion);
  const tool = useEditorStore((s) => s.tool);
  const selectedKind = useEditorStore((s) => s.selectedKind);

  const containerRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const videoRef = useRef<HTMLVideoElement>(null);
  const cameraRef = useRef<HTMLVideoElement>(null);
  const musicRef = useRef<HTMLAudioElement>(null);
  const pb = useRef<Playback>(null as unknown as Playback);
  if (pb.current === null) pb.current = newPlayback();

  // The running loop reads these, so it never holds stale values.
  const latest = useRef({ project, cursorData, timemap });
  latest.current = { project, cursorData, timemap };

  const direct = !project || (project.cuts.length === 0 && project.speedSegments.length === 0);
  const aspect = project ? outputAspect(project) : 16 / 9;
  const filmOn = !!project && project.film.intensity > 0;
  const gpuFilm = filmOn ? isGpuFilmAvailable() : false;
  pb.current.film.gpuExpected = gpuFilm;
  const noCpuFilm = !filmOn || gpuFilm;

  const videoUrl = useMemo(() => (project ? mediaUrl(project.recording.videoPath) : null), [project?.recording.videoPath]);
  const cameraUrl = useMemo(() => (project?.camera ? mediaUrl(project.camera.path) : null), [project?.camera?.path]);
  const musicUrl = useMemo(() => (project?.audio.music ? mediaUrl(project.audio.music.path) : null), [project?.audio.music?.path]);

  // Canvas text needs its face loaded before the first paused frame, which is
  // otherwise kept as drawn: once the face is there the still frame is redrawn.
  useEffect(() => {
    let alive = true;
    void loadOverlayFont().then(() => {
      if (alive) pb.current.still = null;
    });
    return () => {
      alive = false;
    };
  }, []);

  // Frame tracking: each presented frame counts and carries its media time.
  useEffect(() => {
    const video = videoRef.current;
    if (!video || !videoUrl) return;
    const state = pb.current;
    state.frame = { supported: false, serial: 0, mediaTimeMs: 0 };
    let handle: number | null = null;
    const onFrame = (_now: number, meta: VideoFrameCallbackMetadata) => {
      state.frame.supported = true;
      state.frame.serial++;
      state.frame.mediaTimeMs = meta.mediaTime * 1000;
      state.still = null;
      handle = video.requestVideoFrameCallback(onFrame);
    };
    if (typeof video.requestVideoFrameCallback === "function") handle = video.requestVideoFrameCallback(onFrame);
    const reset = () => {
      state.still = null;
      state.lastDrawnSerial = -1;
    };
    const failed = () => console.warn("preview: failed to load recording", videoUrl);
    video.addEventListener("seeking", reset);
    video.addEventListener("seeked", reset);
    video.addEventListener("loadeddata", reset);
    video.addEventListener("error", failed);
    return () => {
      if (handle !== null) video.cancelVideoFrameCallback(handle);
      video.removeEventListener("seeking", reset);
      video.removeEventListener("seeked", reset);
      video.removeEventListener("loadeddata", reset);
      video.removeEventListener("error", failed);
    };
  }, [videoUrl]);

  // Starting and stopping; a change between direct and mapped playback restarts.
  useEffect(() => {
    const state = pb.current;
    const video = videoRef.current;
    const camera = cameraRef.current;
    if (!playing) {
      state.pendingDirect = null;
      state.pendingMapped = null;
      state.accMs = 0;
      video?.pause();
      camera?.pause();
      musicRef.current?.pause();
      return;
    }
    const { project, timemap } = latest.current;
    if (!video || !project || !timemap || timemap.spans.length === 0) return;
    const frameMs = frameDurationMs(project.recording.fps);
    let out = sourceToOutputMs(timemap, editorStore.getState().playheadMs);
    if (out >= timemap.outputDurationMs - 10) out = 0;
    const src = outputToSourceMs(timemap, out);
    state.outputMs = out;
    state.lastTs = null;
    state.accMs = 0;
    state.still = null;
    state.lastDrawnSerial = -1;
    const seeked = needsSeek(video.currentTime * 1000, state.frame, src, frameMs);
    if (seeked) video.currentTime = src / 1000;
    state.pendingDirect = null;
    state.pendingMapped = null;
    if (seeked || (state.frame.supported && !isFrameAt(state.frame, src, frameMs))) {
      const pending = { afterSerial: state.frame.serial, targetMs: src };
      if (direct) state.pendingDirect = pending;
      else state.pendingMapped = pending;
    }
    applyVoice(video, project);
    setRate(video, speedAt(timemap, src));
    play(video);
    if (camera && project.camera && project.cameraOverlay.enabled) {
      const place = cameraPlace(project.camera, src, { currentTimeS: camera.currentTime });
      apply(camera, place);
      if (place.inRange) {
        setRate(camera, video.playbackRate);
        play(camera);
      }
      state.cameraPrevMs = src;
    } else {
      camera?.pause();
      state.cameraPrevMs = null;
    }
  }, [playing, direct]);

  // Every explicit seek: the playhead already holds the target.
  useEffect(() => {
    const state = pb.current;
    const video = videoRef.current;
    state.still = null;
    state.lastDrawnSerial = -1;
    if (!video) return;
    const { project, timemap } = latest.current;
    const ed = editorStore.getState();
    const t = ed.playheadMs;
    const frameMs = frameDurationMs(project?.recording.fps);
    const s = needsSeek(video.currentTime * 1000, state.frame, t, frameMs);
    const camera = cameraRef.current;
    if (ed.playing && s) {
      camera?.pause();
      musicRef.current?.pause();
    }
    state.pendingDirect = null;
    state.pendingMapped = null;
    if (ed.playing && (s || (state.frame.supported && !isFrameAt(state.frame, t, frameMs)))) {
      const pending = { afterSerial: state.frame.serial, targetMs: t };
      if (direct) state.pendingDirect = pending;
      else state.pendingMapped = pending;
    }
    if (s) video.currentTime = t / 1000;
    if (camera && project?.camera && project.cameraOverlay.enabled) {
      apply(camera, cameraPlace(project.camera, t, { currentTimeS: camera.currentTime }));
      state.cameraPrevMs = t;
    } else {
      camera?.pause();
      state.cameraPrevMs = null;
    }
    state.outputMs = timemap ? sourceToOutputMs(timemap, t) : 0;
    state.lastTs = null;
    state.accMs = 0;
    // Only the seek version starts this; the direct flag is read as it is now.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [seekVersion]);

  // Volumes and mute flags.
  const audio = project?.audio;
  useEffect(() => {
    const { project } = latest.current;
    const video = videoRef.current;
    if (video && project) applyVoice(video, project);
    const music = musicRef.current;
    const track = project?.audio.music;
    if (music && track) {
      music.volume = track.muted ? 0 : clamp(track.volume, 0, 1);
      music.muted = track.muted;
    }
  }, [audio?.micVolume, audio?.micMuted, audio?.music?.volume, audio?.music?.muted, project?.recording.hasAudio, musicUrl]);

  // The frame loop.
  useEffect(() => {
    const state = pb.current;
    const dpr = window.devicePixelRatio || 1;
    let raf = 0;

    const reachEnd = (video: HTMLVideoElement, timemap: TimeMap): number => {
      const end = timemap.spans[timemap.spans.length - 1].srcEndMs;
      state.outputMs = timemap.outputDurationMs;
      video.pause();
      video.currentTime = end / 1000;
      state.pendingDirect = null;
      state.pendingMapped = null;
      state.accMs = 0;
      const ed = editorStore.getState();
      ed.setPlaying(false);
      ed.setPlayhead(end);
      return end;
    };

    /** The video is the clock: the playhead is each presented frame's time. */
    const directStep = (video: HTMLVideoElement, timemap: TimeMap, frameMs: number): number | null => {
      if (video.ended) return reachEnd(video, timemap);
      if (video.seeking || state.frame.serial === state.lastDrawnSerial) return null;
      if (state.pendingDirect) {
        if (!hasSeekLanded(state.frame, state.pendingDirect.afterSerial, state.pendingDirect.targetMs, frameMs)) return null;
        state.pendingDirect = null;
      }
      const first = timemap.spans[0].srcStartMs;
      const end = timemap.spans[timemap.spans.length - 1].srcEndMs;
      if (state.frame.mediaTimeMs < first - frameMs) return null;
      const x = clamp(state.frame.mediaTimeMs, first, end);
      if (x >= end) return reachEnd(video, timemap);
      state.outputMs = sourceToOutputMs(timemap, x);
      play(video);
      editorStore.getState().setPlayhead(x);
      return x;
    };

    /** The output clock in fixed ticks; the video is steered after it. */
    const mappedStep = (now: number, video: HTMLVideoElement, timemap: TimeMap, frameMs: number): number | null => {
      const { project } = latest.current;
      if (!project) return null;
      const firstFrame = state.lastTs === null;
      state.accMs = accumulateFrame(state.accMs, state.lastTs, now);
      state.lastTs = now;
      let forced = false;
      if (video.seeking) {
        state.accMs = 0;
        return null;
      }
      if (state.pendingMapped) {
        if (!hasSeekLanded(state.frame, state.pendingMapped.afterSerial, state.pendingMapped.targetMs, frameMs)) {
          state.accMs = 0;
          return null;
        }
        state.pendingMapped = null;
        forced = true;
      }
      const v = state.frame.supported ? state.frame.mediaTimeMs : video.currentTime * 1000;
      // A video that ran ahead of a starved clock past the last kept frame
      // has shown the whole output. Seeking it back to the clock would let
      // it run past the end again before the next frame, for ever.
      if (video.ended || v >= timemap.spans[timemap.spans.length - 1].srcEndMs) return reachEnd(video, timemap);
      const span = spanAtSource(timemap, v);
      if (span) setRate(video, speedAt(timemap, v));
      let advance = 0;
      if (!firstFrame) {
        const step = stepClock(state.accMs, clockRate(project.export.fps, project.recording.fps), forced);
        if (!step.process) return null;
        advance = step.advanceMs;
        state.accMs = step.remainingMs;
      }
      const prev = outputToSourceMs(timemap, state.outputMs);
      const next = state.outputMs + advance;
      if (next >= timemap.outputDurationMs) return reachEnd(video, timemap);
      state.outputMs = next;
      const target = outputToSourceMs(timemap, next);
      const d = decideSync(timemap, target, v, prev, frameMs);
      setRate(video, d.playbackRate);
      if (d.seek) {
        state.pendingMapped = { afterSerial: state.frame.serial, targetMs: d.sourceMs };
        state.outputMs = d.outputMs;
        video.currentTime = d.sourceMs / 1000;
        const camera = cameraRef.current;
        if (camera && project.camera && project.cameraOverlay.enabled) {
          camera.pause();
          const place = cameraPlace(project.camera, d.sourceMs, { currentTimeS: camera.currentTime });
          if (place.seekToS !== undefined) camera.currentTime = place.seekToS;
          state.cameraPrevMs = d.sourceMs;
        }
        musicRef.current?.pause();
        state.still = null;
        return null;
      }
      state.outputMs = d.outputMs;
      play(video);
      editorStore.getState().setPlayhead(d.sourceMs);
      return d.sourceMs;
    };

    const tick = (now: number) => {
      const { project, cursorData, timemap } = latest.current;
      const video = videoRef.current;
      const canvas = canvasRef.current;
      const container = containerRef.current;
      if (!project || !timemap || !video || !canvas || !container) return;
      const frameMs = frameDurationMs(project.recording.fps);
      let z = editorStore.getState().playheadMs;
      if (editorStore.getState().playing && timemap.spans.length > 0) {
        const isDirect = project.cuts.length === 0 && project.speedSegments.length === 0 && state.frame.supported;
        if (video.paused || video.ended) {
          state.stall = newStallWatch();
        } else if (video.seeking) {
          state.stall.sinceTs = null;
        } else {
          const remedy = stallRemedy(state.stall, video.currentTime * 1000, now);
          if (remedy !== null) {
            if (navigator.webdriver) window.__velquinPreviewUnstick?.(remedy);
            if (remedy === "kick") {
              // Paused and played again, so that the pipeline is surely asked
              // to play: a play() on an element that already plays may not
              // reach it.
              video.pause();
              video.play()?.catch(() => undefined);
              return;
            }
            const at = video.currentTime * 1000 + STALL_NUDGE_MS;
            const pending = { afterSerial: state.frame.serial, targetMs: at };
            if (isDirect) state.pendingDirect = pending;
            else state.pendingMapped = pending;
            video.currentTime = at / 1000;
            return;
          }
        }
        const shown = isDirect ? directStep(video, timemap, frameMs) : mappedStep(now, video, timemap, frameMs);
        if (shown === null) return;
        z = shown;
      }
      const ed = editorStore.getState();

      // The canvas: the output's aspect inside the container, within the pixel budget.
      const cs = getComputedStyle(container);
      const innerW = container.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
      const innerH = container.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom);
      const box = displayBox(innerW, innerH, outputAspect(project));
      if (!box) return;
      const [W, H] = box;
      const cssW = `${W}px`;
      const cssH = `${H}px`;
      if (canvas.style.width !== cssW) canvas.style.width = cssW;
      if (canvas.style.height !== cssH) canvas.style.height = cssH;
      const film: FilmPath = project.film.intensity > 0 ? (state.film.gpuExpected && !state.film.gpuFailed ? "gpu" : "cpu") : "none";
      const [bw, bh] = backingSize(W, H, dpr, pixelBudget(film, ed.playing));
      if (canvas.width !== bw || canvas.height !== bh) {
        canvas.width = bw;
        canvas.height = bh;
        state.still = null;
      }

      // Whether a new picture is needed.
      if (video.readyState < 2) return;
      if (video.seeking) {
        state.still = null;
        return;
      }
      if (!ed.playing && !isFrameAt(state.frame, z, frameMs)) {
        state.still = null;
        return;
      }
      const camera = cameraRef.current;
      const camPart = camera ? `${camera.readyState}:${Math.round(camera.currentTime * 1000)}` : "";
      const sig = [z, bw, bh, ed.selectedKind, ed.selectedId, state.frame.serial, camPart, backgroundImageLoads()].join("|");
      const still = state.still;
      if (!ed.playing && still && still.sig === sig && still.project === project && still.cursor === cursorData) return;

      const ctx = canvas.getContext("2d");
      if (!ctx) return;
      const result = drawFrame(
        ctx,
        bw,
        bh,
        project,
        cursorData,
        timemap,
        z,
        { kind: ed.selectedKind, id: ed.selectedId },
        { video, camera, mediaUrl },
        state.film,
        {
          clickSounds: (t) => {
            if (!cursorData || !project.cursor.clickSound || !editorStore.getState().playing) {
              state.clickPrevMs = null;
              return;
            }
            const n = clicksBetween(timemap, cursorData.clicks, state.clickPrevMs, t);
            for (let i = 0; i < n; i++) playClickSound();
            state.clickPrevMs = t;
          },
          cameraSync: (t) => {
            if (!camera) return;
            if (!project.camera || !project.cameraOverlay.enabled) {
              camera.pause();
              state.cameraPrevMs = null;
              return;
            }
            const clip = { currentTimeS: camera.currentTime, paused: camera.paused, seeking: camera.seeking, playbackRate: camera.playbackRate };
            const r = cameraFrameSync(timemap, project.camera, t, editorStore.getState().playing, state.cameraPrevMs, clip, frameMs);
            state.cameraPrevMs = r.prevMs;
            apply(camera, r.action);
          },
          musicSync: (t) => {
            const music = musicRef.current;
            const track = project.audio.music;
            if (!music || !track) return;
            const action = musicFrameSync(sourceToOutputMs(timemap, t), track.offsetMs, music.duration, editorStore.getState().playing, {
              currentTimeS: music.currentTime,
              paused: music.paused,
            });
            apply(music, action);
          },
        },
      );
      if (result === "film-fallback") {
        state.still = null;
        return;
      }
      state.lastDrawnSerial = state.frame.serial;
      state.still = ed.playing ? null : { sig, project, cursor: cursorData };
      if (navigator.webdriver && typeof window.__velquinPreviewDrawn === "function") window.__velquinPreviewDrawn(canvas, z);
    };

    const loop = (now: number) => {
      raf = requestAnimationFrame(loop);
      tick(now);
    };
    raf = requestAnimationFrame(loop);
    return () => cancelAnimationFrame(raf);
  }, [aspect, noCpuFilm]);

  // ------------------------------------------------------------- canvas tools

  const onClick = (e: MouseEvent<HTMLCanvasElement>) => {
    const ed = editorStore.getState();
    const { project, cursorData, timemap } = latest.current;
    if (!project || ed.tool !== "aim" || ed.selectedKind !== "zoom") return;
    const seg = project.zoomSegments.find((s) => s.id === ed.selectedId);
    if (!seg) return;
    const rect = e.currentTarget.getBoundingClientRect();
    const t = ed.playheadMs;
    const point = sourcePointAt(project, cursorData, timemap, t, e.clientX - rect.left, e.clientY - rect.top, rect.width, rect.height);
    if (!point) return;
    appStore.getState().updateProject((p) => ({
      ...p,
      zoomSegments: p.zoomSegments.map((s) => (s.id === seg.id ? aimZoomSegment(s, t, point[0], point[1], e.shiftKey) : s)),
    }));
  };

  const fractionAt = (e: PointerEvent<HTMLCanvasElement>): [number, number] => {
    const rect = e.currentTarget.getBoundingClientRect();
    return [(e.clientX - rect.left) / rect.width, (e.clientY - rect.top) / rect.height];
  };

  const onPointerDown = (e: PointerEvent<HTMLCanvasElement>) => {
    const ed = editorStore.getState();
    const { project } = latest.current;
    if (!project || !DRAWING_TOOLS.has(ed.tool)) return;
    const [x, y] = fractionAt(e);
    const annotation = newAnnotation(ed.tool as AnnotationKind, ed.playheadMs, project.recording.durationMs, x, y, crypto.randomUUID());
    appStore.getState().updateProject((p) => ({ ...p, annotations: [...p.annotations, annotation] }));
    ed.select("annotation", annotation.id);
    pb.current.drag = { startX: x, startY: y, id: annotation.id };
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // Capture is a convenience; the drag works without it while the pointer stays on the canvas.
    }
  };

  const onPointerMove = (e: PointerEvent<HTMLCanvasElement>) => {
    const drag = pb.current.drag;
    if (!drag) return;
    const [x, y] = fractionAt(e);
    appStore
      .getState()
      .updateProject(
        (p) => ({ ...p, annotations: p.annotations.map((a) => (a.id === drag.id ? { ...a, w: x - drag.startX, h: y - drag.startY } : a)) }),
        `annotation-drag-${drag.id}`,
      );
  };

  const onPointerUp = (e: PointerEvent<HTMLCanvasElement>) => {
    if (!pb.current.drag) return;
    pb.current.drag = null;
    try {
      e.currentTarget.releasePointerCapture(e.pointerId);
    } catch {
      // Already released.
    }
    editorStore.getState().setTool("aim");
  };

  if (!project) return null;
  const drawing = DRAWING_TOOLS.has(tool);
  const title = drawing ? DRAW_TOOLTIP : tool === "aim" && selectedKind === "zoom" ? AIM_TOOLTIP : undefined;
  const targeting = drawing || selectedKind === "zoom";
  return (
    <div className="preview-container" ref={containerRef} data-testid="preview">
      <video
        ref={videoRef}
        src={videoUrl ?? undefined}
        crossOrigin="anonymous"
        preload="auto"
        playsInline
        style={HIDDEN_MEDIA}
        data-testid="preview-video"
      />
      {cameraUrl && <video ref={cameraRef} src={cameraUrl} crossOrigin="anonymous" preload="auto" playsInline muted style={HIDDEN_MEDIA} />}
      {musicUrl && <audio ref={musicRef} src={musicUrl} preload="auto" style={HIDDEN_MEDIA} />}
      <canvas
        ref={canvasRef}
        className={targeting ? "preview-canvas targeting" : "preview-canvas"}
        title={title}
        data-testid="preview-canvas"
        onClick={onClick}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
      />
    </div>
  );
}

/** The recording's own sound: the microphone volume, muted without sound or when muted. */
function applyVoice(video: HTMLVideoElement, project: NonNullable<ReturnType<typeof appStore.getState>["project"]>): void {
  video.muted = !project.recording.hasAudio || project.audio.micMuted;
  video.volume = clamp(project.audio.micVolume, 0, 1);
  video.preservesPitch = true;
}

export default PreviewRenderer;
