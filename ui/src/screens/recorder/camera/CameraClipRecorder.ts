// CameraClipRecorder: the webcam clip recorded inside the page while the
// backend records the screen.
//
// Two ways to record, one interface:
// - "recorder": the webview's media recorder in one-second pieces held in
//   memory, uploaded in order through append_camera_file at the finish.
// - "frames": where the webview's media recorder records nothing (WebKitGTK
//   on Linux: its constructor throws, or it hands over one empty piece), the
//   camera's frames are drawn into a canvas at the clip's rate, compressed as
//   JPEG and sent as they come through append_camera_frame, stamped with
//   their time in the clip; the backend encodes them into "camera.mp4" and
//   moves it into the recording folder at finish_camera_frames.
// The clock (begin, pauses, finish) is the same for both.
import {
  appendCameraFile,
  appendCameraFrame,
  discardCameraFrames,
  finishCameraFrames,
} from "../../../api/commands";
import type { CameraRecording } from "../../../api/records";
import { webkitBridgeAvailable } from "../../../shell/webkit";
import { clipElapsed, clipOffsetMs, resumed, type ClipClock } from "./clipTiming";

export const CAMERA_UNAVAILABLE = "Camera unavailable — check the system camera permission for this app.";
export const NO_RECORDER_SUPPORT = "This webview cannot record video (no MediaRecorder support).";
export const SAVE_FAILED = "saving camera clip failed";

/** Recording formats tried in order; the first the media recorder supports is used. */
export const cameraFormats: readonly { mimeType: string; extension: "mp4" | "webm" }[] = [
  { mimeType: "video/mp4", extension: "mp4" },
  { mimeType: "video/webm;codecs=vp9", extension: "webm" },
  { mimeType: "video/webm", extension: "webm" },
];

export type ClipMode = "recorder" | "frames";

/** The rate of a clip sent as still frames; the backend fills gaps by repeating the last image. */
export const FRAME_CLIP_FPS = 30;
/** Frames are sent at most this wide: enough for the bubble, cheap enough to compress in time. */
export const FRAME_MAX_WIDTH = 960;
const FRAME_QUALITY = 0.8;

export interface CameraClipSnapshot {
  stream: MediaStream | null;
  error: string | null;
}

type RecorderState = "inactive" | "recording" | "paused";

interface FrameClip {
  state: RecorderState;
  video: HTMLVideoElement;
  canvas: HTMLCanvasElement;
  timer: ReturnType<typeof setTimeout> | null;
  /** The frame being drawn and sent, if any. */
  inFlight: Promise<void> | null;
  sent: number;
  failed: unknown;
}

export interface CameraClipOptions {
  /** How the clip is recorded; by default still frames inside the desktop webview, the media recorder elsewhere. */
  mode?: ClipMode;
  now?: () => number;
}

export class CameraClipRecorder {
  readonly mode: ClipMode;
  private snapshot: CameraClipSnapshot = { stream: null, error: null };
  private listeners = new Set<() => void>();
  private now: () => number;

  private recorder: MediaRecorder | null = null;
  private chunks: Blob[] = [];
  private extension: "mp4" | "webm" = "webm";
  private frames: FrameClip | null = null;
  private clock: ClipClock = { startedAt: 0, pausedTotal: 0, pauseStartedAt: 0 };
  private screenStartedAt: number | null = null;

  constructor(options: CameraClipOptions = {}) {
    this.mode = options.mode ?? (typeof window !== "undefined" && webkitBridgeAvailable(window) ? "frames" : "recorder");
    this.now = options.now ?? (() => performance.now());
  }

  // ---- rendered state -------------------------------------------------
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  getSnapshot = (): CameraClipSnapshot => this.snapshot;
  get stream(): MediaStream | null {
    return this.snapshot.stream;
  }
  get error(): string | null {
    return this.snapshot.error;
  }
  get active(): boolean {
    return this.snapshot.stream !== null;
  }
  private set(next: Partial<CameraClipSnapshot>): void {
    if (next.stream !== undefined && next.stream !== this.snapshot.stream && this.snapshot.stream) {
      stopTracks(this.snapshot.stream);
    }
    this.snapshot = { ...this.snapshot, ...next };
    for (const l of this.listeners) l();
  }

  // ---- camera ---------------------------------------------------------
  async enable(): Promise<void> {
    this.set({ error: null });
    try {
      const stream = await navigator.mediaDevices.getUserMedia({
        video: { width: { ideal: 1280 }, height: { ideal: 720 } },
        audio: false,
      });
      this.set({ stream });
    } catch (err) {
      console.warn("camera:", err);
      this.set({ error: CAMERA_UNAVAILABLE });
    }
  }

  disable(): void {
    if (this.snapshot.stream) stopTracks(this.snapshot.stream);
    this.set({ stream: null });
  }

  /** Stops the stream's tracks for good (the recorder screen unmounts). */
  dispose(): void {
    this.discard();
    this.disable();
    this.listeners.clear();
  }

  // ---- clip -----------------------------------------------------------
  begin(): void {
    const stream = this.snapshot.stream;
    if (!stream) return;
    this.screenStartedAt = null;
    if (this.mode === "frames") {
      this.beginFrames(stream);
      return;
    }
    const format =
      typeof MediaRecorder === "undefined"
        ? undefined
        : cameraFormats.find((f) => MediaRecorder.isTypeSupported(f.mimeType));
    if (!format) {
      this.set({ error: NO_RECORDER_SUPPORT });
      return;
    }
    this.chunks = [];
    this.extension = format.extension;
    try {
      const recorder = new MediaRecorder(stream, { mimeType: format.mimeType, videoBitsPerSecond: 2_500_000 });
      const chunks = this.chunks;
      recorder.ondataavailable = (e) => {
        if (e.data && e.data.size > 0) chunks.push(e.data);
      };
      recorder.start(1000);
      this.recorder = recorder;
      this.startClock();
    } catch (err) {
      this.recorder = null;
      this.set({ error: err instanceof Error ? `${err.name}: ${err.message}` : String(err) });
    }
  }

  /** The moment start_recording answered: the clip's offset is measured against it. */
  markScreenStarted(at: number = this.now()): void {
    if (this.recorder || this.frames) this.screenStartedAt = at;
  }

  pause(): void {
    if (this.recorder?.state === "recording") {
      this.recorder.pause();
      this.clock = { ...this.clock, pauseStartedAt: this.now() };
    } else if (this.frames?.state === "recording") {
      this.frames.state = "paused";
      this.clock = { ...this.clock, pauseStartedAt: this.now() };
    }
  }

  resume(): void {
    if (this.recorder?.state === "paused") {
      this.clock = resumed(this.clock, this.now());
      this.recorder.resume();
    } else if (this.frames?.state === "paused") {
      this.clock = resumed(this.clock, this.now());
      this.frames.state = "recording";
    }
  }

  /** Uploads the clip into the recording folder; none when nothing was recorded or the upload failed. */
  async finish(dir: string): Promise<CameraRecording | null> {
    const now = this.now();
    const paused = (this.recorder ?? this.frames)?.state === "paused";
    const duration = clipElapsed(this.clock, now, paused);
    const offsetMs = clipOffsetMs(this.clock.startedAt, this.screenStartedAt);
    if (this.frames) return this.finishFrames(dir, duration, offsetMs);

    const recorder = this.recorder;
    this.recorder = null;
    if (!recorder || recorder.state === "inactive") return null;
    await new Promise<void>((resolve) => {
      recorder.addEventListener("stop", () => resolve(), { once: true });
      recorder.stop();
    });
    const chunks = this.chunks;
    const extension = this.extension;
    this.chunks = [];
    if (chunks.length === 0) return null;
    try {
      let path = "";
      for (let i = 0; i < chunks.length; i++) {
        const bytes = new Uint8Array(await chunks[i].arrayBuffer());
        path = await appendCameraFile(dir, bytes, extension, i === 0);
      }
      return { path, offsetMs, durationMs: Math.round(duration) };
    } catch (err) {
      console.error(SAVE_FAILED, err);
      return null;
    }
  }

  /** Stops recording without uploading anything. */
  discard(): void {
    const recorder = this.recorder;
    this.recorder = null;
    this.chunks = [];
    if (recorder && recorder.state !== "inactive") {
      try {
        recorder.stop();
      } catch {
        // already stopping
      }
    }
    const frames = this.frames;
    if (frames) {
      this.stopFrames(frames);
      this.frames = null;
      void (frames.inFlight ?? Promise.resolve())
        .then(() => (frames.sent > 0 ? discardCameraFrames() : null))
        .catch(() => undefined);
    }
  }

  private startClock(): void {
    this.clock = { startedAt: this.now(), pausedTotal: 0, pauseStartedAt: 0 };
  }

  // ---- still frames ---------------------------------------------------
  private beginFrames(stream: MediaStream): void {
    if (this.frames) this.discard();
    const video = document.createElement("video");
    video.muted = true;
    video.playsInline = true;
    video.srcObject = stream;
    void video.play().catch(() => undefined);
    const canvas = document.createElement("canvas");
    const frames: FrameClip = { state: "recording", video, canvas, timer: null, inFlight: null, sent: 0, failed: null };
    this.frames = frames;
    this.startClock();
    const period = 1000 / FRAME_CLIP_FPS;
    const tick = () => {
      if (this.frames !== frames || frames.state === "inactive") return;
      // A frame still on its way makes this one wait for the next turn; the
      // backend shows the last image over the gap.
      if (frames.state === "recording" && !frames.inFlight && !frames.failed && video.videoWidth > 0) {
        const at = clipElapsed(this.clock, this.now(), false);
        frames.inFlight = this.sendFrame(frames, at).finally(() => {
          frames.inFlight = null;
        });
      }
      frames.timer = setTimeout(tick, period);
    };
    frames.timer = setTimeout(tick, 0);
  }

  private async sendFrame(frames: FrameClip, atMs: number): Promise<void> {
    const { video, canvas } = frames;
    const scale = Math.min(1, FRAME_MAX_WIDTH / video.videoWidth);
    const width = Math.max(2, Math.round(video.videoWidth * scale));
    const height = Math.max(2, Math.round(video.videoHeight * scale));
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    ctx.drawImage(video, 0, 0, width, height);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", FRAME_QUALITY));
    if (!blob || this.frames !== frames) return;
    const first = frames.sent === 0;
    try {
      await appendCameraFrame(new Uint8Array(await blob.arrayBuffer()), atMs, first);
      frames.sent++;
    } catch (err) {
      frames.failed = err;
    }
  }

  private stopFrames(frames: FrameClip): void {
    frames.state = "inactive";
    if (frames.timer !== null) clearTimeout(frames.timer);
    frames.timer = null;
    frames.video.srcObject = null;
  }

  private async finishFrames(dir: string, duration: number, offsetMs: number): Promise<CameraRecording | null> {
    const frames = this.frames!;
    this.frames = null;
    this.stopFrames(frames);
    await frames.inFlight;
    if (frames.sent === 0) return null;
    try {
      if (frames.failed) throw frames.failed;
      const path = await finishCameraFrames(dir, duration);
      return { path, offsetMs, durationMs: Math.round(duration) };
    } catch (err) {
      console.error(SAVE_FAILED, err);
      void discardCameraFrames().catch(() => undefined);
      return null;
    }
  }
}

function stopTracks(stream: MediaStream): void {
  for (const track of stream.getTracks()) track.stop();
}
