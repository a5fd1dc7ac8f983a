import { describe, expect, it } from "vitest";
import { clampSideWidth, defaultProjectFileName, readSideWidth, sideWidthAfterKey, tabAfterKey, type TabId } from "./editorRules";

const storageWith =
  (value: string | null) =>
  (): Storage => ({ getItem: () => value, setItem: () => {}, removeItem: () => {}, clear: () => {}, key: () => null, length: 0 });

describe("inspector width", () => {
  it.each([
    [250, 300],
    [700, 600],
    [420.6, 421],
    [300, 300],
    [600, 600],
  ])("clamps %s to %s", (w, expected) => expect(clampSideWidth(w)).toBe(expected));

  it.each([
    ["250", 300],
    ["700", 600],
    ["412px", 412],
    ["wide", 360],
    [null, 360],
  ])("a stored %j opens at %s", (stored, expected) => expect(readSideWidth(storageWith(stored))).toBe(expected));

  it("unreadable storage opens at the default", () => {
    expect(
      readSideWidth(() => {
        throw new Error("storage unavailable");
      }),
    ).toBe(360);
  });

  it.each([
    [360, "ArrowLeft", false, 376],
    [360, "ArrowRight", false, 344],
    [360, "ArrowLeft", true, 408],
    [590, "ArrowLeft", false, 600],
    [310, "ArrowRight", true, 300],
    [360, "ArrowUp", false, null],
  ])("width %s with %s (Alt %s) becomes %s", (w, key, alt, expected) => expect(sideWidthAfterKey(w, key, alt)).toBe(expected));
});

describe("the file name a new project is offered under", () => {
  it.each([
    ["a/b:c", "a-b-c.screenproj"],
    ["back\\slash", "back-slash.screenproj"],
    ["Demo 1", "Demo 1.screenproj"],
  ])("%j becomes %j", (name, expected) => expect(defaultProjectFileName(name)).toBe(expected));
});

describe("tab keys", () => {
  it.each<[TabId, string, TabId | null]>([
    ["scene", "ArrowRight", "motion"],
    ["overlays", "ArrowRight", "scene"],
    ["overlays", "ArrowDown", "scene"],
    ["scene", "ArrowLeft", "overlays"],
    ["motion", "ArrowUp", "scene"],
    ["audio", "Home", "scene"],
    ["scene", "End", "overlays"],
    ["scene", "Enter", null],
  ])("from %s, %s goes to %s", (from, key, to) => expect(tabAfterKey(from, key)).toBe(to));
});
