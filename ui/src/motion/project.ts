// The page's two ways to a complete `Project`: `newProject` for a recording
// that just stopped, and `migrateProject` for a project the backend loaded (a
// file or the recovery copy), which lays the same defaults under it. After
// either, every key of `Project` is present.
import type { AspectPreset, ExportFormat, Project, RecordingMeta } from "../api/records";

export interface ProjectDefaults {
  aspect?: AspectPreset;
  format?: ExportFormat;
}

export const PROJECT_VERSION = 2;
export const MAX_EXPORT_FPS = 60;

export function newProject(recording: RecordingMeta, defaults: ProjectDefaults = {}): Project {
  return {
    version: PROJECT_VERSION,
    name: `Recording ${new Date().toLocaleString()}`,
    recording,
    trimStartMs: 0,
    trimEndMs: recording.durationMs,
    zoomSegments: [],
    style: {
      background: { kind: "gradient", from: "#1e1e2e", to: "#89b4fa", angleDeg: 135 },
      paddingPct: 6,
      cornerRadiusPct: 2.5,
      shadow: 35,
      frame: "none",
      aspect: defaults.aspect ?? "auto",
      backgroundBlur: 0,
      motionBlur: false,
      autoReframe: false,
    },
    export: {
      resolution: "1080p",
      fps: Math.min(recording.fps, MAX_EXPORT_FPS),
      format: defaults.format ?? "mp4",
      quality: "medium",
      bitrateKbps: null,
      encoder: "auto",
      speed: "balanced",
    },
    cuts: [],
    speedSegments: [],
    cursor: {
      // The drawn cursor stands in for a system cursor missing from the video,
      // and only when the track can be trusted.
      enabled: recording.cursorCaptured === false && recording.cursorReliable === true,
      size: 1,
      smoothing: 0.5,
      clickHighlights: recording.cursorReliable,
      clickScale: true,
      hideIdle: false,
      clickSound: false,
      theme: "arrow",
    },
    audio: { micVolume: 1, micMuted: false, noiseReduction: false, music: null },
    annotations: [],
    captions: [],
    captionMode: "classic",
    blurRegions: [],
    camera: null,
    cameraOverlay: { enabled: true, corner: "bottomRight", sizePct: 22, shape: "circle", mirror: true },
    showKeystrokes: false,
    film: { preset: "classic", intensity: 0 },
    cameraOperator: { preset: null, intensity: 0 },
  };
}

type Loose = Record<string, unknown>;

const isObject = (v: unknown): v is Loose => typeof v === "object" && v !== null && !Array.isArray(v);
const listOf = (v: unknown): Loose[] => (Array.isArray(v) ? (v as Loose[]) : []);
const orDefault = <T>(v: unknown, d: T): T => (v === undefined || v === null ? d : (v as T));

/** The ramps of a speed segment scaled to fit it (whole ms, halves up). */
function fitSpeedRamps(seg: Loose): Loose {
  const start = Number(seg.startMs ?? 0);
  const end = Number(seg.endMs ?? 0);
  const length = Math.max(end - start, 0);
  let rin = Math.max(Number(seg.rampInMs ?? 0) || 0, 0);
  let rout = Math.max(Number(seg.rampOutMs ?? 0) || 0, 0);
  const sum = rin + rout;
  if (sum > length && sum > 0) {
    rin = Math.round((rin * length) / sum);
    rout = Math.round((rout * length) / sum);
  }
  return { ...seg, rampInMs: rin, rampOutMs: rout };
}

/** A project from the backend, completed with the defaults and normalised. */
export function migrateProject(loaded: Project | Loose): Project {
  const p = loaded as Loose;
  const recording = { ...(p.recording as Loose) };
  if (recording.cursorCaptured === undefined || recording.cursorCaptured === null) recording.cursorCaptured = true;
  const fresh = newProject(p.recording as RecordingMeta);
  const d: Loose = { ...fresh };
  // The 21 known keys in their order first, then whatever else the file held.
  const out: Loose = { ...d };
  for (const [key, value] of Object.entries(p)) if (value !== undefined) out[key] = value;
  out.version = PROJECT_VERSION;
  out.recording = recording;
  for (const key of ["style", "export", "cursor", "audio", "cameraOverlay", "film", "cameraOperator"]) {
    out[key] = isObject(p[key]) ? { ...(d[key] as Loose), ...(p[key] as Loose) } : d[key];
  }
  out.zoomSegments = listOf(p.zoomSegments).map((s) => ({
    ...s,
    mode: orDefault(s.mode, "fixed"),
    keyframes: orDefault(s.keyframes, []),
  }));
  out.speedSegments = listOf(p.speedSegments).map(fitSpeedRamps);
  out.captions = listOf(p.captions).map((c) => ({ ...c, words: orDefault(c.words, []) }));
  for (const key of ["cuts", "annotations", "blurRegions"]) out[key] = listOf(p[key]);
  out.captionMode = orDefault(p.captionMode, "classic");
  out.camera = orDefault(p.camera, null);
  out.showKeystrokes = orDefault(p.showKeystrokes, false);
  // Onto the fresh project, whose 21 keys come first in the same order.
  return Object.assign(fresh, out);
}
