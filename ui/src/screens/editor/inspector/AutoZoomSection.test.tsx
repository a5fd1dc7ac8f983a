import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import type { CursorRecording, ZoomSegment } from "../../../api/records";
import { newProject } from "../../../motion/project";
import { appStore } from "../../../stores/appStore";
import { editorStore } from "../../../stores/editorStore";
import { AutoZoomSection, COVERED_MESSAGE, NO_ROOM_MESSAGE } from "./AutoZoomSection";
import { testRootPerCase } from "../../../testing/reactRoot";

const recording = (durationMs: number, cursorReliable = true) => ({
  videoPath: "/r/recording.mp4",
  cursorDataPath: "/r/cursor.json",
  width: 1920,
  height: 1080,
  fps: 30,
  durationMs,
  hasAudio: false,
  cursorReliable,
  cursorCaptured: true,
});
const data = (over: Partial<CursorRecording> = {}): CursorRecording => ({ samples: [], clicks: [], keys: [], scrolls: [], windows: [], ...over });
const click = (tMs: number) => ({ tMs, x: 0.3, y: 0.4, button: "left" as const, isDrag: false, endTMs: null, endX: null, endY: null });
const zoomSeg = (startMs: number, endMs: number): ZoomSegment => ({
  id: `m${startMs}`, startMs, endMs, zoom: 2, cx: 0.5, cy: 0.5, transitionMs: 650, mode: "fixed", keyframes: [], visualStyle: "standard", cinematic: null,
});


function open(durationMs: number, cursorData: CursorRecording | null, segments: ZoomSegment[] = [], reliable = true) {
  const project = { ...newProject(recording(durationMs, reliable)), zoomSegments: segments };
  act(() => {
    appStore.getState().openEditor(project, { cursorData });
    editorStore.getState().reset();
  });
  act(() => dom.root.render(<AutoZoomSection />));
}
const button = (text: string) => [...dom.host.querySelectorAll("button")].find((b) => b.textContent === text)!;
const press = (text: string) => act(() => button(text).click());
const hints = () => [...dom.host.querySelectorAll(".hint")].map((h) => h.textContent);
const segments = () => appStore.getState().project!.zoomSegments;

afterEach(() => {
  act(() => appStore.getState().closeEditor());
});

// After the file's own hooks, so that its root is unmounted before they clean up.
const dom = testRootPerCase();

describe("AutoZoomSection", () => {
  it("replaces every zoom, manual ones included, in one undo step", () => {
    open(20000, data({ clicks: [click(5000)], samples: [{ tMs: 0, x: 0.3, y: 0.4 }] }), [zoomSeg(10000, 12000)]);
    expect(dom.host.querySelector(".inspector-section-title")!.textContent).toBe("Auto-zoom");
    expect(dom.host.querySelector("label.field")!.textContent).toBe("Zoom level — ×1.9");
    press("Generate from activity");
    expect(segments().map((s) => [s.startMs, s.endMs, s.zoom, s.mode])).toEqual([[4000, 6550, 1.9, "follow"]]);
    act(() => appStore.getState().undo());
    expect(segments().map((s) => s.id)).toEqual(["m10000"]);
  });

  it.each([
    ["reliable with activity", true, data({ clicks: [click(1000)] }), false, "Clusters clicks, typing and scrolling into zooms; follows the action with pans and zooms out when activity spreads."],
    ["reliable without activity", true, data(), true, "No activity was recorded — add zooms manually."],
    ["reliable without cursor data", true, null, true, "No activity was recorded — add zooms manually."],
    ["unreliable", false, data({ clicks: [click(1000)] }), true, "Cursor tracking wasn't available for this recording — add zooms manually."],
  ] as const)("%s", (_, reliable, cursorData, disabled, hint) => {
    open(20000, cursorData, [], reliable);
    expect(button("Generate from activity").disabled).toBe(disabled);
    expect(hints()).toEqual([hint]);
  });

  it.each([
    ["keys and scrolls", data({ keys: [{ tMs: 1, key: "a", shift: false, ctrl: false, alt: false, meta: false }], scrolls: [{ tMs: 1, x: 0, y: 0, dx: 0, dy: 1 }] }), ["Zoom on typing", "Zoom on scrolling"]],
    ["clicks only", data({ clicks: [click(1000)] }), []],
  ])("switches shown with %s", (_, cursorData, labels) => {
    open(20000, cursorData);
    expect([...dom.host.querySelectorAll("label.toggle-row")].map((l) => l.textContent)).toEqual(labels);
  });

  it.each([
    ["playhead at 100 ms", 20000, 100, [], [0, 2500], null],
    ["playhead 100 ms before the end", 60000, 59900, [], [57500, 60000], null],
    ["a 400 ms recording", 400, 100, [], null, NO_ROOM_MESSAGE],
    ["a segment overlapping the span but not the playhead", 20000, 100, [zoomSeg(2400, 4000)], null, COVERED_MESSAGE],
  ] as const)("add at playhead: %s", (_, duration, playhead, existing, span, message) => {
    open(duration, data(), [...existing]);
    act(() => editorStore.getState().setPlayhead(playhead));
    press("Add at playhead");
    if (span === null) {
      expect(segments()).toEqual(existing);
      expect(hints()[0]).toBe(message);
      return;
    }
    const added = segments().find((s) => !s.id.startsWith("m"))!;
    expect([added.startMs, added.endMs, added.zoom, added.transitionMs, added.mode]).toEqual([...span, 1.9, 650, "fixed"]);
    expect(editorStore.getState()).toMatchObject({ selectedKind: "zoom", selectedId: added.id });
  });

  it("adds in start order, counts the segments and clears them with the selection", () => {
    open(20000, data(), [zoomSeg(8000, 9000)]);
    act(() => editorStore.getState().setPlayhead(1000));
    press("Add at playhead");
    expect(segments().map((s) => s.startMs)).toEqual([750, 8000]);
    expect(hints()).toContain("2 zoom segments");
    press("Clear all");
    expect(segments()).toEqual([]);
    expect(editorStore.getState()).toMatchObject({ selectedKind: null, selectedId: null });
    expect(button("Clear all")).toBeUndefined();
  });

  it("the slider value survives closing and reopening the section", () => {
    open(20000, data());
    const slider = dom.host.querySelector<HTMLInputElement>("input[type=range]")!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(slider, "2.4");
      slider.dispatchEvent(new Event("input", { bubbles: true }));
    });
    const head = dom.host.querySelector<HTMLButtonElement>(".inspector-section-head")!;
    act(() => head.click());
    expect(head.getAttribute("aria-expanded")).toBe("false");
    act(() => head.click());
    expect(dom.host.querySelector("label.field")!.textContent).toBe("Zoom level — ×2.4");
  });
});
