// The editor's live preview: the hidden media elements and the canvas, handed
// to a `PreviewPlayer` that plays, seeks and draws (see PreviewPlayer.ts).
// The component forwards the editor store's play state, seeks, selection and
// the project to it, and holds the canvas tools: click to aim the selected
// zoom, drag to place an annotation.
import { useEffect, useMemo, useRef, useState, type CSSProperties, type MouseEvent, type PointerEvent } from "react";
import { previewMedia } from "../api/commands";
import type { AnnotationKind } from "../api/records";
import { mediaUrl } from "../app/media";
import type { TimeMap } from "../motion/timeMap";
import { appStore, useAppStore } from "../stores/appStore";
import { editorStore, useEditorStore } from "../stores/editorStore";
import { isGpuFilmAvailable } from "./filmGpu";
import { loadOverlayFont } from "./overlays";
import { PreviewPlayer } from "./PreviewPlayer";
import { aimZoomSegment, newAnnotation, sourcePointAt } from "./tools";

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

/** The files the preview plays for one recording (see `usePreviewMedia`). */
interface PlayedMedia {
  recording: string;
  picture: string;
  /** The sound on an element of its own; null when the picture carries it, or there is none. */
  sound: string | null;
}

/**
 * The recording as the preview plays it. The backend splits it into a
 * picture-only copy and its sound: a file with a sound track plays in
 * WebKit on the sound card's clock, which can stop the picture for good
 * after a seek; without one, the picture cannot be held by the sound.
 * Where there is no split (an older backend, no ffmpeg, a failure), the
 * recording itself plays, with its sound. Nothing plays until the answer
 * came, so the video element never changes its file under a play.
 */
function usePreviewMedia(videoPath: string | undefined): PlayedMedia | null {
  const [media, setMedia] = useState<PlayedMedia | null>(null);
  useEffect(() => {
    if (!videoPath) return;
    let live = true;
    previewMedia(videoPath).then(
      (split) => {
        if (!live) return;
        if (split) setMedia({ recording: videoPath, picture: split.picturePath, sound: split.soundPath });
        else setMedia({ recording: videoPath, picture: videoPath, sound: null });
      },
      (err: unknown) => {
        console.warn(`preview: playing the recording as it is, with its sound (${String(err)})`);
        if (live) setMedia({ recording: videoPath, picture: videoPath, sound: null });
      },
    );
    return () => {
      live = false;
    };
  }, [videoPath]);
  return media !== null && media.recording === videoPath ? media : null;
}

const DRAWING_TOOLS: ReadonlySet<string> = new Set<AnnotationKind>(["text", "rect", "ellipse", "arrow", "line"]);

function newPlayer(): PreviewPlayer {
  return new PreviewPlayer({
    editor: editorStore,
    mediaUrl,
    gpuFilm: isGpuFilmAvailable,
    onDrawn: (canvas, ms) => {
      if (navigator.webdriver && typeof window.__velquinPreviewDrawn === "function") window.__velquinPreviewDrawn(canvas, ms);
    },
  });
}

export function PreviewRenderer({ timemap }: { timemap: TimeMap | null }) {
  const project = useAppStore((s) => s.project);
  const cursorData = useAppStore((s) => s.cursorData);
  const tool = useEditorStore((s) => s.tool);
  const selectedKind = useEditorStore((s) => s.selectedKind);
  const [player] = useState(newPlayer);

  const containerRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const videoRef = useRef<HTMLVideoElement>(null);
  const cameraRef = useRef<HTMLVideoElement>(null);
  const musicRef = useRef<HTMLAudioElement>(null);
  const soundRef = useRef<HTMLAudioElement>(null);
  const drag = useRef<{ startX: number; startY: number; id: string } | null>(null);

  const videoPath = project?.recording.videoPath;
  const cameraPath = project?.camera?.path;
  const musicPath = project?.audio.music?.path;
  const played = usePreviewMedia(videoPath);
  const videoUrl = useMemo(() => (played ? mediaUrl(played.picture) : null), [played]);
  const soundUrl = useMemo(() => (played?.sound ? mediaUrl(played.sound) : null), [played]);
  const cameraUrl = useMemo(() => (cameraPath ? mediaUrl(cameraPath) : null), [cameraPath]);
  const musicUrl = useMemo(() => (musicPath ? mediaUrl(musicPath) : null), [musicPath]);

  // The player learns of every change to what it draws.
  useEffect(() => {
    player.update({ project, cursorData, timemap });
  }, [player, project, cursorData, timemap]);

  // The elements, handed over whenever one of them comes or goes.
  useEffect(() => {
    const container = containerRef.current;
    const canvas = canvasRef.current;
    const video = videoRef.current;
    if (!container || !canvas || !video || !videoUrl) return;
    player.attach({ container, canvas, video, camera: cameraRef.current, music: musicRef.current, sound: soundRef.current });
    return () => player.detach();
  }, [player, videoUrl, cameraUrl, musicUrl, soundUrl]);

  // Play state, seeks and the selection come from the editor store.
  useEffect(() => {
    const sync = (s: ReturnType<typeof editorStore.getState>, prev: ReturnType<typeof editorStore.getState> | null) => {
      if (prev === null || s.playing !== prev.playing) {
        if (s.playing) player.play();
        else if (prev !== null) player.pause();
      }
      if (prev !== null && s.seekVersion !== prev.seekVersion) player.seek(s.playheadMs);
      if (prev !== null && (s.selectedKind !== prev.selectedKind || s.selectedId !== prev.selectedId)) player.invalidate();
      if (prev !== null && !s.playing && s.playheadMs !== prev.playheadMs) player.invalidate();
    };
    sync(editorStore.getState(), null);
    const stop = editorStore.subscribe((s, prev) => sync(s, prev));
    return () => {
      stop();
      player.pause();
    };
  }, [player]);

  useEffect(() => () => player.dispose(), [player]);

  // Canvas text needs its face loaded before the first paused frame, which is
  // otherwise kept as drawn: once the face is there the still frame is redrawn.
  useEffect(() => {
    let alive = true;
    void loadOverlayFont().then(() => {
      if (alive) player.invalidate();
    });
    return () => {
      alive = false;
    };
  }, [player]);

  // ----------------------------------------------------------- canvas tools

  const onClick = (e: MouseEvent<HTMLCanvasElement>) => {
    const ed = editorStore.getState();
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
    if (!project || !DRAWING_TOOLS.has(ed.tool)) return;
    const [x, y] = fractionAt(e);
    const annotation = newAnnotation(ed.tool as AnnotationKind, ed.playheadMs, project.recording.durationMs, x, y, crypto.randomUUID());
    appStore.getState().updateProject((p) => ({ ...p, annotations: [...p.annotations, annotation] }));
    ed.select("annotation", annotation.id);
    drag.current = { startX: x, startY: y, id: annotation.id };
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // Capture is a convenience; the drag works without it while the pointer stays on the canvas.
    }
  };

  const onPointerMove = (e: PointerEvent<HTMLCanvasElement>) => {
    const d = drag.current;
    if (!d) return;
    const [x, y] = fractionAt(e);
    appStore
      .getState()
      .updateProject(
        (p) => ({ ...p, annotations: p.annotations.map((a) => (a.id === d.id ? { ...a, w: x - d.startX, h: y - d.startY } : a)) }),
        `annotation-drag-${d.id}`,
      );
  };

  const onPointerUp = (e: PointerEvent<HTMLCanvasElement>) => {
    if (!drag.current) return;
    drag.current = null;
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
      {soundUrl && <audio ref={soundRef} src={soundUrl} preload="auto" style={HIDDEN_MEDIA} data-testid="preview-sound" />}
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

export default PreviewRenderer;
