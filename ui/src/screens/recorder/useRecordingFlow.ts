// The recording flow of the recorder screen: countdown, start, the camera
// clip beside the screen recording, stop into a new project, discard, the
// region window and the events of the hot keys and the small windows.
//
// Every handler reads the phase through a reference updated on each render,
// and each flow sets the next phase before its first await, so a second
// trigger (the controls button after the hot key, say) finds the phase moved
// on and does nothing.
import { useCallback, useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import {
  cancelRecording,
  getRecordingState,
  loadCursorData,
  pauseRecording,
  resumeRecording,
  startRecording,
  stopRecording,
} from "../../api/commands";
import {
  onControlsCancel,
  onControlsStop,
  onHotkeyCancel,
  onHotkeyPause,
  onHotkeyRecord,
  onRegionCancelled,
  onRegionSelected,
} from "../../api/events";
import type { AppSettings, CaptureTarget, RegionRect } from "../../api/records";
import { useKeyLayer, type KeyRule } from "../../app/keys";
import type { RecordingPhase } from "../../app/useRecorderLayout";
import { closeWindow, openControlsWindow, openRegionWindow } from "../../app/windows";
import { shell, type UnlistenFn } from "../../shell";
import { appStore } from "../../stores/appStore";
import type { CameraClipRecorder } from "./camera/CameraClipRecorder";
import type { PresetDefaults } from "./presets";
import { recordedProject, recordingFolder, startOptions, type CaptureChoices } from "./recordingFlow";

export const COUNTDOWN_TICK_MS = 1000;
export const CAMERA_SYNC_MS = 300;
const DEFAULT_COUNTDOWN = 3;

/** Escape during the countdown cancels it, wherever the focus is. */
const COUNTDOWN_KEYS: readonly KeyRule<"cancelCountdown">[] = [{ action: "cancelCountdown", level: "overlay", match: (k) => k.key === "Escape" }];

/**
 * The longest wait for the countdown's removal to reach the screen: a safety
 * net only, frames come much sooner even on a busy machine.
 */
export const OVERLAY_GONE_MAX_MS = 3000;

export const errorText = (err: unknown): string => (err instanceof Error ? err.message : String(err));

/**
 * Resolves once what the page changed last has been painted: the second
 * animation frame from now comes after the paint of the first. A hidden
 * page paints nothing (and draws no frames), so it does not wait.
 */
function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const done = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      document.removeEventListener("visibilitychange", done);
      resolve();
    };
    if (document.visibilityState === "hidden") {
      resolve();
      return;
    }
    timer = setTimeout(() => {
      void shell()
        .log("warn", `the page drew no frame within ${OVERLAY_GONE_MAX_MS} ms of the countdown's end; starting anyway`)
        .catch(() => undefined);
      done();
    }, OVERLAY_GONE_MAX_MS);
    document.addEventListener("visibilitychange", done);
    requestAnimationFrame(() => requestAnimationFrame(done));
  });
}

/** What the flow reads from the screen at the moment it acts. */
export interface FlowInputs {
  selected: CaptureTarget | null;
  choices: Omit<CaptureChoices, "captureCursor">;
  settings: AppSettings | null;
  camera: boolean;
  presetDefaults: PresetDefaults;
  setError: (text: string | null) => void;
  setRegion: (region: RegionRect) => void;
  refresh: () => Promise<void>;
  /**
   * A session recovered from an earlier run waits for the user's choice: the
   * new recording's editor leaves the recovery copy alone (the choice stays
   * with the banner when the user comes back).
   */
  recoveryPending: () => boolean;
}

async function swallow(step: () => Promise<unknown>): Promise<void> {
  try {
    await step();
  } catch {
    // a failed window operation leaves the window as it was
  }
}

/** Brings the main window back after a recording. */
async function restoreMainWindow(): Promise<void> {
  const main = shell().currentWindow();
  await swallow(() => main.unminimize());
  await swallow(() => main.setFocus());
}

/** Registers every listener of `regs`; the returned function undoes them, also those still pending. */
function listenAll(regs: Promise<UnlistenFn>[]): () => void {
  let undone = false;
  const offs: UnlistenFn[] = [];
  for (const r of regs) {
    r.then((off) => (undone ? off() : offs.push(off))).catch(() => undefined);
  }
  return () => {
    undone = true;
    for (const off of offs.splice(0)) off();
  };
}

export function useRecordingFlow(inputs: FlowInputs, camera: CameraClipRecorder) {
  const [phase, setPhaseState] = useState<RecordingPhase>("idle");
  const [countdown, setCountdown] = useState<number | null>(null);
  const phaseRef = useRef<RecordingPhase>("idle");
  phaseRef.current = phase;
  const inputsRef = useRef(inputs);
  inputsRef.current = inputs;
  const countdownTimer = useRef<ReturnType<typeof setInterval> | null>(null);
  const mounted = useRef(true);

  const setPhase = useCallback((p: RecordingPhase) => {
    phaseRef.current = p;
    setPhaseState(p);
  }, []);

  const stopCountdownTimer = () => {
    if (countdownTimer.current !== null) clearInterval(countdownTimer.current);
    countdownTimer.current = null;
  };

  // ---- mount: a recording found running shows the live panel ----------
  useEffect(() => {
    let live = true;
    mounted.current = true;
    getRecordingState()
      .then((s) => {
        if (live && (s.status === "recording" || s.status === "paused") && phaseRef.current === "idle") setPhase("recording");
      })
      .catch(() => undefined);
    return () => {
      live = false;
      mounted.current = false;
      stopCountdownTimer();
    };
  }, [setPhase]);

  // ---- start ------------------------------------------------------------
  const start = useCallback(async () => {
    const { selected, choices, settings, camera: cameraOn } = inputsRef.current;
    if (!selected) return;
    setPhase("starting");
    // A display recording must not begin with this window in its frames: the
    // window leaves the screen before the capture starts (the shell answers
    // once it is gone, hiding it where nothing minimizes it) and comes back
    // when the start fails or the screen went away meanwhile.
    const display = selected.kind === "display";
    if (display) {
      await swallow(() => shell().currentWindow().minimize());
      if (!mounted.current) {
        await restoreMainWindow();
        return;
      }
    }
    // The clip begins first so the camera already runs while the backend
    // waits for the first screen frame; its offset is measured at the answer.
    if (cameraOn && camera.active) camera.begin();
    try {
      await startRecording(startOptions(selected, { ...choices, captureCursor: settings?.captureCursor ?? false }));
      camera.markScreenStarted();
    } catch (err) {
      camera.discard();
      setPhase("idle");
      inputsRef.current.setError(errorText(err));
      if (display) await restoreMainWindow();
      return;
    }
    setPhase("recording");
    await swallow(() => openControlsWindow());
  }, [camera, setPhase]);

  // ---- record request and countdown -------------------------------------
  const cancelCountdown = useCallback(() => {
    if (phaseRef.current !== "countdown") return;
    stopCountdownTimer();
    setCountdown(null);
    setPhase("idle");
  }, [setPhase]);

  const requestRecord = useCallback(() => {
    if (!inputsRef.current.selected || phaseRef.current !== "idle") return;
    inputsRef.current.setError(null);
    const n = inputsRef.current.settings?.countdownSecs ?? DEFAULT_COUNTDOWN;
    if (n <= 0) {
      void start();
      return;
    }
    setPhase("countdown");
    setCountdown(n);
    let left = n;
    stopCountdownTimer();
    countdownTimer.current = setInterval(() => {
      left -= 1;
      if (left > 0) {
        setCountdown(left);
        return;
      }
      stopCountdownTimer();
      // The start waits until the overlay's removal is on the screen: a
      // display recording must not begin with the last digit in its frames.
      flushSync(() => setCountdown(null));
      void afterNextPaint().then(() => {
        if (mounted.current && phaseRef.current === "countdown") void start();
      });
    }, COUNTDOWN_TICK_MS);
  }, [setPhase, start]);

  useKeyLayer(COUNTDOWN_KEYS, cancelCountdown, phase === "countdown");

  // ---- stop: the order matters --------------------------------------------
  const stop = useCallback(async () => {
    if (phaseRef.current !== "recording") return;
    setPhase("stopping");
    try {
      const meta = await stopRecording();
      await closeWindow("controls");
      await restoreMainWindow();
      const clip = await camera.finish(recordingFolder(meta.videoPath));
      const cursorData = await loadCursorData(meta.cursorDataPath).catch(() => null);
      const project = recordedProject(meta, inputsRef.current.presetDefaults, clip, cursorData);
      appStore.getState().openEditor(project, { cursorData, holdRecovery: inputsRef.current.recoveryPending() });
    } catch (err) {
      // The clip of a recording that failed to stop would otherwise go on
      // recording (and, as still frames, encoding) until the screen closes.
      camera.discard();
      setPhase("idle");
      inputsRef.current.setError(errorText(err));
      await closeWindow("controls");
      await inputsRef.current.refresh();
    }
  }, [camera, setPhase]);

  const discard = useCallback(async () => {
    if (phaseRef.current !== "recording") return;
    setPhase("stopping");
    camera.discard();
    await cancelRecording().catch(() => undefined);
    await closeWindow("controls");
    await restoreMainWindow();
    setPhase("idle");
  }, [camera, setPhase]);

  const togglePause = useCallback(async () => {
    try {
      const state = await getRecordingState();
      if (state.status === "paused") await resumeRecording();
      else if (state.status === "recording") await pauseRecording();
    } catch {
      // nothing to show: the panels poll the state themselves
    }
  }, []);

  // ---- hot keys and the controls window --------------------------------------
  useEffect(
    () =>
      listenAll([
        onHotkeyRecord(() => {
          if (phaseRef.current === "recording") void stop();
          else if (phaseRef.current === "idle") requestRecord();
        }),
        onHotkeyPause(() => void togglePause()),
        onHotkeyCancel(() => void discard()),
        onControlsStop(() => void stop()),
        onControlsCancel(() => void discard()),
      ]),
    [stop, discard, requestRecord, togglePause],
  );

  // ---- region window -----------------------------------------------------------
  useEffect(
    () =>
      listenAll([
        onRegionSelected((r) => inputsRef.current.setRegion({ x: r.x, y: r.y, w: r.w, h: r.h })),
        onRegionCancelled(() => undefined),
      ]),
    [],
  );

  const pickRegion = useCallback(async () => {
    const selected = inputsRef.current.selected;
    if (!selected || selected.kind !== "display") return;
    try {
      await openRegionWindow(selected.kind, selected.id);
    } catch (err) {
      inputsRef.current.setError(errorText(err));
    }
  }, []);

  // ---- the camera clip follows pauses ---------------------------------------
  const cameraLive = camera.active;
  useEffect(() => {
    if (phase !== "recording" || !inputs.camera || !cameraLive) return;
    let live = true;
    const timer = setInterval(() => {
      getRecordingState()
        .then((s) => {
          if (!live) return;
          if (s.status === "paused") camera.pause();
          else if (s.status === "recording") camera.resume();
        })
        .catch(() => undefined);
    }, CAMERA_SYNC_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [phase, inputs.camera, cameraLive, camera]);

  return { phase, countdown, requestRecord, cancelCountdown, stop, discard, pickRegion };
}
