import { describe, expect, it } from "vitest";
import type { ZoomSegment } from "../../../api/records";
import { newProject } from "../../../motion/project";
import { formatDuration, keyframesWithPan, musicOffsetMax, shownCinematic, speedRampView, viewCentreAt } from "./popoutRules";

const kf = (tMs: number, cx = 0.1, cy = 0.2) => ({ tMs, cx, cy });
const seg = (keyframes = [kf(2000)]): ZoomSegment => ({
  id: "z", startMs: 1000, endMs: 5000, zoom: 2, cx: 0.5, cy: 0.5, transitionMs: 300, mode: "fixed", keyframes, visualStyle: "standard", cinematic: null,
});

describe("keyframesWithPan", () => {
  // [what, playhead, existing keyframe times, resulting keyframe times or null]
  it.each([
    ["playhead on the start does nothing", 1000, [2000], null],
    ["playhead on the end does nothing", 5000, [2000], null],
    ["playhead before the segment does nothing", 400, [2000], null],
    ["playhead past the segment does nothing", 7000, [2000], null],
    ["exactly 120 ms after replaces", 2120, [2000], [2120]],
    ["exactly 120 ms before replaces", 1880, [2000], [1880]],
    ["121 ms away is added beside it, sorted", 2121, [2000], [2000, 2121]],
    ["121 ms before lands in front", 1879, [2000], [1879, 2000]],
    ["every keyframe within reach goes, the others stay", 3050, [1500, 3000, 3100, 4000], [1500, 3050, 4000]],
    ["the time is rounded to a whole millisecond", 2500.6, [], [2501]],
    ["the first keyframe of a segment", 1001, [], [1001]],
  ])("%s", (_what, p, existing, expected) => {
    const out = keyframesWithPan(seg(existing.map((t) => kf(t))), p, 0.42, 0.61);
    expect(out?.map((k) => k.tMs) ?? null).toEqual(expected);
    if (out) expect(out.find((k) => k.tMs === Math.round(p))).toEqual({ tMs: Math.round(p), cx: 0.42, cy: 0.61 });
  });

  it("keeps the untouched keyframes' aim and does not change the segment", () => {
    const before = seg([kf(1500, 0.3, 0.4), kf(4000, 0.7, 0.8)]);
    const copy = structuredClone(before);
    expect(keyframesWithPan(before, 2000, 0.5, 0.5)).toEqual([kf(1500, 0.3, 0.4), kf(2000, 0.5, 0.5), kf(4000, 0.7, 0.8)]);
    expect(before).toEqual(copy);
  });
});

describe("viewCentreAt", () => {
  const recording = { videoPath: "/r.mp4", cursorDataPath: "", width: 1920, height: 1080, fps: 30, durationMs: 10_000, hasAudio: false, cursorReliable: true, cursorCaptured: false };
  const zoom = (over: Partial<ZoomSegment>): ZoomSegment => ({
    id: "z", startMs: 1000, endMs: 5000, zoom: 2, cx: 0.3, cy: 0.3, transitionMs: 300, mode: "fixed", keyframes: [], visualStyle: "standard", cinematic: null, ...over,
  });

  it.each([
    // [what, segment, cursor samples or null, expected centre]
    ["outside every zoom: the frame's middle", zoom({ startMs: 6000, endMs: 8000 }), null, [0.5, 0.5]],
    ["a settled fixed zoom: its target", zoom({}), null, [0.3, 0.3]],
    ["a fixed target near the edge: the window stays in the frame", zoom({ cx: 0.05, cy: 0.95 }), null, [0.25, 0.75]],
    ["a follow zoom with cursor data: the cursor", zoom({ mode: "follow" }), [{ tMs: 0, x: 0.6, y: 0.4 }], [0.6, 0.4]],
  ] as const)("%s", (_what, z, samples, expected) => {
    const project = { ...newProject(recording), zoomSegments: [z] };
    const [cx, cy] = viewCentreAt(project, samples ? { samples: [...samples] } : null, 3000);
    expect(cx).toBeCloseTo(expected[0], 9);
    expect(cy).toBeCloseTo(expected[1], 9);
  });
});

describe("speedRampView", () => {
  // [what, span, rampIn, rampOut, effective in/out, limits in/out, slider values in/out]
  it.each([
    ["ramps that fit", 2000, 300, 500, [300, 500], [1500, 1700], [300, 500]],
    ["1000 + 1000 over 1500 are scaled to 750 + 750", 1500, 1000, 1000, [750, 750], [500, 500], [500, 500]],
    ["a ramp-out the whole span leaves the ramp-in no room", 1500, 0, 1500, [0, 1500], [0, 1500], [0, 1500]],
    ["a stored ramp-in above its limit sits at the limit", 1000, 900, 400, [692.3076923076923, 307.69230769230774], [600, 100], [600, 100]],
    ["an empty span counts as 1 ms", 0, 0, 0, [0, 0], [1, 1], [0, 0]],
    ["a reversed span counts as 1 ms", -50, 10, 0, [1, 0], [1, 0], [1, 0]],
    ["negative or missing ramps read as none", 1000, -20, Number.NaN, [0, 0], [1000, 1000], [0, 0]],
  ])("%s", (_what, span, rin, rout, eff, limits, values) => {
    const v = speedRampView({ startMs: 100, endMs: 100 + span, rampInMs: rin, rampOutMs: rout });
    expect(v.effectiveIn).toBeCloseTo(eff[0], 6);
    expect(v.effectiveOut).toBeCloseTo(eff[1], 6);
    expect([v.inLimit, v.outLimit]).toEqual(limits);
    expect([v.inValue, v.outValue]).toEqual(values);
  });
});

describe("formatDuration", () => {
  it.each([
    [0, "0 ms"],
    [400, "400 ms"],
    [750, "750 ms"],
    [692.31, "692 ms"],
    [999, "999 ms"],
    [1000, "1.00 s"],
    [1250, "1.25 s"],
    [12_345, "12.35 s"],
  ])("%s ms reads %s", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});

describe("musicOffsetMax", () => {
  it.each([
    [0, 1000],
    [400, 1000],
    [1000, 1000],
    [25_000.5, 25_000.5],
    [Number.NaN, 1000],
  ])("output %s ms lets the offset run to %s ms", (out, max) => {
    expect(musicOffsetMax(out)).toBe(max);
  });
});

describe("shownCinematic", () => {
  it("gives the stored tilt, else {right, 75, blur on}, always as a copy", () => {
    const stored = { direction: "left" as const, intensity: 20, blur: false };
    expect(shownCinematic({ cinematic: stored })).toEqual(stored);
    expect(shownCinematic({ cinematic: stored })).not.toBe(stored);
    const a = shownCinematic({ cinematic: null });
    expect(a).toEqual({ direction: "right", intensity: 75, blur: true });
    a.intensity = 1;
    expect(shownCinematic({ cinematic: null }).intensity).toBe(75);
  });
});
