// The recorder screen: sources, capture options, quick presets and recent
// projects in the expanded layout, or the compact bar. It refreshes what it
// shows from the backend on every mount. The recording flow itself
// (countdown, start, stop, discard, the floating controls and the region
// window) is `useRecordingFlow`.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import {
  checkPermissions,
  clearRecovery,
  ffmpegStatus,
  listCaptureTargets,
  listRecentProjects,
  loadCursorData,
  loadProject,
  loadRecovery,
  requestPermissions,
  systemAudioAvailable,
} from "../../api/commands";
import { openFileDialog } from "../../api/dialogs";
import type {
  CaptureTarget,
  ExportQuality,
  FfmpegStatus,
  PermissionStatus,
  Project,
  RecentProject,
  RegionRect,
} from "../../api/records";
import { hotkeyLabel, platform } from "../../app/platform";
import { useRecorderLayout } from "../../app/useRecorderLayout";
import { migrateProject } from "../../motion/project";
import { appStore, useAppStore } from "../../stores/appStore";
import { Icon } from "../../ui/Icon";
import { MicLevelMeter } from "./camera/MicLevelMeter";
import { useCameraClipRecorder } from "./camera/useCameraClipRecorder";
import { LiveRecordingPanel } from "./LiveRecordingPanel";
import { type PresetDefaults, type QuickPreset } from "./presets";
import { FramingPanel, QuickPresets } from "./QuickPresets";
import { RecentProjects } from "./RecentProjects";
import { RecoveryAsk, type RecoveryChoice } from "./RecoveryAsk";
import { SourcePicker, targetName } from "./SourcePicker";
import { errorText, useRecordingFlow } from "./useRecordingFlow";
import "./recorder.css";

/** The selection after a refresh: kept when set, else the first display, else the first target. */
export function pickSelection(current: CaptureTarget | null, targets: CaptureTarget[]): CaptureTarget | null {
  if (current) return current;
  return targets.find((t) => t.kind === "display") ?? targets[0] ?? null;
}

const SYSTEM_AUDIO_TEXTS: Record<string, { row: string; help: ReactNode }> = {
  macos: {
    row: "Unavailable on this Mac",
    help: (
      <>
        macOS can't capture system sound on its own. Install a free loopback driver — <b>BlackHole</b> or Loopback — then
        relaunch the recorder and it'll appear here.
      </>
    ),
  },
  linux: {
    row: "Unavailable — no PipeWire",
    help: (
      <>
        System sound is recorded through <b>PipeWire</b> (the default on Ubuntu 22.10+ and Fedora). This machine's audio
        doesn't run on PipeWire, so there is no output monitor to tap.
      </>
    ),
  },
  other: { row: "Unavailable on this device", help: <>System-audio loopback isn't available on this device.</> },
};

function Logo({ size = 24, className = "recorder-logo" }: { size?: number; className?: string }) {
  return (
    <div className={className} aria-hidden="true">
      <svg width={size} height={size} viewBox="0 0 24 24" className="icon">
        <circle cx="12" cy="12" r="9" fill="none" stroke="currentColor" strokeWidth="2" />
        <circle cx="12" cy="12" r="3.4" fill="currentColor" />
      </svg>
    </div>
  );
}

function Switch({ on, label, title, onChange }: { on: boolean; label: string; title?: string; onChange: (on: boolean) => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      title={title}
      className="switch switch-ok"
      onClick={() => onChange(!on)}
    />
  );
}

export default function RecorderScreen() {
  const settings = useAppStore((s) => s.settings);
  const openSettings = useAppStore((s) => s.openSettings);
  const onboardingDone = settings?.onboardingDone ?? false;

  const [permissions, setPermissions] = useState<PermissionStatus | null>(null);
  const [ffmpeg, setFfmpeg] = useState<FfmpegStatus | null>(null);
  const [targets, setTargets] = useState<CaptureTarget[]>([]);
  const [selected, setSelected] = useState<CaptureTarget | null>(null);
  const [recents, setRecents] = useState<RecentProject[]>([]);
  const [recovered, setRecovered] = useState<Project | null>(null);
  const [fps, setFps] = useState(30);
  const [quality, setQuality] = useState<ExportQuality>("medium");
  const [microphone, setMicrophone] = useState(true);
  const [systemAudio, setSystemAudio] = useState(false);
  const [systemAudioOk, setSystemAudioOk] = useState(false);
  const [region, setRegion] = useState<RegionRect | null>(null);
  const [camera, setCamera] = useState(false);
  // Counts the presets applied with the camera on: each asks again for a camera refused before.
  const [cameraAsks, setCameraAsks] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [presetLabel, setPresetLabel] = useState<string | null>(null);
  const [presetAspect, setPresetAspect] = useState<string | null>(null);
  const [helpOpen, setHelpOpen] = useState(false);
  const presetDefaults = useRef<PresetDefaults>({});
  const selectedRef = useRef<CaptureTarget | null>(null);
  selectedRef.current = selected;
  // A recovered session is pending from the answer of `load_recovery` until
  // the user restores or discards it. The flows read it through the
  // reference, after the last check has answered.
  const recoveredRef = useRef<Project | null>(null);
  const recoveryCheck = useRef<Promise<unknown>>(Promise.resolve());
  const [asking, setAsking] = useState<{ recovered: Project; answer: (choice: RecoveryChoice) => void } | null>(null);
  const holdRecovered = useCallback((p: Project | null) => {
    recoveredRef.current = p;
    setRecovered(p);
  }, []);


  const refresh = useCallback(async () => {
    let perms: PermissionStatus;
    const recovery = loadRecovery()
      .catch(() => null)
      .then(holdRecovered);
    recoveryCheck.current = recovery;
    try {
      const [p, f, r, sys] = await Promise.all([
        checkPermissions(),
        ffmpegStatus(),
        listRecentProjects(),
        systemAudioAvailable().catch(() => false),
        recovery,
      ]);
      setPermissions(p);
      setFfmpeg(f);
      setRecents(r);
      setSystemAudioOk(sys);
      perms = p;
    } catch (err) {
      setError(errorText(err));
      return;
    }
    if (!perms.screenRecording) return;
    try {
      const list = await listCaptureTargets();
      setTargets(list);
      setSelected(pickSelection(selectedRef.current, list));
    } catch (err) {
      setError(errorText(err));
    }
  }, [holdRecovered]);

  const cameraClip = useCameraClipRecorder();
  const { phase, countdown, requestRecord, cancelCountdown, stop, discard, pickRegion } = useRecordingFlow(
    {
      selected,
      choices: { fps, quality, microphone, systemAudio, region },
      settings,
      camera,
      presetDefaults: presetDefaults.current,
      setError,
      setRegion,
      refresh,
      recoveryPending: () => recoveredRef.current !== null,
    },
    cameraClip,
  );
  const { expanded, setExpanded, barShellRef, expandBtnRef, collapseBtnRef } = useRecorderLayout(phase, onboardingDone);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  // The camera opens when its option turns on (by hand or by a preset) and
  // is released when it turns off. A preset with the camera, applied while
  // the option is already on, asks again when the camera is not open (the
  // user may have granted it since).
  useEffect(() => {
    if (!camera) {
      cameraClip.disable();
      return;
    }
    if (!cameraClip.active) void cameraClip.enable();
  }, [camera, cameraClip, cameraAsks]);

  const previewRef = useRef<HTMLVideoElement | null>(null);
  const cameraStream = cameraClip.stream;
  useEffect(() => {
    const video = previewRef.current;
    if (!video || !cameraStream) return;
    if (video.srcObject !== cameraStream) video.srcObject = cameraStream;
    void video.play().catch(() => undefined);
  }, [cameraStream, expanded, camera]);

  useEffect(() => {
    if (!settings) return;
    setFps(settings.defaultFps);
    setQuality(settings.defaultQuality);
  }, [settings]);

  const select = useCallback((t: CaptureTarget) => {
    setSelected(t);
    if (t.kind !== "display") setRegion(null);
  }, []);

  const byHand = <T,>(set: (v: T) => void) => (v: T) => {
    set(v);
    setPresetLabel(null);
  };

  const applyPreset = (p: QuickPreset) => {
    setFps(p.fps);
    setMicrophone(p.microphone);
    setQuality(p.quality);
    presetDefaults.current = { ...p.defaults };
    setCamera(p.camera);
    if (p.camera) setCameraAsks((n) => n + 1);
    setPresetLabel(p.label);
    setPresetAspect(p.defaults.aspect ?? null);
  };

  /** What the user makes of a pending recovered session before another project opens; null when none is pending. */
  const settleRecovery = async (): Promise<RecoveryChoice | null> => {
    await recoveryCheck.current;
    const pending = recoveredRef.current;
    if (!pending) return null;
    return new Promise((answer) => setAsking({ recovered: pending, answer }));
  };

  const openPath = async (path: string) => {
    setError(null);
    try {
      const project = migrateProject(await loadProject(path));
      const cursorData = await loadCursorData(project.recording.cursorDataPath).catch(() => null);
      const choice = await settleRecovery();
      if (choice === "restore") return await restore();
      if (choice === "discard") discardRecovery();
      appStore.getState().openEditor(project, { path, cursorData, holdRecovery: choice === "keep" });
    } catch (err) {
      setError(errorText(err));
    }
  };

  const openDialog = async () => {
    setError(null);
    try {
      const path = await openFileDialog({ multiple: false, filters: [{ name: "Velquin project", extensions: ["screenproj"] }] });
      if (path) await openPath(path);
    } catch (err) {
      setError(errorText(err));
    }
  };

  const restore = async () => {
    const pending = recoveredRef.current;
    if (!pending) return;
    const project = migrateProject(pending);
    const cursorData = await loadCursorData(project.recording.cursorDataPath).catch(() => null);
    appStore.getState().openEditor(project, { cursorData });
    void clearRecovery().catch(() => undefined);
  };

  const discardRecovery = () => {
    holdRecovered(null);
    void clearRecovery().catch(() => undefined);
  };

  const recoveryAsk = asking && (
    <RecoveryAsk
      recovered={asking.recovered}
      onChoose={(choice) => {
        setAsking(null);
        asking.answer(choice);
      }}
    />
  );

  const grantAccess = async () => {
    try {
      const p = await requestPermissions();
      setPermissions(p);
      if (p.screenRecording) await refresh();
    } catch {
      // not reported: the banner stays
    }
  };

  const isRecording = phase === "recording" || phase === "stopping";
  const canRecord = !!selected && phase === "idle" && permissions?.screenRecording === true && ffmpeg?.available === true;
  const isDisplay = selected?.kind === "display";

  const banners = (
    <>
      {error !== null && <div className="banner error">{error}</div>}
      {cameraClip.error !== null && <div className="banner warn">{cameraClip.error}</div>}
      {recovered && (
        <div className="banner warn">
          {"An unsaved session from a previous run was recovered"}
          {recovered.name !== "" ? ` (“${recovered.name}”)` : ""}.
          <div className="spacer" />
          <button type="button" onClick={() => void restore()}>
            Restore
          </button>
          <button type="button" className="ghost" onClick={discardRecovery}>
            Discard
          </button>
        </div>
      )}
      {permissions && !permissions.screenRecording && (
        <div className="banner warn">
          {platform === "linux" ? (
            <>
              No screen-sharing service found. Recording needs xdg-desktop-portal with a ScreenCast backend (preinstalled on
              GNOME and KDE) and PipeWire.
            </>
          ) : (
            <>
              Screen-recording permission is required. On macOS you may need to relaunch the app after granting it.
              <div className="spacer" />
              <button type="button" onClick={() => void grantAccess()}>
                Grant access
              </button>
            </>
          )}
        </div>
      )}
      {ffmpeg && !ffmpeg.available && (
        <div className="banner warn">
          <span>
            ffmpeg was not found — recording needs it. Install with <code>brew install ffmpeg</code> (macOS),{" "}
            <code>sudo apt install ffmpeg</code> (Ubuntu/Debian) or from https://ffmpeg.org (Windows), then restart the app.
          </span>
        </div>
      )}
    </>
  );

  const recordButton = (extra = "") => (
    <button
      type="button"
      className={`primary record-button${extra}`}
      disabled={!canRecord}
      onClick={requestRecord}
      data-testid="record-button"
    >
      {phase === "starting" ? (
        "Starting…"
      ) : phase === "countdown" ? (
        "Get ready…"
      ) : (
        <>
          <span className="record-glyph" />
          Record
        </>
      )}
    </button>
  );

  const settingsButton = (
    <button type="button" className="ghost icon-btn" title="Settings" aria-label="Settings" onClick={openSettings}>
      <Icon name="settings" size={19} />
    </button>
  );

  const countdownOverlay = countdown !== null && (
    <div className="countdown-overlay" title="Click or press Esc to cancel" onClick={cancelCountdown} data-testid="countdown">
      <div className="countdown-number">{countdown}</div>
      <div className="countdown-cancel">Click or press Esc to cancel</div>
    </div>
  );

  if (isRecording) {
    return (
      <div className={`recorder ${expanded ? "is-expanded" : "is-collapsed"}`} data-testid="recorder-screen">
        <LiveRecordingPanel onStop={() => void stop()} onDiscard={() => void discard()} stopping={phase === "stopping"} />
      </div>
    );
  }

  if (!expanded) {
    const value = selected ? `${selected.kind}:${selected.id}` : "";
    return (
      <div className="recorder is-collapsed" data-testid="recorder-screen">
        <div className="recorder-bar-shell" ref={barShellRef}>
          {banners}
          <div className="recorder-bar">
            <Logo size={18} className="recorder-logo recorder-bar-logo" />
            <label className="bar-source">
              <Icon name={selected?.kind === "window" ? "window" : "monitor"} size={16} className="bar-source-ico" />
              <select
                aria-label="Recording source"
                value={value}
                disabled={phase !== "idle" || targets.length === 0}
                onChange={(e) => {
                  const t = targets.find((x) => `${x.kind}:${x.id}` === e.target.value);
                  if (t) select(t);
                }}
              >
                {targets.length === 0 && <option value="">No source available</option>}
                {targets.map((t) => (
                  <option key={`${t.kind}:${t.id}`} value={`${t.kind}:${t.id}`}>
                    {targetName(t)}
                  </option>
                ))}
              </select>
            </label>
            <div className="bar-divider" />
            <div className="bar-toggles" role="group" aria-label="Capture options">
              <button
                type="button"
                role="switch"
                aria-checked={microphone}
                aria-label="Microphone"
                title={microphone ? "Microphone on" : "Microphone off"}
                className={microphone ? "bar-toggle is-on" : "bar-toggle"}
                onClick={() => byHand(setMicrophone)(!microphone)}
              >
                <Icon name="mic" />
              </button>
              <button
                type="button"
                role="switch"
                aria-checked={camera}
                aria-label="Camera"
                title={camera ? "Camera on" : "Camera off"}
                className={camera ? "bar-toggle is-on" : "bar-toggle"}
                onClick={() => byHand(setCamera)(!camera)}
              >
                <Icon name="video" />
              </button>
              {isDisplay && (
                <button
                  type="button"
                  aria-pressed={!!region}
                  aria-label={region ? "Region selected — change" : "Select region"}
                  title={region ? "Region selected" : "Select region"}
                  className={region ? "bar-toggle is-on" : "bar-toggle"}
                  onClick={() => void pickRegion()}
                >
                  <Icon name="crop" />
                </button>
              )}
            </div>
            <div className="spacer" />
            {recordButton(" bar-record")}
            <button
              type="button"
              className="ghost icon-btn"
              ref={expandBtnRef}
              title="Show all options"
              aria-label="Show all recording options"
              data-testid="recorder-expand"
              onClick={() => setExpanded(true)}
            >
              <Icon name="maximize" size={18} />
            </button>
            {settingsButton}
          </div>
          <div className="recorder-bar-hint">
            Press <span className="kbd">{hotkeyLabel("R")}</span> to record · expand for presets, quality &amp; more
          </div>
        </div>
        {countdownOverlay}
        {recoveryAsk}
      </div>
    );
  }

  const sysTexts = SYSTEM_AUDIO_TEXTS[platform === "macos" || platform === "linux" ? platform : "other"];
  const jack = (lit: boolean) => <span className={lit ? "connector-jack is-active jack-teal" : "connector-jack"} aria-hidden="true" />;

  return (
    <div className="recorder is-expanded" data-testid="recorder-screen">
      <div className="recorder-shell">
        <div className="connector-strip recorder-connectors">
          <span className="connector-group">{jack(!!selected)} Input</span>
          <span className="connector-group">{jack(microphone)} Mic</span>
          <span className="connector-group">{jack(camera)} Camera</span>
          <span className="connector-group">{jack(systemAudio)} System</span>
          <div className="spacer" />
          <span className="connector-group">
            Output <span className="connector-jack is-active jack-green" aria-hidden="true" />
          </span>
        </div>
        <header className="recorder-header">
          <Logo />
          <div className="recorder-heading">
            <h1 className="recorder-title">New recording</h1>
            <p className="recorder-subtitle">
              Capture a screen, region or window — your clicks become cinematic auto-zooms. Press{" "}
              <span className="kbd">{hotkeyLabel("R")}</span> to start or stop.
            </p>
          </div>
          <div className="spacer" />
          <button
            type="button"
            className="ghost icon-btn"
            ref={collapseBtnRef}
            title="Collapse to bar"
            aria-label="Collapse to compact bar"
            data-testid="recorder-collapse"
            onClick={() => setExpanded(false)}
          >
            <Icon name="minimize" size={18} />
          </button>
          {settingsButton}
        </header>
        {banners}
        <div className="recorder-body">
          <div className="card recorder-source">
            <SourcePicker targets={targets} selected={selected} onSelect={select} disabled={phase !== "idle"} />
            {isDisplay && (
              <div className="row region-row">
                <button type="button" className="region-pick" onClick={() => void pickRegion()}>
                  <span className="region-pick-ico">
                    <Icon name="crop" size={16} />
                  </span>
                  Select region…
                </button>
                {region && (
                  <>
                    <span className="hint">{`Region: ${Math.round(region.w * 100)}% × ${Math.round(region.h * 100)}% of the display`}</span>
                    <button type="button" className="ghost" onClick={() => setRegion(null)}>
                      <Icon name="x" size={14} /> Full display
                    </button>
                  </>
                )}
              </div>
            )}
            <FramingPanel aspect={presetAspect} />
          </div>
          <div className="card recorder-side">
            {/* Scrolls on its own when the window is short: the Record button below stays in view. */}
            <div className="recorder-side-scroll">
              <QuickPresets highlighted={presetLabel} onApply={applyPreset} />
              <div className="recorder-options">
                <label className="field">
                  Frame rate
                  <select value={fps} onChange={(e) => byHand(setFps)(Number(e.target.value))}>
                    <option value={24}>24 fps</option>
                    <option value={30}>30 fps</option>
                    <option value={60}>60 fps</option>
                  </select>
                </label>
                <label className="field">
                  Quality
                  <select value={quality} onChange={(e) => byHand(setQuality)(e.target.value as ExportQuality)}>
                    <option value="high">High</option>
                    <option value="medium">Medium</option>
                    <option value="low">Low</option>
                  </select>
                </label>
                <div className="field">
                  Microphone
                  <div className="row">
                    <Switch on={microphone} label="Microphone" onChange={byHand(setMicrophone)} />
                    <span>{microphone ? "Record voice-over" : "No microphone"}</span>
                  </div>
                  {microphone && <MicLevelMeter active={phase === "idle"} />}
                </div>
                <div className="field">
                  Camera
                  <div className="row">
                    <Switch on={camera} label="Camera" onChange={byHand(setCamera)} />
                    <span>{camera ? "Webcam bubble" : "Off"}</span>
                  </div>
                </div>
                <div className="field full">
                  System audio
                  {systemAudioOk ? (
                    <div className="row">
                      <Switch on={systemAudio} label="System audio" title="Record what the system is playing" onChange={byHand(setSystemAudio)} />
                      <span>{systemAudio ? "Record" : "Off"}</span>
                    </div>
                  ) : (
                    <>
                      <div className="row sys-audio-unavailable">
                        <Icon name="alert" size={15} />
                        <span>{sysTexts.row}</span>
                        <div className="spacer" />
                        <button
                          type="button"
                          className="ghost sys-audio-toggle"
                          aria-expanded={helpOpen}
                          aria-controls="sys-audio-help"
                          onClick={() => setHelpOpen((o) => !o)}
                        >
                          {helpOpen ? "Hide" : "How to enable"}
                        </button>
                      </div>
                      {helpOpen && (
                        <div className="sys-audio-help" id="sys-audio-help">
                          {sysTexts.help}
                        </div>
                      )}
                    </>
                  )}
                </div>
              </div>
              {camera && cameraClip.active && (
                <div className="camera-preview-row">
                  <video className="camera-preview" ref={previewRef} muted playsInline autoPlay />
                  <span className="hint">The camera records alongside the screen and becomes a movable bubble in the editor.</span>
                </div>
              )}
            </div>
            <div className="recorder-actions">{recordButton()}</div>
          </div>
        </div>
        <RecentProjects recents={recents} onOpen={(p) => void openPath(p)} onOpenDialog={() => void openDialog()} />
      </div>
      {countdownOverlay}
      {recoveryAsk}
    </div>
  );
}

