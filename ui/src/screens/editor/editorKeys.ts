// The editor's keys as rules of the page's key dispatcher (app/keys.ts):
// Escape clears the selection and the tool even in a text field; the other
// shortcuts stand aside while the user types (there Ctrl+Z is the field's own
// undo). An open context menu takes Escape before all of them.
import { withMod, type KeyPress, type KeyRule } from "../../app/keys";

export type EditorAction = "deselectAndAim" | "togglePlayback" | "removeSelected" | "undo" | "redo" | "save";

const isKey = (k: KeyPress, letter: string) => k.key.toLowerCase() === letter;

export const EDITOR_KEYS: readonly KeyRule<EditorAction>[] = [
  { action: "deselectAndAim", level: "selection", whileTyping: true, match: (k) => k.key === "Escape" },
  { action: "removeSelected", level: "selection", match: (k) => k.key === "Delete" || k.key === "Backspace" },
  // By the physical key, so that Space plays whatever the layout.
  { action: "togglePlayback", level: "global", preventDefault: true, match: (k) => k.code === "Space" },
  { action: "undo", level: "global", preventDefault: true, match: (k) => withMod(k) && isKey(k, "z") && !k.shiftKey },
  { action: "redo", level: "global", preventDefault: true, match: (k) => withMod(k) && isKey(k, "z") && k.shiftKey },
  { action: "save", level: "global", preventDefault: true, match: (k) => withMod(k) && isKey(k, "s") },
];

/** The timeline's context menu: Escape closes it and goes no further. */
export const MENU_KEYS: readonly KeyRule<"closeMenu">[] = [
  { action: "closeMenu", level: "overlay", preventDefault: true, final: true, match: (k) => k.key === "Escape" },
];
