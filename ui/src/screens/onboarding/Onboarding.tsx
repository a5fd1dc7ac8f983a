// First-run card over the main window: screen access, ffmpeg, and how a
// recording goes. "Let's go" hides it for good by saving `onboardingDone`.
import { useEffect, useState, type ReactNode } from "react";
import { checkPermissions, ffmpegStatus, requestPermissions, saveSettings } from "../../api/commands";
import type { FfmpegStatus, PermissionStatus } from "../../api/records";
import { hotkeyLabel, platform, type Platform } from "../../app/platform";
import { appStore, useAppStore } from "../../stores/appStore";
import { Icon } from "../../ui/Icon";
import { BrandMark } from "./BrandMark";
import "./onboarding.css";

export function ffmpegMissingText(p: Platform): string {
  if (p === "macos") return "Install ffmpeg (brew install ffmpeg) — recording and export run through it.";
  if (p === "linux") return "Install ffmpeg (sudo apt install ffmpeg) — recording and export run through it.";
  return "Install ffmpeg (https://ffmpeg.org) — recording and export run through it.";
}

const FFMPEG_CHECKING_TEXT = "Checking for ffmpeg…";

function Step({ badge, ready, title, children }: { badge: string; ready: boolean; title: string; children: ReactNode }) {
  return (
    <div className="onboarding-step">
      <span className={ready ? "step-badge ok" : "step-badge"}>
        {ready ? <Icon name="check" size={15} strokeWidth={2.5} /> : badge}
      </span>
      <div>
        <b>{title}</b> {children}
      </div>
    </div>
  );
}

export default function Onboarding() {
  const settings = useAppStore((s) => s.settings);
  const [permission, setPermission] = useState<PermissionStatus | null>(null);
  const [ffmpeg, setFfmpeg] = useState<FfmpegStatus | null>(null);
  // Until `ffmpeg_status` answers (it runs ffmpeg, which takes a while on a
  // busy machine) the step says it is checking: an ffmpeg that is there must
  // not read as missing in the meantime. A refused check counts as an answer.
  const [ffmpegAsked, setFfmpegAsked] = useState(false);
  const shown = !!settings && !settings.onboardingDone;

  useEffect(() => {
    if (!shown) return;
    let live = true;
    checkPermissions()
      .then((answer) => live && setPermission(answer))
      .catch(() => undefined);
    ffmpegStatus()
      .then((answer) => live && setFfmpeg(answer))
      .catch(() => undefined)
      .finally(() => live && setFfmpegAsked(true));
    return () => {
      live = false;
    };
  }, [shown]);

  if (!shown) return null;

  const screenReady = permission?.screenRecording === true;
  const ffmpegReady = ffmpeg?.available === true;

  const grant = () => {
    requestPermissions()
      .then(setPermission)
      .catch(() => undefined);
  };

  const letsGo = () => {
    const current = appStore.getState().settings ?? settings;
    const next = { ...current, onboardingDone: true };
    appStore.getState().setSettings(next);
    // Not reported: the card stays hidden for this run and returns next start.
    saveSettings(next).catch(() => undefined);
  };

  const screenText =
    platform === "linux" ? (
      screenReady ? (
        "Your desktop's screen-sharing service is ready; it will ask which screen to share the first time you record."
      ) : (
        "No screen-sharing service found — recording needs xdg-desktop-portal (preinstalled on GNOME and KDE) and PipeWire."
      )
    ) : screenReady ? (
      "Screen-recording permission is granted."
    ) : (
      <>
        Grant the screen-recording permission (macOS may require a relaunch).{" "}
        <button type="button" className="ghost" onClick={grant}>
          Grant
        </button>
      </>
    );

  return (
    <div className="onboarding-overlay" data-testid="onboarding">
      <div className="onboarding" role="dialog" aria-label="Welcome">
        <div className="onboarding-head">
          <BrandMark size={40} />
          <div>
            <h2>Welcome</h2>
            <div className="onboarding-subtitle">Three things make a great screen recording here.</div>
          </div>
        </div>
        <Step badge="1" ready={screenReady} title="Screen access.">
          {screenText}
        </Step>
        <Step badge="2" ready={ffmpegReady} title="ffmpeg.">
          {ffmpegReady ? `Found ${ffmpeg?.version || "ffmpeg"}.` : ffmpegAsked ? ffmpegMissingText(platform) : FFMPEG_CHECKING_TEXT}
        </Step>
        <Step badge="3" ready={false} title="Record, edit, export.">
          {"Click Record; your clicks become automatic zooms. Trim, cut silences, style the background, then export MP4, WebM or GIF. "}
          <kbd className="kbd">{hotkeyLabel("R")}</kbd> starts and stops recording from any app.
        </Step>
        <div className="row">
          <div className="spacer" />
          <button type="button" className="primary" onClick={letsGo}>
            Let's go
          </button>
        </div>
      </div>
    </div>
  );
}
