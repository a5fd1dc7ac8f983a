// The editor's strip under the preview: the whole recording on one scale in
// source time, with the trim range, cuts, speed ramps, zoom segments,
// annotations, captions and the waveform. Every change goes through
// `updateProject` with an edit key so that one drag is one undo step.
import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type MouseEvent as ReactMouseEvent } from "react";
import { createPortal } from "react-dom";
import { detectSilence } from "../../../api/commands";
import type { Annotation, Caption, CutRange, Project, SpeedSegment, ZoomSegment } from "../../../api/records";
import { useKeyLayer } from "../../../app/keys";
import { fitRamps, mergeRanges, removeItemByKind, removeLabels, type RemovableKind } from "../../../motion/timeMap";
import { appStore, useAppStore } from "../../../stores/appStore";
import { editorStore, useEditorStore } from "../../../stores/editorStore";
import { Icon } from "../../../ui/Icon";
import { removeBlock } from "../editorActions";
import { MENU_KEYS } from "../editorKeys";
import {
  deltaMs,
  dragRamp,
  dragSpan,
  dragTrim,
  fitStoredRamps,
  freeBounds,
  MIN_RANGE_MS,
  MIN_SEGMENT_MS,
  movedKeyframes,
  neighbourBounds,
  NEW_RAMP_MS,
  NEW_SPEED_FACTOR,
  rulerTicks,
  silenceHint,
  silenceToCuts,
  SILENCE_MIN_MS,
  SILENCE_THRESHOLD_DB,
  speedCurvePath,
  timeAtX,
  timeLabel,
  toolRange,
  type DragMode,
} from "./timelineMath";
import "./timeline.css";

type RangeTool = "cut" | "speed";
interface Menu {
  x: number;
  y: number;
  kind: RemovableKind;
  id: string;
}

const ANNOTATION_ICONS: Record<string, string> = { text: "text", arrow: "arrowNE", ellipse: "circle", line: "line", rect: "square" };

/**
 * The shared drag routine: primary button only; the press goes no further;
 * `apply` runs for the press, then at most once per animation frame for the
 * latest pointer position, and once more at release before `end`.
 */
function startDrag(e: ReactPointerEvent, apply: (x: number) => void, end?: () => void): void {
  if (e.button !== 0) return;
  e.preventDefault();
  e.stopPropagation();
  let lastX = e.clientX;
  let frame = 0;
  apply(lastX);
  const onMove = (ev: PointerEvent) => {
    lastX = ev.clientX;
    if (frame === 0)
      frame = requestAnimationFrame(() => {
        frame = 0;
        apply(lastX);
      });
  };
  const onUp = (ev: PointerEvent) => {
    window.removeEventListener("pointermove", onMove);
    window.removeEventListener("pointerup", onUp);
    window.removeEventListener("pointercancel", onUp);
    if (frame !== 0) cancelAnimationFrame(frame);
    frame = 0;
    if (ev.type === "pointerup") lastX = ev.clientX;
    apply(lastX);
    end?.();
  };
  window.addEventListener("pointermove", onMove);
  window.addEventListener("pointerup", onUp);
  window.addEventListener("pointercancel", onUp);
}

const pct = (ms: number, duration: number) => `${(ms / duration) * 100}%`;
const spanStyle = (startMs: number, endMs: number, duration: number) => ({ left: pct(startMs, duration), width: pct(endMs - startMs, duration) });

/** The playhead line: the only part of the timeline that follows the playhead, so a playing preview re-renders just this. */
function Playhead({ duration }: { duration: number }) {
  const playheadMs = useEditorStore((s) => s.playheadMs);
  return (
    <span className="playhead" style={{ left: pct(playheadMs, duration) }}>
      <span className="playhead-cap" />
    </span>
  );
}

export function Timeline() {
  const project = useAppStore((s) => s.project);
  const cursorData = useAppStore((s) => s.cursorData);
  const selectedId = useEditorStore((s) => s.selectedId);
  const selectedKind = useEditorStore((s) => s.selectedKind);
  const peaks = useEditorStore((s) => s.peaks);
  // While an annotation tool is chosen, the first annotation may appear in
  // the middle of its drag on the preview: its lane's room is kept ready.
  const drawing = useEditorStore((s) => s.tool !== "aim");
  const [tool, setTool] = useState<RangeTool | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [hint, setHint] = useState<string | null>(null);
  const [menu, setMenu] = useState<Menu | null>(null);
  const trackRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const [menuPos, setMenuPos] = useState<{ left: number; top: number } | null>(null);

  const videoPath = project?.recording.videoPath ?? "";
  const duration = Math.max(1, project?.recording.durationMs ?? 1);

  // The waveform is drawn when its data changes; a resize only stretches it.
  // Without peaks (none yet, or `audio_peaks` failed) the lane is left empty.
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    if (!peaks || peaks.length === 0) {
      canvas.getContext("2d")?.clearRect(0, 0, canvas.width, canvas.height);
      return;
    }
    const w = canvas.clientWidth;
    const h = canvas.clientHeight;
    if (w === 0 || h === 0) return;
    const d = window.devicePixelRatio || 1;
    canvas.width = Math.round(w * d);
    canvas.height = Math.round(h * d);
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    const width = canvas.width;
    const height = canvas.height;
    ctx.clearRect(0, 0, width, height);
    ctx.fillStyle = "rgba(70,194,207,0.5)";
    const n = peaks.length;
    const barW = Math.max(width / n - 0.5 * d, 0.5 * d);
    for (let i = 0; i < n; i++) {
      const barH = Math.max(peaks[i] * height * 0.92, 1);
      ctx.fillRect((i / n) * width, (height - barH) / 2, barW, barH);
    }
    ctx.fillStyle = "rgba(255,255,255,0.06)";
    ctx.fillRect(0, height / 2 - 0.5 * d, width, d);
  }, [peaks, videoPath]);

  // The context menu closes on Esc (which goes no further: the menu's keys
  // come before the editor's), a press outside, scrolling, resizing and
  // losing focus.
  useKeyLayer(MENU_KEYS, () => setMenu(null), menu !== null);
  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    const onDown = (e: PointerEvent) => {
      if (menuRef.current && e.target instanceof Node && menuRef.current.contains(e.target)) return;
      close();
    };
    window.addEventListener("pointerdown", onDown, true);
    window.addEventListener("scroll", close, true);
    window.addEventListener("resize", close);
    window.addEventListener("blur", close);
    return () => {
      window.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("scroll", close, true);
      window.removeEventListener("resize", close);
      window.removeEventListener("blur", close);
    };
  }, [menu]);

  useLayoutEffect(() => {
    if (!menu) {
      setMenuPos(null);
      return;
    }
    const el = menuRef.current;
    const w = el?.offsetWidth ?? 0;
    const h = el?.offsetHeight ?? 0;
    const margin = 8;
    setMenuPos({
      left: Math.max(margin, Math.min(menu.x, window.innerWidth - w - margin)),
      top: Math.max(margin, Math.min(menu.y, window.innerHeight - h - margin)),
    });
  }, [menu]);

  if (!project) return null;

  const update = (change: (p: Project) => Project, key?: string) => appStore.getState().updateProject(change, key);
  const trackBox = () => {
    const r = trackRef.current?.getBoundingClientRect();
    return { left: r?.left ?? 0, width: r?.width ?? 0 };
  };
  const tAt = (x: number) => {
    const { left, width } = trackBox();
    return timeAtX(x, left, width, duration);
  };
  const dAt = (x: number, pressX: number) => deltaMs(x, pressX, trackBox().width, duration);

  /**
   * A block drag: writes nothing until the pointer has left the press
   * position, so a press alone (or a right click) never changes the project,
   * even where overlapping neighbours would clamp the block somewhere else.
   */
  const blockDrag = (e: ReactPointerEvent, write: (delta: number) => void) => {
    const pressX = e.clientX;
    let moved = false;
    startDrag(e, (x) => {
      if (x !== pressX) moved = true;
      if (moved) write(dAt(x, pressX));
    });
  };

  const onTrackDown = (e: ReactPointerEvent) => {
    const ed = editorStore.getState();
    ed.setPlaying(false);
    if (tool === null) {
      startDrag(e, (x) => editorStore.getState().seekTo(tAt(x)));
      return;
    }
    if (e.button !== 0) return;
    const id = crypto.randomUUID();
    const kind = tool;
    const pressMs = tAt(e.clientX);
    let last = { startMs: 0, endMs: 0 };
    startDrag(
      e,
      (x) => {
        last = toolRange(pressMs, tAt(x));
        const { startMs, endMs } = last;
        update((p) => {
          if (kind === "cut") {
            const cuts = [...p.cuts.filter((c) => c.id !== id), { id, startMs, endMs }].sort((a, b) => a.startMs - b.startMs);
            return { ...p, cuts };
          }
          const seg: SpeedSegment = { id, startMs, endMs, factor: NEW_SPEED_FACTOR, rampInMs: NEW_RAMP_MS, rampOutMs: NEW_RAMP_MS };
          const speedSegments = [...p.speedSegments.filter((s) => s.id !== id), seg].sort((a, b) => a.startMs - b.startMs);
          return { ...p, speedSegments };
        }, `range-create-${id}`);
      },
      () => {
        setTool(null);
        if (last.endMs - last.startMs < MIN_RANGE_MS) update((p) => removeItemByKind(p, kind, id));
        else editorStore.getState().select(kind, id);
      },
    );
  };

  const onTrimDown = (which: "start" | "end") => (e: ReactPointerEvent) => {
    editorStore.getState().setPlaying(false);
    startDrag(e, (x) => {
      const t = tAt(x);
      update((p) => ({ ...p, ...dragTrim(which, t, p.trimStartMs, p.trimEndMs, duration) }), `trim-${which}`);
      editorStore.getState().seekTo(t);
    });
  };

  const onZoomDown = (seg: ZoomSegment, mode: DragMode) => (e: ReactPointerEvent) => {
    editorStore.getState().select("zoom", seg.id);
    const p0 = appStore.getState().project;
    if (!p0) return;
    const index = p0.zoomSegments.findIndex((z) => z.id === seg.id);
    if (index < 0) return;
    const at = p0.zoomSegments[index];
    const bounds = neighbourBounds(p0.zoomSegments, index, MIN_SEGMENT_MS, duration);
    blockDrag(e, (delta) => {
      const span = dragSpan(mode, at, delta, bounds);
      const keyframes = movedKeyframes(at.keyframes, mode, at, span);
      update((p) => ({ ...p, zoomSegments: p.zoomSegments.map((z) => (z.id === at.id ? { ...z, ...span, keyframes } : z)) }), `zoom-drag-${at.id}`);
    });
  };

  const onSpeedDown = (seg: SpeedSegment, mode: DragMode | "rampIn" | "rampOut") => (e: ReactPointerEvent) => {
    editorStore.getState().select("speed", seg.id);
    const p0 = appStore.getState().project;
    if (!p0) return;
    const index = p0.speedSegments.findIndex((s) => s.id === seg.id);
    if (index < 0) return;
    const at = p0.speedSegments[index];
    const bounds = neighbourBounds(p0.speedSegments, index, MIN_SEGMENT_MS, duration);
    blockDrag(e, (delta) => {
      let next: SpeedSegment;
      if (mode === "rampIn" || mode === "rampOut") {
        next = { ...at, ...dragRamp(mode, at.endMs - at.startMs, at, delta) };
      } else {
        const span = dragSpan(mode, at, delta, bounds);
        next = { ...at, ...span, ...(mode === "move" ? {} : fitStoredRamps(span.endMs - span.startMs, at)) };
      }
      update((p) => ({ ...p, speedSegments: p.speedSegments.map((s) => (s.id === at.id ? next : s)) }), `speed-drag-${mode}-${at.id}`);
    });
  };

  const onCutDown = (cut: CutRange, mode: DragMode) => (e: ReactPointerEvent) => {
    editorStore.getState().select("cut", cut.id);
    const p0 = appStore.getState().project;
    if (!p0) return;
    const sorted = [...p0.cuts].sort((a, b) => a.startMs - b.startMs);
    const index = sorted.findIndex((c) => c.id === cut.id);
    if (index < 0) return;
    const at = sorted[index];
    const bounds = neighbourBounds(sorted, index, MIN_RANGE_MS, duration);
    blockDrag(e, (delta) => {
      const span = dragSpan(mode, at, delta, bounds);
      update((p) => ({ ...p, cuts: p.cuts.map((c) => (c.id === at.id ? { ...c, ...span } : c)) }), `cut-drag-${mode}-${at.id}`);
    });
  };

  const onOverlayDown = (kind: "annotation" | "caption", item: Annotation | Caption, mode: DragMode) => (e: ReactPointerEvent) => {
    editorStore.getState().select(kind, item.id);
    const at = { startMs: item.startMs, endMs: item.endMs };
    const bounds = freeBounds(duration);
    blockDrag(e, (delta) => {
      const span = dragSpan(mode, at, delta, bounds);
      update((p) => {
        if (kind === "annotation") return { ...p, annotations: p.annotations.map((a) => (a.id === item.id ? { ...a, ...span } : a)) };
        return { ...p, captions: p.captions.map((c) => (c.id === item.id ? { ...c, ...span } : c)) };
      }, `block-drag-${item.id}`);
    });
  };

  const openMenu = (kind: RemovableKind, id: string) => (e: ReactMouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    editorStore.getState().select(kind, id);
    setMenu({ x: e.clientX, y: e.clientY, kind, id });
  };

  const removeFromMenu = () => {
    if (!menu) return;
    removeBlock(menu.kind, menu.id);
    setMenu(null);
  };

  const cutSilences = async () => {
    setHint(null);
    setBusy("Analyzing audio…");
    try {
      const silences = await detectSilence(videoPath, SILENCE_THRESHOLD_DB, SILENCE_MIN_MS);
      const found = silenceToCuts(silences, () => crypto.randomUUID());
      if (found.length > 0) update((p) => ({ ...p, cuts: mergeRanges([...p.cuts, ...found]) }));
      setHint(silenceHint(found.length));
    } catch (err) {
      console.error(err);
      setHint("Couldn't analyze audio — is ffmpeg installed?");
    } finally {
      setBusy(null);
    }
  };

  const edges = (down: (mode: DragMode) => (e: ReactPointerEvent) => void) => (
    <>
      <span className="segment-edge left" onPointerDown={down("left")} />
      <span className="segment-edge right" onPointerDown={down("right")} />
    </>
  );

  const isSel = (kind: string, id: string) => selectedKind === kind && selectedId === id;
  const toolButton = (which: RangeTool, icon: string, label: string, title: string) => (
    <button
      type="button"
      className={tool === which ? "primary" : "ghost"}
      aria-pressed={tool === which}
      title={title}
      data-testid={`timeline-tool-${which}`}
      onClick={() => setTool((t) => (t === which ? null : which))}
    >
      <Icon name={icon} size={14} />
      {label}
    </button>
  );

  const cutCount = project.cuts.length;
  const hasOverlays = project.annotations.length > 0 || project.captions.length > 0;
  const hasAudio = project.recording.hasAudio;

  return (
    <div className="timeline" data-testid="timeline">
      <div className="timeline-toolbar">
        {toolButton("cut", "scissors", "Cut range", "Drag across the timeline to remove a range")}
        {toolButton("speed", "bolt", "Speed ramp", "Drag across the timeline to add a speed ramp")}
        {hasAudio && (
          <button type="button" className="ghost" disabled={busy !== null} onClick={cutSilences} data-testid="timeline-cut-silences">
            <Icon name="mute" size={14} />
            {busy ?? "Cut silences"}
          </button>
        )}
        {tool !== null ? (
          <span className="hint">Drag on the timeline to mark the range…</span>
        ) : (
          hint !== null && (
            <span className="hint" data-testid="timeline-hint">
              {hint}
            </span>
          )
        )}
        <span className="spacer" />
        {cutCount > 0 && (
          <span className="hint" data-testid="timeline-cut-count">
            {cutCount} cut{cutCount === 1 ? "" : "s"}
          </span>
        )}
      </div>

      <div className="timeline-ruler">
        {rulerTicks(duration).map((t) => (
          <span key={t} className="ruler-tick" style={{ left: pct(t, duration) }}>
            {timeLabel(t)}
          </span>
        ))}
      </div>

      <div
        ref={trackRef}
        className={`timeline-track${tool !== null ? " range-tool" : ""}${drawing && !hasOverlays ? " overlay-ready" : ""}`}
        onPointerDown={onTrackDown}
        data-testid="timeline-track"
      >
        <div className="lane lane-video">
          <div className="trim-shade" style={spanStyle(0, project.trimStartMs, duration)} />
          <div className="trim-shade" style={spanStyle(project.trimEndMs, duration, duration)} />
          {project.cuts.map((c) => (
            <div
              key={c.id}
              className={isSel("cut", c.id) ? "cut-block selected" : "cut-block"}
              style={spanStyle(c.startMs, c.endMs, duration)}
              title="Removed range — drag to move, edges to resize; right-click to remove"
              data-id={c.id}
              onPointerDown={onCutDown(c, "move")}
              onContextMenu={openMenu("cut", c.id)}
            >
              {edges((m) => onCutDown(c, m))}
            </div>
          ))}
          {project.speedSegments.map((s) => {
            const length = s.endMs - s.startMs;
            const [a, b] = fitRamps(length, s.rampInMs, s.rampOutMs);
            const ramped = a > 0.5 || b > 0.5;
            const selected = isSel("speed", s.id);
            return (
              <div
                key={s.id}
                className={selected ? "speed-block selected" : "speed-block"}
                style={spanStyle(s.startMs, s.endMs, duration)}
                title={`${s.factor}× speed${ramped ? " (ramped)" : ""} — drag to move`}
                data-id={s.id}
                onPointerDown={onSpeedDown(s, "move")}
                onContextMenu={openMenu("speed", s.id)}
              >
                <svg className="speed-curve" viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden="true">
                  <path d={speedCurvePath(length, s.factor, s.rampInMs, s.rampOutMs)} />
                </svg>
                <span className="block-label">
                  <Icon name="bolt" size={11} />
                  {s.factor}×
                </span>
                {selected && length > 0 && (
                  <>
                    <span
                      className="ramp-handle in"
                      style={{ left: `${(a / length) * 100}%` }}
                      title={`Ramp in — ${Math.round(a)} ms (drag)`}
                      onPointerDown={onSpeedDown(s, "rampIn")}
                    />
                    <span
                      className="ramp-handle out"
                      style={{ left: `${(1 - b / length) * 100}%` }}
                      title={`Ramp out — ${Math.round(b)} ms (drag)`}
                      onPointerDown={onSpeedDown(s, "rampOut")}
                    />
                  </>
                )}
                {edges((m) => onSpeedDown(s, m))}
              </div>
            );
          })}
        </div>

        <div className="lane lane-zoom">
          {(cursorData?.clicks ?? []).map((c, i) => (
            <span
              key={i}
              className={c.isDrag ? "click-marker drag" : "click-marker"}
              style={{ left: pct(c.tMs, duration) }}
              title={`${c.isDrag ? "Drag" : "Click"} at ${timeLabel(c.tMs)}`}
            />
          ))}
          {project.zoomSegments.map((z) => {
            const selected = isSel("zoom", z.id);
            const span = z.endMs - z.startMs;
            const follow = z.mode === "follow";
            return (
              <div
                key={z.id}
                className={selected ? "zoom-segment selected" : "zoom-segment"}
                style={spanStyle(z.startMs, z.endMs, duration)}
                title={`Zoom ×${z.zoom.toFixed(1)}${follow ? " (follows cursor)" : ""} — drag to move`}
                data-id={z.id}
                onPointerDown={onZoomDown(z, "move")}
                onContextMenu={openMenu("zoom", z.id)}
              >
                <span className="block-label">
                  {follow && <Icon name="crosshair" size={11} />}×{z.zoom.toFixed(1)}
                </span>
                {selected &&
                  span > 0 &&
                  z.keyframes.map((k, i) => (
                    <span key={i} className="keyframe-dot" style={{ left: `${((k.tMs - z.startMs) / span) * 100}%` }} title={`Pan keyframe at ${timeLabel(k.tMs)}`} />
                  ))}
                {edges((m) => onZoomDown(z, m))}
              </div>
            );
          })}
        </div>

        {hasOverlays && (
          <div className="lane lane-overlay">
            {project.annotations.map((a) => (
              <div
                key={a.id}
                className={isSel("annotation", a.id) ? "overlay-block annotation selected" : "overlay-block annotation"}
                style={spanStyle(a.startMs, a.endMs, duration)}
                title={a.kind === "text" ? a.text : a.kind}
                data-id={a.id}
                onPointerDown={onOverlayDown("annotation", a, "move")}
                onContextMenu={openMenu("annotation", a.id)}
              >
                <Icon name={ANNOTATION_ICONS[a.kind] ?? "square"} size={12} />
                {edges((m) => onOverlayDown("annotation", a, m))}
              </div>
            ))}
            {project.captions.map((c) => (
              <div
                key={c.id}
                className={isSel("caption", c.id) ? "overlay-block caption selected" : "overlay-block caption"}
                style={spanStyle(c.startMs, c.endMs, duration)}
                title={c.text}
                data-id={c.id}
                onPointerDown={onOverlayDown("caption", c, "move")}
                onContextMenu={openMenu("caption", c.id)}
              >
                <Icon name="message" size={12} />
                {edges((m) => onOverlayDown("caption", c, m))}
              </div>
            ))}
          </div>
        )}

        {hasAudio && (
          <div className="lane lane-audio">
            <canvas ref={canvasRef} className="waveform" data-testid="waveform" />
          </div>
        )}

        <span className="trim-handle" style={{ left: pct(project.trimStartMs, duration) }} title="Trim start" onPointerDown={onTrimDown("start")} />
        <span className="trim-handle" style={{ left: pct(project.trimEndMs, duration) }} title="Trim end" onPointerDown={onTrimDown("end")} />
        <Playhead duration={duration} />
      </div>

      {menu &&
        createPortal(
          <div
            ref={menuRef}
            className="context-menu"
            role="menu"
            style={menuPos ? { left: menuPos.left, top: menuPos.top } : { left: menu.x, top: menu.y, visibility: "hidden" }}
            data-testid="timeline-menu"
          >
            <button type="button" role="menuitem" className="context-menu-item danger" onClick={removeFromMenu}>
              <Icon name="trash" size={14} />
              {removeLabels[menu.kind]}
            </button>
          </div>,
          document.body,
        )}
    </div>
  );
}

export default Timeline;
