// The Motion tab's cursor sections: "Cursor" (the drawn, smoothed cursor and
// how much it is smoothed) and "Style" (its look, the click effects and the
// keystroke overlay). Click effects need a cursor track that can be trusted,
// so without one they are not offered at all.
import type { CursorStyle, CursorTheme, Project } from "../../../api/records";
import { CURSOR_THEMES } from "../../../motion/cursor";
import { useAppStore } from "../../../stores/appStore";
import { InspectorSection } from "../../../ui/InspectorSection";
import { ChoiceRow, Hint, Switch, ValueSlider } from "./controls";

export const CAPTURED_HINT =
  "The system cursor is baked into this recording. The smoothed cursor below draws on top — best with “Hide system cursor” enabled in Settings before recording.";
export const NO_CURSOR_HINT = "No cursor data was available for this recording.";

export function CursorSections() {
  const project = useAppStore((s) => s.project);
  const cursorData = useAppStore((s) => s.cursorData);
  const updateProject = useAppStore((s) => s.updateProject);
  if (!project) return null;

  const { cursor, recording } = project;
  const hasSamples = (cursorData?.samples.length ?? 0) > 0;
  const hasKeys = (cursorData?.keys.length ?? 0) > 0;
  const off = !cursor.enabled;
  const reliable = recording.cursorReliable;

  const set = <K extends keyof CursorStyle>(field: K, value: CursorStyle[K]) =>
    updateProject((p): Project => ({ ...p, cursor: { ...p.cursor, [field]: value } }), `cursor-${field}`);

  return (
    <>
      <InspectorSection title="Cursor">
        {recording.cursorCaptured && <Hint>{CAPTURED_HINT}</Hint>}
        {!hasSamples && <Hint>{NO_CURSOR_HINT}</Hint>}
        <Switch label="Draw smoothed cursor" checked={cursor.enabled} disabled={!hasSamples} onChange={(v) => set("enabled", v)} />
        <ValueSlider
          caption={`Size — ×${cursor.size.toFixed(1)}`}
          value={cursor.size}
          min={0.5}
          max={3}
          step={0.1}
          disabled={off}
          onChange={(v) => set("size", v)}
        />
        <ValueSlider
          caption={`Smoothing — ${(cursor.smoothing * 100).toFixed(0)}%`}
          value={cursor.smoothing}
          min={0}
          max={1}
          step={0.05}
          disabled={!hasSamples}
          onChange={(v) => set("smoothing", v)}
        />
        <Hint>Smoothing also steadies “follow cursor” zooms.</Hint>
      </InspectorSection>
      <InspectorSection title="Style" defaultOpen={false}>
        <ChoiceRow<CursorTheme>
          choices={CURSOR_THEMES}
          value={cursor.theme}
          disabled={off}
          onChoose={(v) => set("theme", v)}
        />
        {reliable && <Switch label="Click ripples" checked={cursor.clickHighlights} onChange={(v) => set("clickHighlights", v)} />}
        {reliable && (
          <Switch label="Springy press scale on clicks" checked={cursor.clickScale} disabled={off} onChange={(v) => set("clickScale", v)} />
        )}
        {reliable && <Switch label="Click sound" checked={cursor.clickSound} onChange={(v) => set("clickSound", v)} />}
        <Switch label="Hide cursor when idle" checked={cursor.hideIdle} disabled={off} onChange={(v) => set("hideIdle", v)} />
        {(hasKeys || project.showKeystrokes) && (
          <Switch
            label="Keystroke overlay"
            checked={project.showKeystrokes}
            onChange={(v) => updateProject((p) => ({ ...p, showKeystrokes: v }))}
          />
        )}
      </InspectorSection>
    </>
  );
}

export default CursorSections;
