import { describe, expect, it } from "vitest";
import { detectPlatform, hotkeyLabel, redoShortcutLabel, undoShortcutLabel, type Platform } from "./platform";

describe("detectPlatform", () => {
  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.0 Safari/605.1.15", "linux"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", "macos"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36", "windows"],
    ["something WINDOWS-ish on a mac", "windows"],
    ["", "linux"],
  ])("%s → %s", (ua, expected) => {
    expect(detectPlatform(ua)).toBe(expected);
  });
});

describe("shortcut labels", () => {
  it.each<[Platform, string, string, string]>([
    ["macos", "⌘⇧R", "⌘Z", "⇧⌘Z"],
    ["linux", "Ctrl+Shift+R", "Ctrl+Z", "Ctrl+Shift+Z"],
    ["windows", "Ctrl+Shift+R", "Ctrl+Z", "Ctrl+Shift+Z"],
  ])("%s", (p, hotkey, undo, redo) => {
    expect(hotkeyLabel("R", p)).toBe(hotkey);
    expect(undoShortcutLabel(p)).toBe(undo);
    expect(redoShortcutLabel(p)).toBe(redo);
  });
});
