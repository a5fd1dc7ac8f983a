// The panel of the block selected on the timeline, above the inspector's tab
// content: one pop-out per kind of block (zoom, speed ramp, cut, annotation,
// caption). The pop-outs keep no state: they read the selected element from
// the project on every render, so undo and redo show at once, and a pop-out
// goes away when its element does.
import type { ReactNode } from "react";
import type { Annotation, Caption, CinematicZoom, Project, SpeedSegment, ZoomSegment } from "../../../api/records";
import { appStore, useAppStore } from "../../../stores/appStore";
import { editorStore, useEditorStore } from "../../../stores/editorStore";
import { formatClock } from "../../../ui/format";
import { Icon } from "../../../ui/Icon";
import { deselect, removeBlock } from "../editorActions";
import { speedCurvePath } from "../timeline/timelineMath";
import { ChoiceRow, Hint, ValueSlider } from "./controls";
import { formatDuration, keyframesWithPan, shownCinematic, speedRampView, viewCentreAt } from "./popoutRules";
import "./popout.css";

type ListKey = "zoomSegments" | "speedSegments" | "annotations" | "captions";
type ItemOf<K extends ListKey> = Project[K][number];

/** Replaces the element `id` of a list by a copy with `change` applied. */
function updateItem<K extends ListKey>(key: K, id: string, change: (item: ItemOf<K>) => Partial<ItemOf<K>>, editKey?: string): void {
  appStore.getState().updateProject(
    (p) => ({ ...p, [key]: (p[key] as ItemOf<K>[]).map((item) => (item.id === id ? { ...item, ...change(item) } : item)) }),
    editKey,
  );
}

function PopoutTitle({ children }: { children: string }) {
  return (
    <div className="popout-title">
      {children}
      <button type="button" className="ghost icon-btn popout-close" aria-label="Close selection" title="Deselect (Esc)" onClick={deselect}>
        <Icon name="x" size={15} />
      </button>
    </div>
  );
}

function Popout({ title, kind, children }: { title: string; kind: string; children: ReactNode }) {
  return (
    <section className="side-section selection-popout" data-testid="selection-popout" data-kind={kind}>
      <PopoutTitle>{title}</PopoutTitle>
      {children}
    </section>
  );
}

// ------------------------------------------------------------------- zoom

function CinematicControls({ shown, onChange }: { shown: CinematicZoom; onChange: (next: CinematicZoom, editKey?: string) => void }) {
  return (
    <div className="cinematic-controls">
      <ChoiceRow<CinematicZoom["direction"]>
        choices={[
          { value: "left", label: "Tilt left", title: "The left edge recedes into the screen" },
          { value: "right", label: "Tilt right", title: "The right edge recedes into the screen" },
        ]}
        value={shown.direction}
        onChoose={(direction) => onChange({ ...shown, direction })}
      />
      <ValueSlider
        caption={`Intensity — ${Math.round(shown.intensity)}`}
        value={shown.intensity}
        min={0}
        max={100}
        step={1}
        onChange={(intensity) => onChange({ ...shown, intensity }, "zoom-cine-intensity")}
      />
      <label className="row toggle-row">
        Background blur
        <input type="checkbox" checked={shown.blur} onChange={() => onChange({ ...shown, blur: !shown.blur })} />
      </label>
    </div>
  );
}

function KeyframeRows({ seg }: { seg: ZoomSegment }) {
  const removeAt = (tMs: number) => updateItem("zoomSegments", seg.id, (s) => ({ keyframes: s.keyframes.filter((k) => k.tMs !== tMs) }));
  return (
    <>
      {seg.keyframes.map((k, i) => (
        <div className="row keyframe-row" key={`${k.tMs}-${i}`}>
          <div className="hint keyframe-hint">
            <Icon name="diamond" size={11} />
            <span className="lcd lcd-chip">{formatClock(k.tMs)}</span>
            {` → (${k.cx.toFixed(2)}, ${k.cy.toFixed(2)})`}
          </div>
          <div className="spacer" />
          <button type="button" className="ghost icon-btn" aria-label="Remove keyframe" onClick={() => removeAt(k.tMs)}>
            <Icon name="x" size={14} />
          </button>
        </div>
      ))}
    </>
  );
}

/** Adds (or replaces) the pan keyframe at the playhead, aimed where the preview looks. */
export function addPanKeyframe(id: string): void {
  const { project, cursorData } = appStore.getState();
  const seg = project?.zoomSegments.find((s) => s.id === id);
  if (!project || !seg) return;
  const p = editorStore.getState().playheadMs;
  if (p <= seg.startMs || p >= seg.endMs) return;
  const [cx, cy] = viewCentreAt(project, cursorData, p);
  const keyframes = keyframesWithPan(seg, p, cx, cy);
  if (keyframes) updateItem("zoomSegments", id, () => ({ keyframes }));
}

function ZoomPopout({ id }: { id: string }) {
  const seg = useAppStore((s) => s.project?.zoomSegments.find((z) => z.id === id));
  const hasSamples = useAppStore((s) => (s.cursorData?.samples.length ?? 0) > 0);
  if (!seg) return null;
  const set = (change: Partial<ZoomSegment>, editKey?: string) => updateItem("zoomSegments", id, () => change, editKey);
  const cinematic = seg.visualStyle === "cinematic";
  const fixed = seg.mode !== "follow";
  const count = seg.keyframes.length;
  return (
    <Popout title="Selected zoom" kind="zoom">
      <ChoiceRow<ZoomSegment["mode"]>
        choices={[
          { value: "fixed", label: "Fixed target" },
          {
            value: "follow",
            label: "Follow cursor",
            disabled: !hasSamples,
            title: hasSamples ? "Zoom follows the recorded cursor" : "No cursor data",
          },
        ]}
        value={seg.mode}
        onChoose={(mode) => set({ mode })}
      />
      <ValueSlider
        caption={`Zoom — ×${seg.zoom.toFixed(1)}`}
        value={seg.zoom}
        min={1.1}
        max={4}
        step={0.1}
        onChange={(zoom) => set({ zoom }, "zoom-level")}
      />
      <ValueSlider
        caption={`Transition — ${seg.transitionMs} ms`}
        value={seg.transitionMs}
        min={150}
        max={1500}
        step={50}
        onChange={(transitionMs) => set({ transitionMs }, "zoom-transition")}
      />
      <ChoiceRow<"standard" | "cinematic">
        choices={[
          { value: "standard", label: "Standard" },
          { value: "cinematic", label: "Cinematic", title: "Screen tilt with 3D perspective; the background falls away" },
        ]}
        value={cinematic ? "cinematic" : "standard"}
        // Standard keeps the stored tilt, so switching back restores it.
        onChoose={(style) =>
          updateItem("zoomSegments", id, (s): Partial<ZoomSegment> =>
            style === "standard" ? { visualStyle: "standard" } : { visualStyle: "cinematic", cinematic: shownCinematic(s) },
          )
        }
      />
      {cinematic && <CinematicControls shown={shownCinematic(seg)} onChange={(next, key) => set({ cinematic: next }, key)} />}
      {fixed && (
        <>
          <Hint>Click the preview to aim this zoom. With keyframes (or shift-click), aiming sets the pan at the playhead.</Hint>
          <div className="row">
            <button type="button" onClick={() => addPanKeyframe(id)}>
              <Icon name="plus" size={15} /> Pan keyframe
            </button>
            {count > 0 && <Hint>{`${count} keyframes`}</Hint>}
          </div>
          <KeyframeRows seg={seg} />
        </>
      )}
      <button type="button" className="danger" onClick={() => removeBlock("zoom", id)}>
        Delete segment
      </button>
    </Popout>
  );
}

// ------------------------------------------------------------------ speed

function SpeedPopout({ id }: { id: string }) {
  const seg = useAppStore((s) => s.project?.speedSegments.find((z) => z.id === id));
  if (!seg) return null;
  const view = speedRampView(seg);
  const set = (change: Partial<SpeedSegment>, editKey: string) => updateItem("speedSegments", id, () => change, editKey);
  return (
    <Popout title="Speed ramp" kind="speed">
      <svg className="speed-curve-preview" viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden="true">
        <path d={speedCurvePath(view.length, seg.factor, seg.rampInMs, seg.rampOutMs)} />
      </svg>
      <ValueSlider
        caption={`Speed — ${seg.factor.toFixed(2)}×`}
        value={seg.factor}
        min={0.25}
        max={4}
        step={0.05}
        onChange={(factor) => set({ factor }, "speed-factor")}
      />
      <ValueSlider
        caption={`Ramp in — ${formatDuration(view.effectiveIn)}`}
        value={view.inValue}
        min={0}
        max={view.inLimit}
        step={10}
        onChange={(v) => set({ rampInMs: Math.min(v, view.inLimit) }, "speed-rampin")}
      />
      <ValueSlider
        caption={`Ramp out — ${formatDuration(view.effectiveOut)}`}
        value={view.outValue}
        min={0}
        max={view.outLimit}
        step={10}
        onChange={(v) => set({ rampOutMs: Math.min(v, view.outLimit) }, "speed-rampout")}
      />
      <div className="row">
        <Hint>{`Eases 1× ⇄ ${seg.factor.toFixed(2)}× for seamless slow-mo / speed-ups.`}</Hint>
        <div className="spacer" />
        <button type="button" className="ghost" onClick={() => removeBlock("speed", id)}>
          Remove
        </button>
      </div>
    </Popout>
  );
}

// ---------------------------------------------------------------- cut

function CutPopout({ id }: { id: string }) {
  return (
    <Popout title="Removed range" kind="cut">
      <div className="row">
        <Hint>This stretch is skipped in the output.</Hint>
        <div className="spacer" />
        <button type="button" className="ghost" onClick={() => removeBlock("cut", id)}>
          Restore
        </button>
      </div>
    </Popout>
  );
}

// --------------------------------------------------------- annotation

function AnnotationPopout({ id }: { id: string }) {
  const ann = useAppStore((s) => s.project?.annotations.find((a) => a.id === id));
  if (!ann) return null;
  const set = (change: Partial<Annotation>, editKey: string) => updateItem("annotations", id, () => change, editKey);
  const isText = ann.kind === "text";
  return (
    <Popout title={`Selected ${ann.kind}`} kind="annotation">
      {isText && (
        <label className="field">
          Text
          <input type="text" value={ann.text} onChange={(e) => set({ text: e.target.value }, "ann-text")} />
        </label>
      )}
      <div className="row annotation-style-row">
        <label className="field color-field">
          Color
          <input type="color" value={ann.color} onChange={(e) => set({ color: e.target.value }, "ann-color")} />
        </label>
        <label className="field grow">
          {`${isText ? "Size" : "Stroke"} — ${ann.size.toFixed(1)}`}
          <input
            type="range"
            min={isText ? 2 : 0.2}
            max={isText ? 12 : 2}
            step={0.1}
            value={ann.size}
            onChange={(e) => set({ size: Number(e.target.value) }, "ann-size")}
          />
        </label>
      </div>
      <button type="button" className="danger" onClick={() => removeBlock("annotation", id)}>
        Delete annotation
      </button>
    </Popout>
  );
}

// ------------------------------------------------------------ caption

function CaptionPopout({ id }: { id: string }) {
  const cap = useAppStore((s) => s.project?.captions.find((c) => c.id === id));
  if (!cap) return null;
  // The words keep their timing: the karaoke drawing reads them, not the text.
  const setText = (text: Caption["text"]) => updateItem("captions", id, () => ({ text }), "caption-text");
  return (
    <Popout title="Selected caption" kind="caption">
      <label className="field">
        Text
        <input type="text" value={cap.text} onChange={(e) => setText(e.target.value)} />
      </label>
      <button type="button" className="danger" onClick={() => removeBlock("caption", id)}>
        Delete caption
      </button>
    </Popout>
  );
}

export function SelectionPopout() {
  const kind = useEditorStore((s) => s.selectedKind);
  const id = useEditorStore((s) => s.selectedId);
  const open = useAppStore((s) => s.project !== null);
  if (!open || id === null) return null;
  switch (kind) {
    case "zoom":
      return <ZoomPopout key={id} id={id} />;
    case "speed":
      return <SpeedPopout key={id} id={id} />;
    case "cut":
      return <CutPopout key={id} id={id} />;
    case "annotation":
      return <AnnotationPopout key={id} id={id} />;
    case "caption":
      return <CaptionPopout key={id} id={id} />;
    default:
      return null;
  }
}

export default SelectionPopout;
