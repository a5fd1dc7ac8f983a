// The export dialog: output options stored in the project, the save dialog,
// then the backend's progress events until the file is written, cancelled or
// failed. The export runs in the backend; this only starts it and follows it.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { cancelExport, copyFileToClipboard, exportVideo, revealInFolder } from "../../../api/commands";
import { saveFileDialog } from "../../../api/dialogs";
import { onExportProgress } from "../../../api/events";
import type { ExportProgress, ExportSettings, Project } from "../../../api/records";
import { appStore, useAppStore } from "../../../stores/appStore";
import { Icon } from "../../../ui/Icon";
import "../editor.css";
import "./export.css";
import {
  applyPreset,
  BITRATE_CHOICES,
  bitrateValue,
  controlStates,
  COPIED_MESSAGE,
  dialogBody,
  ENCODER_CHOICES,
  exportButtonLabel,
  FORMAT_CHOICES,
  FPS_CHOICES,
  isBusy,
  outputHint,
  parseBitrate,
  percentDone,
  PRESET_FRAME_SIZES,
  presetActive,
  presetHint,
  progressError,
  progressText,
  QUALITY_CHOICES,
  RESOLUTION_CHOICES,
  saveDialogOptions,
  SOCIAL_PRESETS,
  SPEED_CHOICES,
  type Choice,
} from "./exportOptions";

const rejectionText = (err: unknown) => (err instanceof Error ? err.message : String(err));

/** Option changes share one edit key, so a quick run of them undoes as one step. */
const EXPORT_EDIT_KEY = "export";

function setExport<K extends keyof ExportSettings>(key: K, value: ExportSettings[K]): void {
  appStore.getState().updateProject((p) => ({ ...p, export: { ...p.export, [key]: value } }), EXPORT_EDIT_KEY);
}

function SelectField<T extends string | number>({
  label,
  value,
  choices,
  onChange,
  disabled = false,
  wide = false,
  title,
}: {
  label: string;
  value: T;
  choices: readonly Choice<T>[];
  onChange: (value: string) => void;
  disabled?: boolean;
  wide?: boolean;
  title?: string;
}) {
  return (
    <label className={wide ? "field wide" : "field"} title={title}>
      {label}
      <select value={String(value)} disabled={disabled} onChange={(e) => onChange(e.target.value)}>
        {choices.map(([v, text]) => (
          <option key={String(v)} value={String(v)}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

function ExportForm({ project, onClose, onExport }: { project: Project; onClose: () => void; onExport: () => void }) {
  const ex = project.export;
  const states = controlStates(ex);
  return (
    <>
      <section className="export-section">
        <div className="bracket-label">Social presets</div>
        <div className="preset-tiles">
          {SOCIAL_PRESETS.map((preset) => {
            const active = presetActive(project, preset);
            const [w, h] = PRESET_FRAME_SIZES[preset.aspect];
            return (
              <button
                key={preset.label}
                type="button"
                className={active ? "preview-tile active" : "preview-tile"}
                aria-pressed={active}
                onClick={() => appStore.getState().updateProject((p) => applyPreset(p, preset))}
              >
                <span className="preset-frame">
                  <span className="preset-frame-box" style={{ width: w, height: h }} />
                </span>
                <span className="preview-tile-label">{preset.label}</span>
                <span className="hint">{presetHint(preset)}</span>
              </button>
            );
          })}
        </div>
      </section>

      <section className="export-section">
        <div className="bracket-label">Delivery</div>
        <div className="field-grid">
          <SelectField label="Format" wide value={ex.format} choices={FORMAT_CHOICES} onChange={(v) => setExport("format", v as ExportSettings["format"])} />
          <SelectField label="Resolution" value={ex.resolution} choices={RESOLUTION_CHOICES} onChange={(v) => setExport("resolution", v as ExportSettings["resolution"])} />
          <SelectField label="Frame rate" value={ex.fps} choices={FPS_CHOICES} onChange={(v) => setExport("fps", Number(v))} />
        </div>
      </section>

      <section className="export-section">
        <div className="bracket-label">Quality</div>
        <div className="field-grid">
          <SelectField
            label="Quality"
            value={ex.quality}
            choices={QUALITY_CHOICES}
            disabled={states.qualityDisabled}
            onChange={(v) => setExport("quality", v as ExportSettings["quality"])}
          />
          <SelectField
            label="Bitrate"
            value={bitrateValue(ex.bitrateKbps)}
            choices={BITRATE_CHOICES.map(([v, text]) => [String(v), text] as const)}
            disabled={states.bitrateDisabled}
            onChange={(v) => setExport("bitrateKbps", parseBitrate(v))}
          />
        </div>
      </section>

      {states.encoderShown && (
        <section className="export-section">
          <div className="bracket-label">Encoder</div>
          <div className="field-grid export-encoder-grid">
            <SelectField label="Encoder" value={ex.encoder} choices={ENCODER_CHOICES} onChange={(v) => setExport("encoder", v as ExportSettings["encoder"])} />
            <SelectField
              label="Speed"
              value={ex.speed}
              choices={SPEED_CHOICES}
              disabled={states.speedDisabled}
              title="Applies to the software encoder"
              onChange={(v) => setExport("speed", v as ExportSettings["speed"])}
            />
          </div>
        </section>
      )}

      <div className="hint" data-testid="export-output-hint">
        {outputHint(project)}
      </div>
      <div className="row">
        <button type="button" onClick={onClose}>
          Close
        </button>
        <div className="spacer" />
        <button type="button" className="primary" data-testid="export-start" onClick={onExport}>
          {exportButtonLabel(ex.format)}
        </button>
      </div>
    </>
  );
}

function ExportBusy({ progress }: { progress: ExportProgress }) {
  const pct = percentDone(progress);
  return (
    <>
      <div className="progress-track" role="progressbar" aria-label="Export progress" aria-valuemin={0} aria-valuemax={100} aria-valuenow={pct}>
        <div className="progress-fill" style={{ width: `${pct}%` }} />
      </div>
      <div className="row">
        <span className="led led-teal" />
        <span className="hint" data-testid="export-progress-text">
          {progressText(progress)}
        </span>
        <div className="spacer" />
        <span className="lcd export-percent">
          <span>{pct}%</span>
        </span>
        <button type="button" onClick={() => void cancelExport().catch(() => undefined)}>
          Cancel
        </button>
      </div>
    </>
  );
}

function ExportDone({ path, copyMessage, onCopy, onClose }: { path: string | null; copyMessage: string | null; onCopy: () => void; onClose: () => void }) {
  const reveal = () => {
    if (path !== null) void revealInFolder(path).catch(() => undefined);
  };
  return (
    <>
      <div className="banner ok export-done">
        <Icon name="check" size={16} />
        <span className="export-done-label"> Exported to</span>{" "}
        <span className="export-done-path" title={path ?? undefined}>
          <bdi>{path ?? ""}</bdi>
        </span>
      </div>
      {copyMessage !== null && <div className="hint">{copyMessage}</div>}
      <div className="row">
        <button type="button" onClick={onCopy}>
          <Icon name="copy" size={15} />
          Copy file
        </button>
        <button type="button" onClick={reveal}>
          <Icon name="folder" size={15} />
          Show in folder
        </button>
        <div className="spacer" />
        <button type="button" className="primary" onClick={onClose}>
          Done
        </button>
      </div>
    </>
  );
}

export function ExportDialog({ onClose }: { onClose: () => void }) {
  const project = useAppStore((s) => s.project);
  const [progress, setProgress] = useState<ExportProgress | null>(null);
  const [outputPath, setOutputPath] = useState<string | null>(null);
  const [callError, setCallError] = useState<string | null>(null);
  const [copyMessage, setCopyMessage] = useState<string | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    let unlisten: (() => void) | null = null;
    let closed = false;
    onExportProgress((payload) => {
      if (!closed) setProgress(payload);
    })
      .then((stop) => {
        if (closed) stop();
        else unlisten = stop;
      })
      .catch(() => undefined);
    return () => {
      closed = true;
      live.current = false;
      unlisten?.();
    };
  }, []);

  // The form may be scrolled down to its Export button: bring a new error
  // banner (just under the head) into view.
  const failure = progressError(progress);
  const modal = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (callError !== null || failure !== null) modal.current?.scrollTo({ top: 0 });
  }, [callError, failure]);

  if (!project) return null;

  const busy = isBusy(progress);
  const body = dialogBody(progress);

  const startExport = async () => {
    setCallError(null);
    setCopyMessage(null);
    const current = appStore.getState().project;
    if (!current) return;
    try {
      const path = await saveFileDialog(saveDialogOptions(current));
      if (path === null || !live.current) return;
      setOutputPath(path);
      setProgress(null);
      // The whole project as it stands now: the backend renders from it alone.
      await exportVideo({ project: appStore.getState().project ?? current, outputPath: path });
    } catch (err) {
      if (live.current) setCallError(rejectionText(err));
    }
  };

  const copy = () => {
    if (outputPath === null) return;
    copyFileToClipboard(outputPath).then(
      () => live.current && setCopyMessage(COPIED_MESSAGE),
      (err) => live.current && setCopyMessage(rejectionText(err)),
    );
  };

  let content: ReactNode;
  if (body === "done") content = <ExportDone path={outputPath} copyMessage={copyMessage} onCopy={copy} onClose={onClose} />;
  else if (body === "busy" && progress) content = <ExportBusy progress={progress} />;
  else content = <ExportForm project={project} onClose={onClose} onExport={() => void startExport()} />;

  return (
    <div
      className="modal-overlay"
      data-testid="export-overlay"
      onClick={(e) => {
        if (e.target === e.currentTarget && !busy) onClose();
      }}
    >
      <div
        ref={modal}
        className="modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby="export-dialog-title"
        data-testid="export-dialog"
        data-body={body}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="modal-head">
          <div className="bracket-label">Export</div>
          <h2 className="hero-title" id="export-dialog-title">
            Render output
          </h2>
        </div>
        {callError !== null && <div className="banner error">{callError}</div>}
        {failure !== null && <div className="banner error">{failure}</div>}
        {content}
      </div>
    </div>
  );
}

export default ExportDialog;
