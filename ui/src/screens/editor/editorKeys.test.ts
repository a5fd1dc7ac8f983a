import { describe, expect, it } from "vitest";
import { pickKeyRule, type KeyPress } from "../../app/keys";
import { EDITOR_KEYS, MENU_KEYS } from "./editorKeys";

const key = (k: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key: k,
  code: k === " " ? "Space" : k.length === 1 ? `Key${k.toUpperCase()}` : k,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});
const ctrl = (k: string, shift = false) => key(shift ? k.toUpperCase() : k, { ctrlKey: true, shiftKey: shift });

describe("which action an editor key runs", () => {
  // [key, a text field focused, the context menu open, the action (null: the key is left alone), its default suppressed, final]
  it.each([
    // An open menu takes Escape first, even from a text field, and nothing else sees it.
    [key("Escape"), false, true, "closeMenu", true, true],
    [key("Escape"), true, true, "closeMenu", true, true],
    // Without a menu Escape clears the selection and tool, also in a text field.
    [key("Escape"), false, false, "deselectAndAim", false, false],
    [key("Escape"), true, false, "deselectAndAim", false, false],
    // The menu takes only Escape: the editor's keys go on working.
    [key(" "), false, true, "togglePlayback", true, false],
    [key("Delete"), false, true, "removeSelected", false, false],
    // A text field keeps its typing, its own text undo and its Delete.
    [key(" "), true, false, null, false, false],
    [key("Delete"), true, false, null, false, false],
    [key("Backspace"), true, false, null, false, false],
    [ctrl("z"), true, false, null, false, false],
    [ctrl("z", true), true, false, null, false, false],
    [ctrl("s"), true, false, null, false, false],
    // Otherwise the selection's keys and the editor's shortcuts.
    [key("Delete"), false, false, "removeSelected", false, false],
    [key("Backspace"), false, false, "removeSelected", false, false],
    [key(" "), false, false, "togglePlayback", true, false],
    [ctrl("z"), false, false, "undo", true, false],
    [ctrl("Z"), false, false, "undo", true, false],
    [ctrl("z", true), false, false, "redo", true, false],
    [key("z", { metaKey: true }), false, false, "undo", true, false],
    [key("Z", { metaKey: true, shiftKey: true }), false, false, "redo", true, false],
    [ctrl("s"), false, false, "save", true, false],
    [key("s", { metaKey: true }), false, false, "save", true, false],
    // Keys the editor does not know, and the letters without the modifier.
    [key("z"), false, false, null, false, false],
    [key("s"), false, false, null, false, false],
    [key("a"), false, false, null, false, false],
    [key("Enter"), false, false, null, false, false],
  ])("%j typing=%s menu=%s: %s", (press, typing, menuOpen, action, preventDefault, final) => {
    const rules = menuOpen ? [...EDITOR_KEYS, ...MENU_KEYS] : EDITOR_KEYS;
    const rule = pickKeyRule(rules, press, typing);
    expect([rule?.action ?? null, rule?.preventDefault ?? false, rule?.final ?? false]).toEqual([action, preventDefault, final]);
  });

  it("Space is the physical key, whatever character the layout gives it", () => {
    expect(pickKeyRule(EDITOR_KEYS, { ...key("Unidentified"), code: "Space" }, false)?.action).toBe("togglePlayback");
  });
});
