// The rules behind the Scene tab's controls, kept apart from React so each
// can be checked on its own: the words after the two intensity sliders, what
// a click on a camera-operator or film preset writes, what a background kind
// button does, and which image replaces a removed one.
import type { BackgroundPreset, BackgroundStyle, CameraOperator, FilmEmulation, FilmPreset, OperatorPreset, Project } from "../../../api/records";

/** The word after the camera operator's intensity. */
export function operatorWord(v: number): string {
  if (v < 25) return "Subtle";
  if (v < 55) return "Balanced";
  if (v < 80) return "Strong";
  return "Full";
}

/** The word after the film look's intensity. */
export function filmWord(v: number): string {
  if (v < 25) return "Whisper";
  if (v < 55) return "Subtle";
  if (v < 80) return "Cinematic";
  return "Full stock";
}

/** The intensity a preset starts with when the stored one is zero (no motion at all). */
export const OPERATOR_START_INTENSITY = 50;

/**
 * A click on a camera-operator preset: the current one switches the motion
 * off and keeps the intensity; another one is chosen, at the stored
 * intensity when that moves at all, else at a middling one.
 */
export function clickOperatorPreset(op: CameraOperator, preset: OperatorPreset): CameraOperator {
  if (op.preset === preset) return { ...op, preset: null };
  return { preset, intensity: op.intensity > 0 ? op.intensity : OPERATOR_START_INTENSITY };
}

export interface FilmStock {
  key: FilmPreset;
  label: string;
  blurb: string;
  swatch: readonly [string, string];
}

export const filmStocks: readonly FilmStock[] = [
  { key: "classic", label: "Classic", blurb: "Balanced warm stock with a gentle S-curve and fine grain.", swatch: ["#f4d9a6", "#7a5a2e"] },
  { key: "cinema", label: "Cinema", blurb: "Modern look: cool teal shadows, warm highlights, clean grain.", swatch: ["#e6c48a", "#1f4a52"] },
  { key: "vintage", label: "Vintage", blurb: "Faded, low-contrast, yellow-green blacks and heavier grain.", swatch: ["#d8c98f", "#6b6a3e"] },
  { key: "technicolor", label: "Technicolor", blurb: "Saturated, punchy primaries with rich, dye-transfer reds.", swatch: ["#e8483a", "#1f6bd6"] },
  { key: "bleach", label: "Bleach Bypass", blurb: "Desaturated, harsh contrast with a metallic, silvery sheen.", swatch: ["#e9ecef", "#5b6067"] },
  { key: "noir", label: "Noir", blurb: "High-contrast black & white with deep blacks and coarse grain.", swatch: ["#f2f2f2", "#111417"] },
];

/** The stock a stored preset names; anything unknown reads as the first, "Classic". */
export function filmStockOf(preset: string): FilmStock {
  return filmStocks.find((s) => s.key === preset) ?? filmStocks[0];
}

/** A click on a film stock: black & white only reads at full strength, so it jumps there; the others keep the intensity. */
export function clickFilmPreset(film: FilmEmulation, preset: FilmPreset): FilmEmulation {
  return preset === "noir" ? { preset, intensity: 100 } : { ...film, preset };
}

export interface Gradient {
  from: string;
  to: string;
}

/** The gradient swatches; the first is also the gradient every fallback uses. */
export const gradientPresets: readonly Gradient[] = [
  { from: "#1e1e2e", to: "#89b4fa" },
  { from: "#2d1b4e", to: "#f38ba8" },
  { from: "#0f3443", to: "#34e89e" },
  { from: "#232526", to: "#414345" },
];

export const DEFAULT_GRADIENT: BackgroundStyle = { kind: "gradient", ...gradientPresets[0], angleDeg: 135 };
export const DEFAULT_SOLID: BackgroundStyle = { kind: "solid", color: "#1e1e2e" };
export const AMBIENT_INTENSITY = 65;
/** Ambient light needs room around the video to show: the padding it raises a smaller one to. */
export const AMBIENT_MIN_PADDING = 8;

export type BackgroundKind = BackgroundStyle["kind"];

/** The image "Image" picks: the first built-in wallpaper, else the first imported image. */
export function firstImage(builtIn: readonly BackgroundPreset[], custom: readonly BackgroundPreset[]): BackgroundPreset | null {
  return builtIn[0] ?? custom[0] ?? null;
}

/** What a background kind button does. */
export type KindAction =
  | { kind: "none" }
  | { kind: "import" }
  | { kind: "change"; change: (p: Project) => Project; editKey: string | null };

export function chooseBackgroundKind(project: Project, kind: BackgroundKind, image: BackgroundPreset | null): KindAction {
  if (project.style.background.kind === kind) return { kind: "none" };
  const withBackground = (background: BackgroundStyle) => (p: Project) => ({ ...p, style: { ...p.style, background } });
  switch (kind) {
    case "solid":
      return { kind: "change", change: withBackground(DEFAULT_SOLID), editKey: "bg" };
    case "gradient":
      return { kind: "change", change: withBackground(DEFAULT_GRADIENT), editKey: "bg" };
    case "image":
      return image ? { kind: "change", change: withBackground({ kind: "image", path: image.path }), editKey: "bg" } : { kind: "import" };
    case "ambient":
      // One step without a key: the background and the padding it needs undo together.
      return {
        kind: "change",
        change: (p) => ({
          ...p,
          style: {
            ...p.style,
            background: { kind: "ambient", intensity: AMBIENT_INTENSITY },
            paddingPct: Math.max(p.style.paddingPct, AMBIENT_MIN_PADDING),
          },
        }),
        editKey: null,
      };
  }
}

/** The background that takes the place of a removed image: a wallpaper, else another imported image, else the default gradient. */
export function replacementBackground(builtIn: readonly BackgroundPreset[], remainingCustom: readonly BackgroundPreset[]): BackgroundStyle {
  const image = firstImage(builtIn, remainingCustom);
  return image ? { kind: "image", path: image.path } : DEFAULT_GRADIENT;
}

/** The custom list after an import: the new image first, any older entry of the same path dropped. */
export function withImported(custom: readonly BackgroundPreset[], added: BackgroundPreset): BackgroundPreset[] {
  return [added, ...custom.filter((c) => c.path !== added.path)];
}
