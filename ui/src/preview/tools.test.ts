import { describe, expect, it } from "vitest";
import type { Project, ZoomSegment } from "../api/records";
import { newProject } from "../motion/project";
import { buildTimeMap } from "../motion/timeMap";
import { zoomWindowAt } from "../motion/zoom";
import { zoomWindowsAt } from "./drawFrame";
import { aimZoomSegment, newAnnotation, sourcePointAt } from "./tools";

const recording = {
  videoPath: "/r/recording.mp4",
  cursorDataPath: "",
  width: 1920,
  height: 1080,
  fps: 30,
  durationMs: 10000,
  hasAudio: false,
  cursorReliable: false,
  cursorCaptured: false,
};

const zoom = (over: Partial<ZoomSegment> = {}): ZoomSegment => ({
  id: "z",
  startMs: 1000,
  endMs: 3000,
  zoom: 2,
  cx: 0.25,
  cy: 0.25,
  transitionMs: 300,
  mode: "fixed",
  keyframes: [],
  visualStyle: "standard",
  cinematic: null,
  ...over,
});

function project(over: Partial<Project> = {}, style: Partial<Project["style"]> = {}): Project {
  const p = newProject(recording);
  return { ...p, ...over, style: { ...p.style, frame: "none", ...style } };
}

describe("aim point", () => {
  // A 1280 × 720 canvas of a 16:9 recording with 6 % padding: the content is
  // 1126.4 × 633.6 from (76.8, 43.2).
  const W = 1280;
  const H = 720;
  it.each([
    ["the content's centre, no zoom", 0, 640, 360, [0.5, 0.5]],
    ["the content's top-left corner", 0, 76.8, 43.2, [0, 0]],
    ["a quarter in, no zoom", 0, 76.8 + 1126.4 / 4, 43.2 + 633.6 / 4, [0.25, 0.25]],
    ["the centre inside a 2× zoom on (0.25, 0.25)", 2000, 640, 360, [0.25, 0.25]],
    ["the right edge inside that zoom", 2000, 76.8 + 1126.4, 360, [0.5, 0.25]],
  ] as const)("%s", (_, t, x, y, expected) => {
    const p = sourcePointAt(project({ zoomSegments: [zoom()] }), null, null, t, x, y, W, H);
    expect(p).not.toBeNull();
    expect(p![0]).toBeCloseTo(expected[0], 6);
    expect(p![1]).toBeCloseTo(expected[1], 6);
  });

  it.each([
    ["the background left of the card", 30, 360],
    ["the background below the card", 640, 710],
  ] as const)("is none on %s", (_, x, y) => {
    expect(sourcePointAt(project(), null, null, 0, x, y, W, H)).toBeNull();
  });

  it("is none on the chrome bar, which is part of the card but not of the content", () => {
    // With the macOS bar the content starts 4.5 % of its height below the card's top.
    const p = project({}, { frame: "macos" });
    expect(sourcePointAt(p, null, null, 0, 640, 50, W, H)).toBeNull();
    expect(sourcePointAt(p, null, null, 0, 640, 360, W, H)).not.toBeNull();
  });

  it("undoes the camera operator's motion at the output time of the playhead", () => {
    const p = project({ cameraOperator: { preset: "action", intensity: 100 }, cuts: [{ id: "c", startMs: 0, endMs: 2000 }] });
    const map = buildTimeMap(0, 10000, p.cuts, []);
    const at = (timemap: ReturnType<typeof buildTimeMap> | null) => sourcePointAt(p, null, timemap, 5000, 640, 360, W, H);
    // The motion differs between output 3 s (after the cut) and 5 s (without the map).
    expect(at(map)).not.toEqual(at(null));
  });
});

describe("aiming a zoom segment", () => {
  it.each([
    ["a plain click sets the target", zoom(), 2000, false, { cx: 0.7, cy: 0.6, keyframes: [] }],
    ["Shift adds the first keyframe", zoom(), 2000.4, true, { cx: 0.25, cy: 0.25, keyframes: [{ tMs: 2000, cx: 0.7, cy: 0.6 }] }],
    [
      "with keyframes a click adds one in time order",
      zoom({ keyframes: [{ tMs: 1500, cx: 0.1, cy: 0.1 }, { tMs: 2500, cx: 0.9, cy: 0.9 }] }),
      2000,
      false,
      { cx: 0.25, cy: 0.25, keyframes: [{ tMs: 1500, cx: 0.1, cy: 0.1 }, { tMs: 2000, cx: 0.7, cy: 0.6 }, { tMs: 2500, cx: 0.9, cy: 0.9 }] },
    ],
    [
      "a keyframe within 120 ms is replaced",
      zoom({ keyframes: [{ tMs: 1900, cx: 0.1, cy: 0.1 }, { tMs: 2120, cx: 0.2, cy: 0.2 }, { tMs: 2121, cx: 0.3, cy: 0.3 }] }),
      2000,
      false,
      { cx: 0.25, cy: 0.25, keyframes: [{ tMs: 2000, cx: 0.7, cy: 0.6 }, { tMs: 2121, cx: 0.3, cy: 0.3 }] },
    ],
    ["at the start the target is set even with Shift", zoom(), 1000, true, { cx: 0.7, cy: 0.6, keyframes: [] }],
    [
      "at the end the target is set even with keyframes",
      zoom({ keyframes: [{ tMs: 1500, cx: 0.1, cy: 0.1 }] }),
      3000,
      false,
      { cx: 0.7, cy: 0.6, keyframes: [{ tMs: 1500, cx: 0.1, cy: 0.1 }] },
    ],
  ] as const)("%s", (_, seg, t, shift, expected) => {
    const out = aimZoomSegment(seg, t, 0.7, 0.6, shift);
    expect({ cx: out.cx, cy: out.cy, keyframes: out.keyframes }).toEqual(expected);
    expect(seg.cx).toBe(0.25);
  });
});

describe("placing an annotation", () => {
  it.each([
    ["text", "text", 1000.6, { startMs: 1001, endMs: 4001, text: "Your text", size: 4.5 }],
    ["a shape", "arrow", 2000, { startMs: 2000, endMs: 5000, text: "", size: 0.5 }],
    ["less than 3 s before the end", "rect", 8500, { startMs: 8500, endMs: 10000, text: "", size: 0.5 }],
  ] as const)("%s", (_, kind, playhead, expected) => {
    const a = newAnnotation(kind, playhead, 10000, 0.2, 0.3, "id-1");
    expect(a).toEqual({ id: "id-1", kind, x: 0.2, y: 0.3, w: 0, h: 0, color: "#f9e2af", ...expected });
  });
});

describe("motion-blur windows", () => {
  const blur = (segments: ZoomSegment[]) => project({ zoomSegments: segments }, { motionBlur: true });
  const windowsAt = (p: Project, z: number) => zoomWindowsAt(p, null, null, z, zoomWindowAt(p.zoomSegments, z, null, 1), 1);
  it.each([
    ["zoom at rest: one window", [zoom()], 2000, 1],
    ["no zoom at all: one window", [], 2000, 1],
    ["zooming in on the centre: three windows", [zoom({ cx: 0.5, cy: 0.5 })], 1150, 3],
    ["zooming in on a corner moves only the size: one window", [zoom({ cx: 0, cy: 0 })], 1150, 1],
  ] as const)("%s", (_, segments, z, count) => {
    expect(windowsAt(blur([...segments]), z)).toHaveLength(count);
  });

  it("draws one window without motion blur, however the zoom moves", () => {
    const p = project({ zoomSegments: [zoom()] });
    expect(zoomWindowsAt(p, null, null, 1150, { x: 0, y: 0, w: 1, h: 1 }, 1)).toHaveLength(1);
  });
});
