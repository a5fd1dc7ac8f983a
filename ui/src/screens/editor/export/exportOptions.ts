// The export dialog's rules, free of React: the option lists, the social
// presets, which controls apply to which format, the proposed file name and
// how a progress event reads.
import type {
  AspectPreset,
  ExportEncoder,
  ExportFormat,
  ExportProgress,
  ExportQuality,
  ExportSettings,
  ExportSpeed,
  Project,
  ResolutionPreset,
} from "../../../api/records";
import { outputSize } from "../../../preview/playback";

export type Choice<T> = readonly [T, string];

export const FORMAT_CHOICES: readonly Choice<ExportFormat>[] = [
  ["mp4", "MP4 (H.264)"],
  ["webm", "WebM (VP9)"],
  ["gif", "GIF"],
];
export const RESOLUTION_CHOICES: readonly Choice<ResolutionPreset>[] = [
  ["720p", "720p"],
  ["1080p", "1080p"],
  ["4k", "4K"],
  ["source", "Source size"],
];
export const FPS_CHOICES: readonly Choice<number>[] = [
  [15, "15 fps"],
  [24, "24 fps"],
  [30, "30 fps"],
  [60, "60 fps"],
];
export const QUALITY_CHOICES: readonly Choice<ExportQuality>[] = [
  ["high", "High"],
  ["medium", "Medium"],
  ["low", "Low (smaller file)"],
];
/** "auto" stands for no fixed bitrate: the quality decides. */
export const BITRATE_AUTO = "auto";
export const BITRATE_CHOICES: readonly Choice<number | typeof BITRATE_AUTO>[] = [
  [BITRATE_AUTO, "Auto (quality-based)"],
  [4000, "4 Mbps"],
  [8000, "8 Mbps"],
  [16000, "16 Mbps"],
  [30000, "30 Mbps"],
];
export const ENCODER_CHOICES: readonly Choice<ExportEncoder>[] = [
  ["auto", "Auto (hardware if available)"],
  ["hardware", "Hardware"],
  ["software", "Software (libx264)"],
];
export const SPEED_CHOICES: readonly Choice<ExportSpeed>[] = [
  ["quality", "Best quality (slow)"],
  ["balanced", "Balanced"],
  ["fast", "Fast draft"],
];

/** The bitrate select's value for a stored bitrate, and back. */
export const bitrateValue = (kbps: number | null): string => (kbps === null ? BITRATE_AUTO : String(kbps));
export function parseBitrate(value: string): number | null {
  if (value === BITRATE_AUTO) return null;
  const kbps = Number(value);
  return Number.isFinite(kbps) && kbps > 0 ? kbps : null;
}

export interface SocialPreset {
  label: string;
  resolution: ResolutionPreset;
  aspect: AspectPreset;
  fps: number;
  format: ExportFormat;
}

export const SOCIAL_PRESETS: readonly SocialPreset[] = [
  { label: "YouTube", resolution: "1080p", aspect: "16:9", fps: 30, format: "mp4" },
  { label: "Shorts / Reels", resolution: "1080p", aspect: "9:16", fps: 30, format: "mp4" },
  { label: "Square", resolution: "1080p", aspect: "1:1", fps: 30, format: "mp4" },
  { label: "GIF", resolution: "720p", aspect: "auto", fps: 15, format: "gif" },
];

/** The little frame drawn in a preset tile, [width, height] in CSS pixels. */
export const PRESET_FRAME_SIZES: Readonly<Record<AspectPreset, readonly [number, number]>> = {
  auto: [34, 22],
  "16:9": [34, 19],
  "9:16": [15, 27],
  "1:1": [24, 24],
  "4:3": [30, 22],
};

export const FORMAT_FILTER_NAMES: Readonly<Record<ExportFormat, string>> = {
  mp4: "MP4 video",
  webm: "WebM video",
  gif: "GIF animation",
};

/**
 * The project with a preset applied. Every preset turns automatic reframing
 * on, except one that keeps the recording's own aspect, which leaves it as
 * it was; a fixed bitrate is dropped so the quality decides again.
 */
export function applyPreset(project: Project, preset: SocialPreset): Project {
  return {
    ...project,
    style: {
      ...project.style,
      aspect: preset.aspect,
      autoReframe: preset.aspect === "auto" ? project.style.autoReframe : true,
    },
    export: {
      ...project.export,
      resolution: preset.resolution,
      fps: preset.fps,
      format: preset.format,
      bitrateKbps: null,
    },
  };
}

export function presetActive(project: Project, preset: SocialPreset): boolean {
  return (
    project.style.aspect === preset.aspect &&
    project.export.resolution === preset.resolution &&
    project.export.fps === preset.fps &&
    project.export.format === preset.format
  );
}

/** "MP4 · 1080p": the hint under a preset tile. */
export const presetHint = (preset: SocialPreset) => `${preset.format.toUpperCase()} · ${preset.resolution}`;

export interface ControlStates {
  qualityDisabled: boolean;
  bitrateDisabled: boolean;
  /** The encoder and its speed only exist for H.264. */
  encoderShown: boolean;
  speedDisabled: boolean;
}

/** A GIF's palette sets its quality; a fixed bitrate overrides the quality. */
export function controlStates(settings: ExportSettings): ControlStates {
  const gif = settings.format === "gif";
  return {
    qualityDisabled: gif || settings.bitrateKbps !== null,
    bitrateDisabled: gif,
    encoderShown: settings.format === "mp4",
    speedDisabled: settings.encoder === "hardware",
  };
}

/** The save dialog's proposal: the project name made safe for a file name, with the format's extension. */
export function defaultFileName(projectName: string, format: string): string {
  return `${projectName.replace(/[/\\:]/g, "-")}.${format}`;
}

export function saveDialogOptions(project: Project) {
  const format = project.export.format;
  return {
    defaultPath: defaultFileName(project.name, format),
    filters: [{ name: FORMAT_FILTER_NAMES[format] ?? `${String(format).toUpperCase()} file`, extensions: [format] }],
  };
}

/** "Output: 1080×1920 · 9:16 canvas", and what a GIF leaves out. */
export function outputHint(project: Project): string {
  const [w, h] = outputSize(project);
  const aspect = project.style.aspect === "auto" ? "auto aspect" : `${project.style.aspect} canvas`;
  const gif = project.export.format === "gif" ? " · no audio, quality/bitrate set by GIF palette" : "";
  return `Output: ${w}×${h} · ${aspect}${gif}`;
}

export const exportButtonLabel = (format: string) => `Export ${format.toUpperCase()}…`;

// ---------------------------------------------------------------- progress

export type DialogBody = "form" | "busy" | "done";

const BUSY_PHASES: ReadonlySet<string> = new Set(["preparing", "rendering", "finalizing"]);

export const isBusy = (progress: ExportProgress | null) => progress !== null && BUSY_PHASES.has(progress.phase);

export function dialogBody(progress: ExportProgress | null): DialogBody {
  if (progress?.phase === "done") return "done";
  return isBusy(progress) ? "busy" : "form";
}

/** Whole percent of the frames rendered, within 0..100; 0 while the total is unknown. */
export function percentDone(progress: ExportProgress | null): number {
  if (!progress || !(progress.totalFrames > 0)) return 0;
  const pct = Math.round((progress.frame / progress.totalFrames) * 100);
  return Number.isFinite(pct) ? Math.min(100, Math.max(0, pct)) : 0;
}

/** The line beside the bar: the frame count while rendering, else the phase itself. */
export function progressText(progress: ExportProgress): string {
  return progress.phase === "rendering" ? `Rendering frame ${progress.frame} / ${progress.totalFrames}` : progress.phase;
}

/** The text of a failed export, with a fallback when the backend gave none. */
export function progressError(progress: ExportProgress | null): string | null {
  if (progress?.phase !== "error") return null;
  return progress.message ? progress.message : "Export failed";
}

export const COPIED_MESSAGE = "Copied — paste the file anywhere.";
