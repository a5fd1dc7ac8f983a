// The three one-click option sets of the recorder and the output aspects the
// framing panel knows.
import type { ExportQuality } from "../../api/records";
import type { IconName } from "../../ui/icons";

/** Project settings a preset hands to the next recording's new project. */
export interface PresetDefaults {
  aspect?: string;
  format?: string;
}

export interface QuickPreset {
  label: string;
  icon: IconName;
  note: string;
  fps: number;
  microphone: boolean;
  quality: ExportQuality;
  camera: boolean;
  defaults: PresetDefaults;
}

export const QUICK_PRESETS: readonly QuickPreset[] = [
  { label: "Tutorial", icon: "cap", note: "30 fps · voice-over", fps: 30, microphone: true, quality: "medium", camera: false, defaults: {} },
  {
    label: "Social vertical",
    icon: "phone",
    note: "60 fps · 9:16 · camera",
    fps: 60,
    microphone: true,
    quality: "high",
    camera: true,
    defaults: { aspect: "9:16" },
  },
  { label: "Quick GIF", icon: "film", note: "24 fps · GIF export", fps: 24, microphone: false, quality: "medium", camera: false, defaults: { format: "gif" } },
];

export interface FramingAspect {
  label: string;
  ratio: number;
}

export const FRAMING_ASPECTS: Readonly<Record<string, FramingAspect>> = {
  "9:16": { label: "9:16 vertical", ratio: 9 / 16 },
  "1:1": { label: "1:1 square", ratio: 1 },
  "4:3": { label: "4:3 classic", ratio: 4 / 3 },
};

/** The framing panel's aspect, or null for an aspect it does not draw. */
export function framingAspect(aspect: string | null | undefined): FramingAspect | null {
  return aspect != null && Object.hasOwn(FRAMING_ASPECTS, aspect) ? FRAMING_ASPECTS[aspect] : null;
}

/** Width of the crop band as a percentage of a 16:9 screen. */
export function framingCropPercent(ratio: number): number {
  return (ratio / (16 / 9)) * 100;
}
