// The "Auto-zoom" section of the inspector's Motion tab: regenerates the zoom
// segments from the recorded activity with the chosen zoom level, adds one
// zoom at the playhead, and clears all zooms.
import { useState } from "react";
import type { ZoomSegment } from "../../../api/records";
import { AutoZoomGenerator, asZoomSegment, autoZoomDefaults, type GeneratedZoomSegment } from "../../../motion/autoZoom";
import { useAppStore } from "../../../stores/appStore";
import { editorStore } from "../../../stores/editorStore";
import { InspectorSection } from "../../../ui/InspectorSection";
import { Switch, ValueSlider } from "./controls";

export const ADD_ZOOM_LENGTH_MS = 2500;
export const ADD_ZOOM_LEAD_MS = 250;
export const ADD_ZOOM_MIN_MS = 500;

export const COVERED_MESSAGE = "A zoom segment already covers the playhead — move the playhead to a free spot.";
export const NO_ROOM_MESSAGE = "Not enough room here for a zoom segment.";

// Generated and added zooms are standard zooms without cinematic settings.
const asSegments = (segs: GeneratedZoomSegment[]): ZoomSegment[] => segs.map(asZoomSegment);

/** The span of a zoom added at playhead P in a recording of D ms. */
export function addZoomSpan(playheadMs: number, durationMs: number): [number, number] {
  const start = Math.round(Math.max(0, Math.min(playheadMs - ADD_ZOOM_LEAD_MS, durationMs - ADD_ZOOM_LENGTH_MS)));
  const end = Math.round(Math.min(durationMs, start + ADD_ZOOM_LENGTH_MS));
  return [start, end];
}

export function AutoZoomSection() {
  const project = useAppStore((s) => s.project);
  const cursorData = useAppStore((s) => s.cursorData);
  const updateProject = useAppStore((s) => s.updateProject);
  const [zoom, setZoom] = useState<number>(autoZoomDefaults.zoom);
  const [onTyping, setOnTyping] = useState(true);
  const [onScroll, setOnScroll] = useState(true);
  const [message, setMessage] = useState("");
  if (!project) return null;

  const reliable = project.recording.cursorReliable;
  const clicks = cursorData?.clicks ?? [];
  const keys = cursorData?.keys ?? [];
  const scrolls = cursorData?.scrolls ?? [];
  const hasActivity = clicks.length + keys.length + scrolls.length > 0;
  const canGenerate = reliable && hasActivity;
  const count = project.zoomSegments.length;

  const generate = () => {
    const segments = AutoZoomGenerator(
      { clicks, keys, scrolls, samples: cursorData?.samples ?? [] },
      project.recording.durationMs,
      { zoom, zoomOnTyping: onTyping, zoomOnScroll: onScroll },
    );
    updateProject((p) => ({ ...p, zoomSegments: asSegments(segments) }));
  };

  const addAtPlayhead = () => {
    const [start, end] = addZoomSpan(editorStore.getState().playheadMs, project.recording.durationMs);
    if (project.zoomSegments.some((s) => s.startMs < end && s.endMs > start)) {
      setMessage(COVERED_MESSAGE);
      return;
    }
    if (end - start < ADD_ZOOM_MIN_MS) {
      setMessage(NO_ROOM_MESSAGE);
      return;
    }
    setMessage("");
    const id = crypto.randomUUID();
    const added: GeneratedZoomSegment = {
      id,
      startMs: start,
      endMs: end,
      zoom,
      cx: 0.5,
      cy: 0.5,
      transitionMs: autoZoomDefaults.transitionMs,
      mode: "fixed",
      keyframes: [],
    };
    updateProject((p) => ({ ...p, zoomSegments: [...p.zoomSegments, ...asSegments([added])].sort((a, b) => a.startMs - b.startMs) }));
    editorStore.getState().select("zoom", id);
  };

  const clearAll = () => {
    editorStore.getState().select(null, null);
    updateProject((p) => ({ ...p, zoomSegments: [] }));
  };

  const hint = canGenerate
    ? "Clusters clicks, typing and scrolling into zooms; follows the action with pans and zooms out when activity spreads."
    : reliable
      ? "No activity was recorded — add zooms manually."
      : "Cursor tracking wasn't available for this recording — add zooms manually.";

  return (
    <InspectorSection title="Auto-zoom">
      <ValueSlider caption={`Zoom level — ×${zoom.toFixed(1)}`} min={1.2} max={3} step={0.1} value={zoom} onChange={setZoom} />
      {keys.length > 0 && <Switch label="Zoom on typing" checked={onTyping} onChange={setOnTyping} />}
      {scrolls.length > 0 && <Switch label="Zoom on scrolling" checked={onScroll} onChange={setOnScroll} />}
      <div className="row">
        <button type="button" disabled={!canGenerate} onClick={generate}>
          Generate from activity
        </button>
        <button type="button" onClick={addAtPlayhead}>
          Add at playhead
        </button>
      </div>
      {message !== "" && <div className="hint">{message}</div>}
      <div className="hint">{hint}</div>
      {count > 0 && (
        <div className="row">
          <div className="hint">
            {count} zoom segment{count === 1 ? "" : "s"}
          </div>
          <div className="spacer" />
          <button type="button" className="ghost" onClick={clearAll}>
            Clear all
          </button>
        </div>
      )}
    </InspectorSection>
  );
}

export default AutoZoomSection;
