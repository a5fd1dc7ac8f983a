// Record types that the page exchanges with the backend.
//
// Written in one fixed shape so that a generator reading the backend's record
// declarations can reproduce this file: one `export type` per enumeration (its
// strings in declaration order), one `export interface` per record (its keys in
// wire order), `| null` for nullable keys, `?` only where the page may leave a
// key out. Unsigned and signed integers are `number`; the page rounds before
// it writes them.

// ---- enumerations ----
export type ZoomMode = "fixed" | "follow";
export type ZoomVisualStyle = "standard" | "cinematic";
export type CinematicDirection = "left" | "right";
export type FrameStyle = "none" | "macos" | "browser";
export type AspectPreset = "auto" | "16:9" | "9:16" | "1:1" | "4:3";
export type ResolutionPreset = "720p" | "1080p" | "4k" | "source";
export type ExportFormat = "mp4" | "webm" | "gif";
export type ExportQuality = "high" | "medium" | "low";
export type ExportEncoder = "auto" | "hardware" | "software";
export type ExportSpeed = "quality" | "balanced" | "fast";
export type CursorTheme = "arrow" | "arrowLight" | "dot" | "ring";
export type AnnotationKind = "text" | "rect" | "ellipse" | "arrow" | "line";
export type CaptionMode = "classic" | "karaoke";
export type CameraCorner = "topLeft" | "topRight" | "bottomLeft" | "bottomRight";
export type CameraShape = "circle" | "rounded";
export type ClickButton = "left" | "right" | "middle";
export type FilmPreset = "classic" | "vintage" | "noir" | "technicolor" | "cinema" | "bleach";
export type OperatorPreset = "cinematic" | "documentary" | "action" | "sports" | "vlog" | "horror" | "handheld";
export type CaptureTargetKind = "display" | "window";
export type RecordingStatus = "idle" | "recording" | "paused";
export type ExportPhase = "preparing" | "rendering" | "finalizing" | "done" | "error" | "cancelled";

// ---- the project document ----
export interface Project {
  version: number;
  name: string;
  recording: RecordingMeta;
  trimStartMs: number;
  trimEndMs: number;
  zoomSegments: ZoomSegment[];
  style: StyleSettings;
  export: ExportSettings;
  cuts: CutRange[];
  speedSegments: SpeedSegment[];
  cursor: CursorStyle;
  audio: AudioSettings;
  annotations: Annotation[];
  captions: Caption[];
  captionMode: CaptionMode;
  blurRegions: BlurRegion[];
  camera: CameraRecording | null;
  cameraOverlay: CameraOverlay;
  showKeystrokes: boolean;
  film: FilmEmulation;
  cameraOperator: CameraOperator;
}

export interface ZoomSegment {
  id: string;
  startMs: number;
  endMs: number;
  zoom: number;
  cx: number;
  cy: number;
  transitionMs: number;
  mode: ZoomMode;
  keyframes: ZoomKeyframe[];
  visualStyle?: ZoomVisualStyle;
  cinematic?: CinematicZoom | null;
}

export interface ZoomKeyframe {
  tMs: number;
  cx: number;
  cy: number;
}

export interface CinematicZoom {
  direction: CinematicDirection;
  intensity: number;
  blur: boolean;
}

export interface StyleSettings {
  background: BackgroundStyle;
  paddingPct: number;
  cornerRadiusPct: number;
  shadow: number;
  frame: FrameStyle;
  aspect: AspectPreset;
  backgroundBlur: number;
  motionBlur: boolean;
  autoReframe: boolean;
}

export type BackgroundStyle =
  | { kind: "solid"; color: string }
  | { kind: "gradient"; from: string; to: string; angleDeg: number }
  | { kind: "image"; path: string }
  | { kind: "ambient"; intensity: number };

export interface ExportSettings {
  resolution: ResolutionPreset;
  fps: number;
  format: ExportFormat;
  quality: ExportQuality;
  bitrateKbps: number | null;
  encoder: ExportEncoder;
  speed: ExportSpeed;
}

export interface CutRange {
  id: string;
  startMs: number;
  endMs: number;
}

export interface SpeedSegment {
  id: string;
  startMs: number;
  endMs: number;
  factor: number;
  rampInMs: number;
  rampOutMs: number;
}

export interface CursorStyle {
  enabled: boolean;
  size: number;
  smoothing: number;
  clickHighlights: boolean;
  clickScale: boolean;
  hideIdle: boolean;
  clickSound: boolean;
  theme: CursorTheme;
}

export interface AudioSettings {
  micVolume: number;
  micMuted: boolean;
  noiseReduction: boolean;
  music: MusicTrack | null;
}

export interface MusicTrack {
  path: string;
  volume: number;
  muted: boolean;
  offsetMs: number;
}

export interface Annotation {
  id: string;
  kind: AnnotationKind;
  startMs: number;
  endMs: number;
  x: number;
  y: number;
  w: number;
  h: number;
  text: string;
  color: string;
  size: number;
}

export interface Caption {
  id: string;
  startMs: number;
  endMs: number;
  text: string;
  words: CaptionWord[];
}

export interface CaptionWord {
  startMs: number;
  endMs: number;
  text: string;
}

export interface BlurRegion {
  id: string;
  startMs: number;
  endMs: number;
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface CameraRecording {
  path: string;
  offsetMs: number;
  durationMs: number;
}

export interface CameraOverlay {
  enabled: boolean;
  corner: CameraCorner;
  sizePct: number;
  shape: CameraShape;
  mirror: boolean;
}

export interface FilmEmulation {
  preset: FilmPreset;
  intensity: number;
}

export interface CameraOperator {
  preset: OperatorPreset | null;
  intensity: number;
}

// ---- the recording ----
export interface RecordingMeta {
  videoPath: string;
  cursorDataPath: string;
  width: number;
  height: number;
  fps: number;
  durationMs: number;
  hasAudio: boolean;
  cursorReliable: boolean;
  cursorCaptured: boolean;
}

export interface CursorRecording {
  samples: CursorSample[];
  clicks: ClickEvent[];
  keys: KeyEvent[];
  scrolls: ScrollEvent[];
  windows: WindowSample[];
}

export interface CursorSample {
  tMs: number;
  x: number;
  y: number;
}

export interface ClickEvent {
  tMs: number;
  x: number;
  y: number;
  button: ClickButton;
  isDrag: boolean;
  endTMs: number | null;
  endX: number | null;
  endY: number | null;
}

export interface KeyEvent {
  tMs: number;
  key: string;
  shift: boolean;
  ctrl: boolean;
  alt: boolean;
  meta: boolean;
}

export interface ScrollEvent {
  tMs: number;
  x: number;
  y: number;
  dx: number;
  dy: number;
}

export interface WindowSample {
  tMs: number;
  x: number;
  y: number;
  w: number;
  h: number;
}

// ---- command records ----
export interface ExportRequest {
  project: Project;
  outputPath: string;
}

export interface CaptureTarget {
  id: number;
  kind: CaptureTargetKind;
  title: string;
}

export interface StartRecordingOptions {
  targetId: number;
  targetKind: CaptureTargetKind;
  fps: number;
  captureMicrophone: boolean;
  captureSystemAudio: boolean;
  region: RegionRect | null;
  quality: ExportQuality;
  captureCursor: boolean;
}

export interface RegionRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface DisplayBounds {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface RecentProject {
  path: string;
  name: string;
  savedAtMs: number;
}

export interface RecordingAsset {
  dir: string;
  videoPath: string;
  sizeBytes: number;
  modifiedMs: number;
  durationMs: number | null;
}

export interface BackgroundPreset {
  id: string;
  name: string;
  path: string;
}

export interface AppSettings {
  defaultFps: number;
  defaultQuality: ExportQuality;
  countdownSecs: number;
  hotkeysEnabled: boolean;
  captureCursor: boolean;
  onboardingDone: boolean;
  diagnostics: boolean;
}

export interface FfmpegStatus {
  available: boolean;
  path: string | null;
  version: string | null;
}

export interface PermissionStatus {
  screenRecording: boolean;
  microphone: boolean;
}

export interface RecordingState {
  status: RecordingStatus;
  elapsedMs: number;
}

export interface MediaServerInfo {
  port: number;
  token: string;
}

// ---- events ----
export interface ExportProgress {
  phase: ExportPhase;
  frame: number;
  totalFrames: number;
  message: string | null;
}
