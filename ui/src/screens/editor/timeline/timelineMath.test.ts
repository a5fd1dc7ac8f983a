import { describe, expect, it } from "vitest";
import {
  dragRamp,
  dragSpan,
  dragTrim,
  fitStoredRamps,
  freeBounds,
  MIN_RANGE_MS,
  MIN_SEGMENT_MS,
  movedKeyframes,
  neighbourBounds,
  rulerStep,
  rulerTicks,
  silenceHint,
  silenceToCuts,
  speedCurveCacheSize,
  speedCurvePath,
  timeAtX,
  timeLabel,
  toolRange,
  type Bounds,
  type DragMode,
  type Span,
} from "./timelineMath";

describe("time labels and the ruler", () => {
  it.each([
    [0, "0:00"],
    [999, "0:00"],
    [65_000, "1:05"],
    [-300, "0:00"],
    [3_600_000, "60:00"],
  ])("%d ms reads %s", (ms, text) => expect(timeLabel(ms)).toBe(text));

  it.each([
    [1, 500],
    [3000, 500],
    [6000, 500],
    [6001, 1000],
    [25_000, 5000],
    [1_440_000, 120_000],
    [1_440_001, 300_000],
    [3_600_000, 300_000],
  ])("a %d ms recording gets ticks every %d ms", (duration, step) => expect(rulerStep(duration)).toBe(step));

  it("ticks run from 0 to the duration, labelled in whole seconds", () => {
    expect(rulerTicks(25_000).map(timeLabel)).toEqual(["0:00", "0:05", "0:10", "0:15", "0:20", "0:25"]);
    expect(rulerTicks(3000).map(timeLabel)).toEqual(["0:00", "0:00", "0:01", "0:01", "0:02", "0:02", "0:03"]);
    expect(rulerTicks(3_600_000)).toHaveLength(13);
  });
});

describe("pointer positions", () => {
  it.each([
    [350, 5000],
    [50, 0],
    [600, 10_000],
    [300, 4000],
  ])("x %d over a 500 px track from 100 is %d ms of 10 s", (x, ms) => expect(timeAtX(x, 100, 500, 10_000)).toBe(ms));

  it("a track without width gives 0", () => expect(timeAtX(10, 0, 0, 1000)).toBe(0));
});

const seg = (startMs: number, endMs: number): Span => ({ startMs, endMs });
const bounds = (lo: number, hi: number, minMs = MIN_SEGMENT_MS, durationMs = 10_000): Bounds => ({ lo, hi, minMs, durationMs });

describe("block moves and resizes", () => {
  it.each<[string, DragMode, Span, number, Bounds, Span]>([
    ["a move within its neighbours", "move", seg(2000, 3000), 500.4, bounds(1000, 5000), seg(2500, 3500)],
    ["a move stops at the next block", "move", seg(2000, 3000), 4000, bounds(1000, 5000), seg(4000, 5000)],
    ["a move stops at the previous block", "move", seg(2000, 3000), -4000, bounds(1000, 5000), seg(1000, 2000)],
    ["a move stops at the end", "move", seg(8000, 9000), 5000, bounds(0, 10_000), seg(9000, 10_000)],
    ["the upper bound wins when the bounds are too close", "move", seg(2000, 3000), 0, bounds(1800, 2500), seg(1500, 2500)],
    // Overlapping cuts give crossing bounds; the block still stays inside the recording.
    ["crossing bounds never push a block before 0", "move", seg(0, 4000), 600, bounds(0, 0, MIN_RANGE_MS), seg(0, 4000)],
    ["crossing bounds never push a block past the end", "move", seg(9000, 10_000), 0, bounds(12_000, 12_500, MIN_RANGE_MS), seg(9000, 10_000)],
    ["a block longer than the recording starts at 0", "move", seg(500, 12_500), -100, bounds(0, 10_000), seg(0, 12_000)],
    ["a left edge stops at the previous block", "left", seg(2000, 3000), -2000, bounds(1500, 5000), seg(1500, 3000)],
    ["a left edge keeps the minimum length", "left", seg(2000, 3000), 900, bounds(1500, 5000), seg(2600, 3000)],
    ["the minimum length wins over the previous block", "left", seg(2000, 2300), 0, bounds(2100, 5000), seg(1900, 2300)],
    ["a left edge never goes before 0", "left", seg(0, 300), 0, bounds(0, 5000), seg(0, 300)],
    ["a right edge stops at the next block", "right", seg(2000, 3000), 5000, bounds(0, 4200), seg(2000, 4200)],
    ["a right edge keeps the minimum length", "right", seg(2000, 3000), -900, bounds(0, 4200), seg(2000, 2400)],
    ["a cut keeps 150 ms", "right", seg(2000, 3000), -2000, bounds(0, 4200, MIN_RANGE_MS), seg(2000, 2150)],
    ["a right edge never passes the end", "right", seg(9800, 9900), 0, bounds(0, 10_000), seg(9800, 10_000)],
  ])("%s", (_name, mode, at, delta, b, want) => expect(dragSpan(mode, at, delta, b)).toEqual(want));

  it("neighbours come from the list order; the first and last are bounded by 0 and the duration", () => {
    const list = [seg(0, 1000), seg(2000, 3000), seg(5000, 6000)];
    expect(neighbourBounds(list, 0, 400, 9000)).toEqual(bounds(0, 2000, 400, 9000));
    expect(neighbourBounds(list, 1, 400, 9000)).toEqual(bounds(1000, 5000, 400, 9000));
    expect(neighbourBounds(list, 2, 400, 9000)).toEqual(bounds(3000, 9000, 400, 9000));
    expect(freeBounds(9000)).toEqual(bounds(0, 9000, MIN_RANGE_MS, 9000));
  });
});

describe("zoom keyframes after a drag", () => {
  const keys = [{ tMs: 2100 }, { tMs: 2500 }, { tMs: 2900 }];
  it.each<[string, DragMode, Span, number[]]>([
    ["a move carries them along", "move", seg(3000, 4000), [3100, 3500, 3900]],
    ["a resize keeps their times and drops those outside", "left", seg(2400, 3000), [2500, 2900]],
    ["a keyframe on the new edge is dropped", "right", seg(2000, 2500), [2100]],
  ])("%s", (_name, mode, to, want) => expect(movedKeyframes(keys, mode, seg(2000, 3000), to).map((k) => k.tMs)).toEqual(want));
});

describe("speed ramps", () => {
  it.each<[string, "rampIn" | "rampOut", number, number]>([
    ["ramp-in grows to the right", "rampIn", 200, 500],
    ["ramp-in stops where the ramp-out begins", "rampIn", 5000, 700],
    ["ramp-in never goes below 0", "rampIn", -900, 0],
    ["dragging the ramp-out handle right shortens it", "rampOut", 100, 200],
    ["dragging it left lengthens it up to the ramp-in", "rampOut", -5000, 700],
  ])("%s", (_name, which, delta, want) => {
    const r = dragRamp(which, 1000, { rampInMs: 300, rampOutMs: 300 }, delta);
    expect(which === "rampIn" ? r.rampInMs : r.rampOutMs).toBe(want);
  });

  it.each([
    [1000, { rampInMs: 300, rampOutMs: 300 }, { rampInMs: 300, rampOutMs: 300 }],
    [400, { rampInMs: 300, rampOutMs: 500 }, { rampInMs: 150, rampOutMs: 250 }],
    [500, { rampInMs: 300, rampOutMs: 300 }, { rampInMs: 250, rampOutMs: 250 }],
  ])("after resizing to %d ms the stored ramps fit", (length, at, want) => expect(fitStoredRamps(length, at)).toEqual(want));

  it("the curve of a 1000 ms ramp at 2× rises from speed 1", () => {
    expect(speedCurvePath(1000, 2, 300, 300).startsWith("M0.00 80.00 L3.13 79.19 L6.25 77.01")).toBe(true);
    const points = speedCurvePath(1000, 2, 300, 300).split(" ").filter((p) => /^[ML]/.test(p));
    expect(points).toHaveLength(33);
  });

  it.each([
    // A 500 ms block keeps 300 ms ramps but draws them as 250 ms each: the middle point is the full factor.
    ["fitted ramps", 500, 2, 300, 300, 16, "53.33"],
    ["no ramps: flat at the factor", 1000, 4, 0, 0, 0, "0.00"],
    ["a factor above 4 is drawn at 4", 1000, 10, 0, 0, 5, "0.00"],
    ["a slow segment sits low", 1000, 0.25, 0, 0, 5, "100.00"],
  ])("%s", (_name, length, factor, rin, rout, index, y) => {
    const point = speedCurvePath(length, factor, rin, rout).split(" ")[index * 2 + 1];
    expect(point).toBe(y);
  });

  it("the curve cache stays bounded", () => {
    for (let i = 0; i < 600; i++) speedCurvePath(1000 + i, 2, 300, 300);
    expect(speedCurveCacheSize()).toBeLessThanOrEqual(512);
  });
});

describe("trim and the range tools", () => {
  it.each<[string, "start" | "end", number, [number, number]]>([
    ["the start follows the pointer", "start", 1234.6, [1235, 8000]],
    ["the start stops 200 ms before the end", "start", 9000, [7800, 8000]],
    ["the start never goes below 0", "start", -50, [0, 8000]],
    ["the end stops 200 ms after the start", "end", 500, [2000, 2200]],
    ["the end never passes the recording", "end", 20_000, [2000, 10_000]],
  ])("%s", (_name, which, t, want) => {
    const r = dragTrim(which, t, 2000, 8000, 10_000);
    expect([r.trimStartMs, r.trimEndMs]).toEqual(want);
  });

  it.each([
    [1000.4, 3000.6, seg(1000, 3001)],
    [3000, 1000, seg(1000, 3000)],
    [500, 500, seg(500, 500)],
  ])("a range from %d to %d", (a, b, want) => expect(toolRange(a, b)).toEqual(want));
});

describe("silent gaps as cuts", () => {
  let n = 0;
  const id = () => `c${++n}`;
  it.each([
    ["a 900 ms silence leaves a 540 ms cut", [[1000, 1900]], [[1180, 1720]]],
    ["760 ms is just long enough", [[0, 760]], [[180, 580]]],
    ["759 ms gives no cut", [[0, 759]], []],
    ["each range on its own", [[0, 2000], [5000, 5900]], [[180, 1820], [5180, 5720]]],
  ] as [string, [number, number][], number[][]][])("%s", (_name, silences, want) => {
    expect(silenceToCuts(silences, id).map((c) => [c.startMs, c.endMs])).toEqual(want);
  });

  it.each([
    [0, "No silent gaps found."],
    [1, "Cut 1 silent gap."],
    [3, "Cut 3 silent gaps."],
  ])("%d new cuts read %s", (count, text) => expect(silenceHint(count)).toBe(text));
});
