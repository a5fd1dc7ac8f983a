// The editor screen's small rules: the inspector's width and its storage, the
// file name a new project is offered under, and the tab keys.

export const SIDE_MIN = 300;
export const SIDE_MAX = 600;
export const SIDE_DEFAULT = 360;
export const SIDE_STEP = 16;
export const SIDE_STEP_ALT = 48;
export const SIDE_WIDTH_KEY = "velquin.editor.sideWidth";
/** A change is followed by the recovery copy this long after the last one. */
export const RECOVERY_DELAY_MS = 1500;
export const PEAK_BUCKETS = 1000;

export const clampSideWidth = (w: number): number => Math.min(SIDE_MAX, Math.max(SIDE_MIN, Math.round(w)));

/** The remembered width; unreadable storage or a value that is not a number gives the default. */
export function readSideWidth(storage: () => Storage = () => localStorage): number {
  try {
    const raw = storage().getItem(SIDE_WIDTH_KEY);
    const n = raw === null ? NaN : parseInt(raw, 10);
    return Number.isFinite(n) ? clampSideWidth(n) : SIDE_DEFAULT;
  } catch {
    return SIDE_DEFAULT;
  }
}

export function storeSideWidth(w: number, storage: () => Storage = () => localStorage): void {
  try {
    storage().setItem(SIDE_WIDTH_KEY, String(w));
  } catch {
    // The width is only a comfort; the editor works without storage.
  }
}

/** The width after an arrow key on the resize handle, or null for keys the handle leaves alone. */
export function sideWidthAfterKey(width: number, key: string, alt: boolean): number | null {
  const step = alt ? SIDE_STEP_ALT : SIDE_STEP;
  if (key === "ArrowLeft") return clampSideWidth(width + step);
  if (key === "ArrowRight") return clampSideWidth(width - step);
  return null;
}

/** The file name a project without a file is first saved under. */
export const defaultProjectFileName = (name: string): string => `${name.replace(/[/\\:]/g, "-")}.screenproj`;

export type TabId = "scene" | "motion" | "audio" | "overlays";
export const TAB_IDS: readonly TabId[] = ["scene", "motion", "audio", "overlays"];

/** The tab a key on a focused tab moves to, or null for keys the tabs leave alone. */
export function tabAfterKey(current: TabId, key: string): TabId | null {
  const i = TAB_IDS.indexOf(current);
  const n = TAB_IDS.length;
  switch (key) {
    case "ArrowRight":
    case "ArrowDown":
      return TAB_IDS[(i + 1) % n];
    case "ArrowLeft":
    case "ArrowUp":
      return TAB_IDS[(i - 1 + n) % n];
    case "Home":
      return TAB_IDS[0];
    case "End":
      return TAB_IDS[n - 1];
    default:
      return null;
  }
}
