// The "Privacy blur" section of the Overlays tab: adds blur regions at the
// playhead, scans the recording for sensitive text, lists the regions, and
// edits the one picked in the list ("Selected region"). The picked region is
// this section's own: blur regions have no timeline selection.
import { useEffect, useState } from "react";
import type { BlurRegion, Project } from "../../../api/records";
import { ocrAvailable } from "../../../api/commands";
import { appStore, useAppStore } from "../../../stores/appStore";
import { editorStore } from "../../../stores/editorStore";
import { formatClock } from "../../../ui/format";
import { Icon } from "../../../ui/Icon";
import { InspectorSection } from "../../../ui/InspectorSection";
import { attachSection, startScan, useAnalysis } from "./analyses";
import { ErrorBanner, Hint, ValueSlider } from "./controls";
import { rowKeys } from "./listRow";
import { blurRegionAt, blurRowText, byStart, typedBlurEnd, typedBlurStart } from "./overlayRules";
import "./overlays.css";

type Availability = "unknown" | "yes" | "no";

/** Writes the region list through a change of one region (or all), kept in start order. */
function changeRegions(change: (regions: BlurRegion[]) => BlurRegion[], editKey?: string) {
  appStore.getState().updateProject((p: Project) => ({ ...p, blurRegions: byStart(change(p.blurRegions)) }), editKey);
}

function changeRegion(id: string, fields: Partial<BlurRegion>, editKey?: string) {
  changeRegions((list) => list.map((r) => (r.id === id ? { ...r, ...fields } : r)), editKey);
}

const SLIDERS: readonly { field: "x" | "y" | "w" | "h"; label: string }[] = [
  { field: "x", label: "Left" },
  { field: "y", label: "Top" },
  { field: "w", label: "Width" },
  { field: "h", label: "Height" },
];

function SelectedRegion({ region, durationMs, onDelete }: { region: BlurRegion; durationMs: number; onDelete: () => void }) {
  return (
    <InspectorSection title="Selected region">
      <div className="row blur-times" data-testid="blur-selected">
        <label className="field">
          Start (ms)
          <input
            type="number"
            data-testid="blur-start"
            min={0}
            max={region.endMs}
            step={100}
            value={region.startMs}
            onChange={(e) => changeRegion(region.id, { startMs: typedBlurStart(e.target.value, region) }, "blur-start")}
          />
        </label>
        <label className="field">
          End (ms)
          <input
            type="number"
            data-testid="blur-end"
            min={region.startMs}
            max={durationMs}
            step={100}
            value={region.endMs}
            onChange={(e) => changeRegion(region.id, { endMs: typedBlurEnd(e.target.value, region, durationMs) }, "blur-end")}
          />
        </label>
      </div>
      {SLIDERS.map(({ field, label }) => (
        <ValueSlider
          key={field}
          caption={`${label} — ${Math.round(region[field] * 100)}%`}
          value={region[field] * 100}
          min={0}
          max={100}
          step={0.5}
          onChange={(v) => changeRegion(region.id, { [field]: v / 100 }, `blur-${field}`)}
        />
      ))}
      <button type="button" className="danger" onClick={onDelete}>
        Delete region
      </button>
    </InspectorSection>
  );
}

export function PrivacyBlurSection() {
  const project = useAppStore((s) => s.project);
  const { busy, error, note } = useAnalysis("scan");
  const [ocr, setOcr] = useState<Availability>("unknown");
  const [selected, setSelected] = useState<string | null>(null);
  const shown = project !== null;
  const [token] = useState(() => ({}));
  useEffect(() => attachSection("scan", token), [token]);
  useEffect(() => {
    if (!shown) return;
    let live = true;
    ocrAvailable().then(
      (yes) => live && setOcr(yes ? "yes" : "no"),
      () => live && setOcr("no"),
    );
    return () => {
      live = false;
    };
  }, [shown]);
  if (!project) return null;

  const regions = project.blurRegions;
  const durationMs = project.recording.durationMs;
  const current = regions.find((r) => r.id === selected) ?? null;

  const choose = (r: BlurRegion) => {
    setSelected(r.id);
    editorStore.getState().seekTo(r.startMs);
  };

  const addAtPlayhead = () => {
    const p = appStore.getState().project;
    if (!p) return;
    const region = blurRegionAt(editorStore.getState().playheadMs, p.recording.durationMs, crypto.randomUUID());
    changeRegions((list) => [...list, region]);
    setSelected(region.id);
  };

  const scan = () => {
    const p = appStore.getState().project;
    if (!p) return;
    void startScan(p.recording.videoPath, p.recording.durationMs, p.blurRegions);
  };

  const remove = (id: string) => {
    changeRegions((list) => list.filter((r) => r.id !== id));
    setSelected(null);
  };

  return (
    <>
      <InspectorSection title="Privacy blur" defaultOpen={false}>
        <div className="overlay-actions" data-testid="blur-section">
          <button type="button" data-testid="blur-add" onClick={addAtPlayhead}>
            <Icon name="plus" size={15} /> At playhead
          </button>
          <button
            type="button"
            data-testid="blur-scan"
            disabled={busy || ocr === "no"}
            title="Scan the recording on-device for emails, API keys, tokens and card numbers"
            onClick={scan}
          >
            {busy ? (
              "Scanning…"
            ) : (
              <>
                <Icon name="sparkles" size={15} /> Detect sensitive info
              </>
            )}
          </button>
        </div>
        {error && <ErrorBanner>{error}</ErrorBanner>}
        {regions.length === 0 && !error && (
          <Hint>
            {ocr === "no"
              ? "On-device OCR is unavailable on this system — add regions manually."
              : "Detection runs entirely on this machine; nothing is uploaded."}
          </Hint>
        )}
        {note && !busy && <Hint>{note}</Hint>}
        <div className="overlay-list" data-testid="blur-list">
          {regions.map((r) => (
            <div
              key={r.id}
              className={r.id === selected ? "row overlay-row is-selected" : "row overlay-row"}
              role="button"
              tabIndex={0}
              aria-pressed={r.id === selected}
              onClick={() => choose(r)}
              onKeyDown={rowKeys(() => choose(r))}
            >
              <span className="lcd lcd-chip">{formatClock(r.startMs)}</span>
              <span className="overlay-row-text">{blurRowText(r)}</span>
            </div>
          ))}
        </div>
      </InspectorSection>
      {current && <SelectedRegion region={current} durationMs={durationMs} onDelete={() => remove(current.id)} />}
    </>
  );
}

export default PrivacyBlurSection;
