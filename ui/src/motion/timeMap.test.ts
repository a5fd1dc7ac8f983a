import { describe, expect, it } from "vitest";
import type { CutRange, SpeedSegment } from "../api/records";
import { testProject } from "../testing/fixtures";
import {
  buildTimeMap,
  fitRamps,
  isSourceKept,
  isSourceRangeKept,
  mergeRanges,
  outputToSourceMs,
  projectTimeMap,
  removeItemByKind,
  removeLabels,
  segmentPieces,
  sourceToOutputMs,
} from "./timeMap";

const cut = (startMs: number, endMs: number): CutRange => ({ id: `c${startMs}`, startMs, endMs });
const speed = (startMs: number, endMs: number, factor: number, rampInMs = 0, rampOutMs = 0): SpeedSegment => ({
  id: `s${startMs}`,
  startMs,
  endMs,
  factor,
  rampInMs,
  rampOutMs,
});
const spansOf = (m: ReturnType<typeof buildTimeMap>) => m.spans.map((s) => [s.srcStartMs, s.srcEndMs]);

describe("kept spans", () => {
  it.each([
    ["no edits", 0, 10000, [], [[0, 10000]]],
    ["a cut after the trim end", 0, 8000, [cut(9000, 9500)], [[0, 8000]]],
    ["a cut before the trim start", 2000, 8000, [cut(0, 1000)], [[2000, 8000]]],
    ["a cut across the trim start", 2000, 8000, [cut(1000, 3000)], [[3000, 8000]]],
    ["overlapping cuts act as their union", 0, 10000, [cut(2000, 5000), cut(1000, 3000)], [[0, 1000], [5000, 10000]]],
    ["a reversed cut is ignored", 0, 10000, [cut(5000, 4000), cut(3000, 3000)], [[0, 10000]]],
    ["a trim end before the start keeps nothing", 5000, 4000, [], []],
    ["a negative trim start counts as 0", -500, 1000, [], [[0, 1000]]],
  ] as const)("%s", (_, start, end, cuts, expected) => {
    const map = buildTimeMap(start, end, cuts, []);
    expect(spansOf(map)).toEqual(expected);
    expect(map.outputDurationMs).toBe(expected.reduce((sum, [a, b]) => sum + b - a, 0));
  });
});

describe("speed ramps", () => {
  it.each([
    ["30 ms ramp: one step at the half-way speed", 30, 1, 1 + (2 - 1) * 0.5],
    ["89 ms: one step", 89, 1, null],
    ["90 ms: two steps", 90, 2, null],
    ["300 ms: five steps", 300, 5, null],
    ["1409 ms: 23 steps", 1409, 23, null],
    ["1410 ms: 24 steps", 1410, 24, null],
    ["3000 ms: 24 steps of 125 ms", 3000, 24, null],
  ] as const)("%s", (_, ramp, steps, firstSpeed) => {
    const pieces = segmentPieces(speed(0, 100000, 2, ramp, 0));
    const rampPieces = pieces.slice(0, -1);
    expect(rampPieces).toHaveLength(steps);
    for (const p of rampPieces) expect(p.end - p.start).toBeCloseTo(ramp / steps, 9);
    if (firstSpeed !== null) expect(rampPieces[0].speed).toBeCloseTo(firstSpeed, 12);
  });

  it("factor 2 with ramps of 300 ms: 1.028, 1.216, 1.5, 1.784, 1.972 up and back down; 13 spans", () => {
    const map = buildTimeMap(0, 6000, [], [speed(1000, 5000, 2, 300, 300)]);
    expect(map.spans).toHaveLength(13);
    const up = map.spans.slice(1, 6).map((s) => Number(s.factor.toFixed(3)));
    expect(up).toEqual([1.028, 1.216, 1.5, 1.784, 1.972]);
    expect(map.spans.slice(7, 12).map((s) => Number(s.factor.toFixed(3)))).toEqual([...up].reverse());
    expect(map.outputDurationMs).toBeCloseTo(4123.53, 2);
  });

  it.each([
    ["ramps 800 + 600 on 1000 ms fill it with no body", 800, 600, 4000 / 7, 3000 / 7, false],
    ["ramps 3000 + 1000 on 1000 ms", 3000, 1000, 750, 250, false],
    ["ramps that fit keep their length", 300, 200, 300, 200, true],
    ["negative ramps count as none", -50, -1, 0, 0, true],
  ] as const)("%s", (_, rin, rout, expIn, expOut, hasBody) => {
    const [fitIn, fitOut] = fitRamps(1000, rin, rout);
    expect(fitIn).toBeCloseTo(expIn, 9);
    expect(fitOut).toBeCloseTo(expOut, 9);
    const pieces = segmentPieces(speed(0, 1000, 3, rin, rout));
    expect(pieces.some((p) => p.speed === 3)).toBe(hasBody);
    expect(pieces[0].start).toBe(0);
    expect(pieces.at(-1)!.end).toBeCloseTo(1000, 9);
  });

  it.each([
    ["10 plays at 4", 10, 4],
    ["0.1 plays at 0.25", 0.1, 0.25],
  ])("a factor of %s", (_, factor, played) => {
    const map = buildTimeMap(0, 4000, [], [speed(1000, 3000, factor)]);
    expect(map.spans[1].factor).toBe(played);
  });

  it("a speed segment partly inside a cut keeps only its kept parts", () => {
    const map = buildTimeMap(0, 10000, [cut(3000, 5000)], [speed(2000, 6000, 2)]);
    expect(map.spans.map((s) => [s.srcStartMs, s.srcEndMs, s.factor])).toEqual([
      [0, 2000, 1],
      [2000, 3000, 2],
      [5000, 6000, 2],
      [6000, 10000, 1],
    ]);
  });

  it("overlapping segments: the earlier start sets the speed, the later one still splits", () => {
    const map = buildTimeMap(0, 5000, [], [speed(2000, 4000, 0.5), speed(1000, 3000, 2)]);
    expect(map.spans.map((s) => [s.srcStartMs, s.srcEndMs, s.factor])).toEqual([
      [0, 1000, 1],
      [1000, 2000, 2],
      [2000, 3000, 2],
      [3000, 4000, 0.5],
      [4000, 5000, 1],
    ]);
  });
});

describe("lookups", () => {
  const map = buildTimeMap(0, 10000, [cut(2000, 3000)], []);
  it.each([
    ["output → source inside the first span", outputToSourceMs, 1500, 1500],
    ["output → source on the cut boundary goes to the later span", outputToSourceMs, 2000, 3000],
    ["output → source before the start", outputToSourceMs, -5, 0],
    ["output → source at the output length", outputToSourceMs, 9000, 10000],
    ["source → output inside the cut gives the next kept moment", sourceToOutputMs, 2500, 2000],
    ["source → output after the cut", sourceToOutputMs, 4000, 3000],
    ["source → output past the end", sourceToOutputMs, 12000, 9000],
  ] as const)("%s", (_, fn, at, expected) => {
    expect(fn(map, at)).toBe(expected);
  });

  it.each([
    [1999, true],
    [2000, false],
    [2999, false],
    [3000, true],
    [10000, false],
  ])("source %d kept: %s", (t, kept) => expect(isSourceKept(map, t)).toBe(kept));

  it("an empty map answers 0 and false", () => {
    const empty = buildTimeMap(5000, 5000, [], []);
    expect([outputToSourceMs(empty, 10), sourceToOutputMs(empty, 10), isSourceKept(empty, 5000)]).toEqual([0, 0, false]);
    expect(isSourceRangeKept(empty, 0, 1)).toBe(false);
  });

  it.each([
    ["across a cut", 1000, 4000, false],
    ["inside one kept range", 3000, 9000, true],
    ["beginning exactly where a cut begins", 2000, 2500, false],
    ["reversed order", 9000, 3000, true],
    ["a single kept instant", 4000, 4000, true],
    ["not a number", NaN, 4000, false],
  ])("range test %s", (_, a, b, kept) => expect(isSourceRangeKept(map, a, b)).toBe(kept));

  it("a range across several speed spans of one kept range is kept", () => {
    const sped = buildTimeMap(0, 6000, [], [speed(1000, 5000, 2, 300, 300)]);
    expect(isSourceRangeKept(sped, 500, 5500)).toBe(true);
  });

  it("a project's map keeps nothing past the recording, as the export does", () => {
    const map = projectTimeMap({ trimStartMs: 0, trimEndMs: 15000, cuts: [], speedSegments: [], recording: { durationMs: 9000 } });
    expect(map.outputDurationMs).toBe(9000);
  });
});

describe("range edits", () => {
  it.each([
    ["touching ranges join", [[0, 100], [100, 200]], [[0, 200]]],
    ["zero-length ranges vanish", [[50, 50], [300, 200]], []],
    ["unsorted overlaps join", [[500, 900], [0, 100], [80, 600]], [[0, 900]]],
    ["apart ranges stay", [[0, 10], [20, 30]], [[0, 10], [20, 30]]],
  ] as const)("mergeRanges: %s", (_, input, expected) => {
    const items = input.map(([startMs, endMs], i) => ({ id: `r${i}`, startMs, endMs }));
    expect(mergeRanges(items).map((r) => [r.startMs, r.endMs])).toEqual(expected);
  });

  it("mergeRanges keeps the first item's id and leaves its input alone", () => {
    const input = [cut(100, 300), cut(0, 200)];
    const merged = mergeRanges(input);
    expect(merged).toEqual([{ id: "c0", startMs: 0, endMs: 300 }]);
    expect(input[1]).toEqual({ id: "c0", startMs: 0, endMs: 200 });
  });

  it.each([
    ["zoom", "zoomSegments", "Remove zoom"],
    ["annotation", "annotations", "Remove annotation"],
    ["caption", "captions", "Remove caption"],
    ["cut", "cuts", "Remove cut"],
    ["speed", "speedSegments", "Remove speed ramp"],
  ] as const)("removeItemByKind %s takes the item out of %s", (kind, key, label) => {
    const project = Object.assign(testProject({ name: "p" }), { [key]: [{ id: "a" }, { id: "b" }] });
    const next = removeItemByKind(project, kind, "a");
    expect((next[key] as { id: string }[]).map((i) => i.id)).toEqual(["b"]);
    expect((project[key] as { id: string }[]).length).toBe(2);
    expect(removeLabels[kind]).toBe(label);
  });
});
