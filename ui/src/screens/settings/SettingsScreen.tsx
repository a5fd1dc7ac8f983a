// The settings screen: recording defaults, hot keys, the diagnostics log and
// the recordings kept on disk. Every change is saved at once.
import { useEffect, useState } from "react";
import {
  deleteRecordingAsset,
  diagnosticsLogPath,
  listRecordingAssets,
  revealInFolder,
  saveSettings,
} from "../../api/commands";
import { confirmDialog } from "../../api/dialogs";
import type { AppSettings, RecordingAsset } from "../../api/records";
import { hotkeyLabel } from "../../app/platform";
import { appStore, useAppStore } from "../../stores/appStore";
import { formatClock } from "../../ui/format";
import { Icon } from "../../ui/Icon";
import { formatBytes } from "./formatBytes";
import "./settings.css";

export const DELETE_CONFIRM = "Delete this recording from disk? Projects that use it will stop working.";

const FPS_CHOICES: [number, string][] = [
  [24, "24 fps"],
  [30, "30 fps"],
  [60, "60 fps"],
];
const QUALITY_CHOICES: [AppSettings["defaultQuality"], string][] = [
  ["high", "High"],
  ["medium", "Medium"],
  ["low", "Low"],
];
const COUNTDOWN_CHOICES: [number, string][] = [
  [0, "Off"],
  [3, "3 seconds"],
  [5, "5 seconds"],
  [10, "10 seconds"],
];

/** A labelled select; the change hands over the option's value text. */
function SelectField<T extends string | number>({
  label,
  value,
  choices,
  onChange,
}: {
  label: string;
  value: T;
  choices: [T, string][];
  onChange: (value: string) => void;
}) {
  return (
    <label className="field">
      {label}
      <select value={value} onChange={(e) => onChange(e.target.value)}>
        {choices.map(([v, text]) => (
          <option key={v} value={v}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

const rejectionText = (err: unknown) => (err instanceof Error ? err.message : String(err));

export function SettingsScreen() {
  const settings = useAppStore((s) => s.settings);
  const closeSettings = useAppStore((s) => s.closeSettings);
  const [recordings, setRecordings] = useState<RecordingAsset[]>([]);
  const [logPath, setLogPath] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    listRecordingAssets()
      .then((list) => live && setRecordings(list))
      .catch(() => undefined);
    diagnosticsLogPath()
      .then((path) => live && setLogPath(path))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  if (!settings) return null;

  const change = <K extends keyof AppSettings>(key: K, value: AppSettings[K]) => {
    // Read the store, not the render's copy: two quick changes must both stay.
    const current = appStore.getState().settings ?? settings;
    const next = { ...current, [key]: value };
    appStore.getState().setSettings(next);
    saveSettings(next).catch((err) => setError(rejectionText(err)));
  };

  const remove = async (dir: string) => {
    if (!(await confirmDialog(DELETE_CONFIRM))) return;
    try {
      await deleteRecordingAsset(dir);
      setRecordings((list) => list.filter((r) => r.dir !== dir));
    } catch (err) {
      setError(rejectionText(err));
    }
  };

  const reveal = (path: string) => {
    revealInFolder(path).catch(() => undefined);
  };

  const total = recordings.reduce((sum, r) => sum + r.sizeBytes, 0);

  return (
    <div className="settings" data-testid="settings-screen">
      <div className="settings-card">
        <div className="row">
          <h1 className="recorder-title">Settings</h1>
          <div className="spacer" />
          <button type="button" className="ghost" onClick={closeSettings}>
            Done
          </button>
        </div>
        {error !== null && <div className="banner error">{error}</div>}

        <h2 className="panel-title">Recording defaults</h2>
        <div className="defaults-grid">
          <SelectField
            label="Frame rate"
            value={settings.defaultFps}
            choices={FPS_CHOICES}
            onChange={(v) => change("defaultFps", Number(v))}
          />
          <SelectField
            label="Quality"
            value={settings.defaultQuality}
            choices={QUALITY_CHOICES}
            onChange={(v) => change("defaultQuality", v as AppSettings["defaultQuality"])}
          />
          <SelectField
            label="Countdown"
            value={settings.countdownSecs}
            choices={COUNTDOWN_CHOICES}
            onChange={(v) => change("countdownSecs", Number(v))}
          />
        </div>
        <label className="row toggle-row">
          Hide the system cursor in captures (the editor draws a smoothed one instead)
          <input
            type="checkbox"
            className="switch switch-ok"
            checked={!settings.captureCursor}
            onChange={(e) => change("captureCursor", !e.target.checked)}
          />
        </label>

        <h2 className="panel-title">Global hotkeys</h2>
        <label className="row toggle-row">
          Enable global hotkeys
          <input
            type="checkbox"
            className="switch switch-ok"
            checked={settings.hotkeysEnabled}
            onChange={(e) => change("hotkeysEnabled", e.target.checked)}
          />
        </label>
        <div className="hint">
          {hotkeyLabel("R")} start/stop · {hotkeyLabel("P")} pause/resume · {hotkeyLabel("X")} discard
        </div>

        <h2 className="panel-title">Diagnostics</h2>
        <label className="row toggle-row">
          Write app logs to a local file (nothing leaves this machine)
          <input
            type="checkbox"
            className="switch switch-ok"
            checked={settings.diagnostics}
            onChange={(e) => change("diagnostics", e.target.checked)}
          />
        </label>
        {settings.diagnostics && logPath !== null && (
          <div className="row" data-testid="log-path-row">
            <span className="hint" style={{ wordBreak: "break-all" }}>
              {logPath}
            </span>
            <div className="spacer" />
            <button type="button" className="ghost" onClick={() => reveal(logPath)}>
              Show file
            </button>
          </div>
        )}

        <h2 className="panel-title">
          Recordings on disk{recordings.length > 0 ? ` — ${formatBytes(total)}` : ""}
        </h2>
        {recordings.length === 0 ? (
          <div className="hint">No recordings stored yet.</div>
        ) : (
          recordings.map((r) => (
            <div className="asset-row" key={r.dir}>
              <div className="asset-info">
                <div className="asset-date">{new Date(r.modifiedMs).toLocaleString()}</div>
                <div className="hint">
                  {formatBytes(r.sizeBytes)}
                  {r.durationMs !== null && r.durationMs !== undefined ? ` · ${formatClock(r.durationMs)}` : ""}
                </div>
              </div>
              <div className="spacer" />
              <button type="button" className="ghost" onClick={() => reveal(r.videoPath)}>
                <Icon name="folder" size={15} /> Show
              </button>
              <button
                type="button"
                className="ghost icon-btn"
                aria-label="Delete recording"
                onClick={() => void remove(r.dir)}
              >
                <Icon name="trash" size={16} />
              </button>
            </div>
          ))
        )}
      </div>
    </div>
  );
}

export default SettingsScreen;
