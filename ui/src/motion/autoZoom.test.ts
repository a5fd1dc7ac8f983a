import { describe, expect, it } from "vitest";
import { AutoZoomGenerator, autoZoomDefaults, type AutoZoomActivity } from "./autoZoom";

const click = (tMs: number, x: number, y: number) => ({ tMs, x, y });
const key = (tMs: number) => ({ tMs });
const samples = [
  { tMs: 0, x: 0.2, y: 0.3 },
  { tMs: 2000, x: 0.6, y: 0.7 },
  { tMs: 60000, x: 0.6, y: 0.7 },
];
const ids = () => {
  let n = 0;
  return () => `id${++n}`;
};
const spanOf = (activity: AutoZoomActivity, durationMs: number) =>
  AutoZoomGenerator(activity, durationMs, {}, ids()).map((s) => [s.startMs, s.endMs]);

describe("AutoZoomGenerator", () => {
  it("a click at 5000 ms gives one segment 4000–6550 aimed at the click", () => {
    const [seg, ...rest] = AutoZoomGenerator({ clicks: [click(5000, 0.3, 0.4)], samples }, 20000, undefined, ids());
    expect(rest).toEqual([]);
    expect(Object.keys(seg)).toEqual(["id", "startMs", "endMs", "zoom", "cx", "cy", "transitionMs", "mode", "keyframes"]);
    expect(seg).toEqual({ id: "id1", startMs: 4000, endMs: 6550, zoom: 1.9, cx: 0.3, cy: 0.4, transitionMs: 650, mode: "follow", keyframes: [] });
  });

  it("without cursor samples the same click gives a fixed segment", () => {
    expect(AutoZoomGenerator({ clicks: [click(5000, 0.3, 0.4)] }, 20000)[0].mode).toBe("fixed");
  });

  it.each([
    ["a click at 100 ms starts at 0", 100, 20000, [[0, 1650]]],
    ["a click near the end moves the start back", 4900, 5000, [[3500, 5000]]],
    ["a recording shorter than 1500 ms gets nothing", 700, 1499, []],
    ["a recording of 0 ms gets nothing", 0, 0, []],
  ] as const)("%s", (_, t, duration, expected) => {
    expect(spanOf({ clicks: [click(t, 0.5, 0.5)], samples }, duration)).toEqual(expected);
  });

  it.each([
    ["three keys give one typing point at the first key", [1000, 1300, 1600], true, [[0, 2550]]],
    ["two keys give none", [1000, 1300], true, []],
    ["keys 800 ms apart are separate bursts of one key", [1000, 1800, 2600], true, []],
    ["keys from 0 to 2500 ms give points at 0, 1000 and 2000", [0, 600, 1200, 1800, 2500], true, [[0, 3550]]],
    ["keys without cursor samples give nothing", [1000, 1300, 1600], false, []],
  ] as const)("typing: %s", (_, times, withSamples, expected) => {
    const activity = { keys: times.map(key), samples: withSamples ? samples : [] };
    expect(spanOf(activity, 20000)).toEqual(expected);
  });

  it("a typing point sits at the cursor position of the nearest key", () => {
    const [seg] = AutoZoomGenerator({ keys: [1000, 1300, 1600].map(key), samples }, 20000);
    expect(seg.cx).toBeCloseTo(0.4, 12);
    expect(seg.cy).toBeCloseTo(0.5, 12);
  });

  it.each([
    ["a single scroll gives one point", [click(3000, 0.5, 0.5)], [[2000, 4550]]],
    ["scrolls 401 ms apart are two bursts, merged back into one segment", [click(3000, 0.5, 0.5), click(3401, 0.5, 0.5)], [[2000, 4951]]],
  ] as const)("scrolling: %s", (_, scrolls, expected) => {
    expect(spanOf({ scrolls, samples }, 20000)).toEqual(expected);
    expect(AutoZoomGenerator({ scrolls }, 20000, { zoomOnScroll: false })).toEqual([]);
  });

  it("two overlapping groups merge: centres averaged, later end, earlier id", () => {
    const segs = AutoZoomGenerator({ clicks: [click(1000, 0.1, 0.1), click(2000, 0.9, 0.9)], samples }, 20000, {}, ids());
    expect(segs).toHaveLength(1);
    expect(segs[0]).toMatchObject({ id: "id1", startMs: 0, endMs: 3550, cx: 0.5, cy: 0.5 });
  });

  it("in a chain of merges the earlier centres weigh less", () => {
    const clicks = [click(1000, 0.1, 0.1), click(2000, 0.9, 0.9), click(3000, 0.1, 0.9)];
    const [seg] = AutoZoomGenerator({ clicks }, 20000);
    expect(seg.cx).toBeCloseTo((0.5 + 0.1) / 2, 12);
    expect(seg.cy).toBeCloseTo((0.5 + 0.9) / 2, 12);
  });

  it.each([
    ["a chain spanning 0.6 zooms to 0.92 / 0.6", 0.2, 0.2, 4, 1, 0.92 / 0.6],
    ["a chain spanning 0.85 zooms to about 1.082 and is dropped", 0.075, 0.2125, 5, 0, null],
  ])("%s", (_, x0, step, n, count, zoom) => {
    const clicks = Array.from({ length: n }, (_, i) => click(1000 + i * 350, x0 + i * step, 0.5));
    const segs = AutoZoomGenerator({ clicks, samples }, 20000);
    expect(segs).toHaveLength(count);
    if (zoom !== null) expect(segs[0].zoom).toBeCloseTo(zoom, 12);
  });

  it("pans with a hold keyframe 600 ms before each move out of the dead zone", () => {
    const clicks = [click(1000, 0.2, 0.5), click(2000, 0.35, 0.5), click(3600, 0.5, 0.5)];
    const [seg] = AutoZoomGenerator({ clicks, samples }, 20000);
    expect(seg.keyframes.map((k) => [k.tMs, Number(k.cx.toFixed(12))])).toEqual([
      [1400, 0.2],
      [2000, 0.35],
      [3000, 0.35],
      [3600, 0.5],
    ]);
  });

  it("no hold keyframe within 120 ms of the previous keyframe", () => {
    const clicks = [click(1000, 0.2, 0.5), click(2000, 0.35, 0.5), click(2700, 0.5, 0.65)];
    const [seg] = AutoZoomGenerator({ clicks, samples }, 20000, { zoom: 3 });
    // 2700 - 600 lies 100 ms after the keyframe at 2000: no hold before the second move.
    expect(seg.keyframes.map((k) => k.tMs)).toEqual([1400, 2000, 2700]);
  });

  it("merged segments keep no keyframe at or outside their span", () => {
    const clicks = [click(1000, 0.2, 0.5), click(2000, 0.35, 0.5), click(3600, 0.5, 0.5), click(4000, 0.95, 0.05), click(4100, 0.95, 0.05)];
    for (const seg of AutoZoomGenerator({ clicks, samples }, 20000)) {
      for (const k of seg.keyframes) {
        expect(k.tMs).toBeGreaterThan(seg.startMs);
        expect(k.tMs).toBeLessThan(seg.endMs);
      }
    }
  });

  it("segments come out in time order and never overlap; options override the defaults", () => {
    const clicks = Array.from({ length: 40 }, (_, i) => click(i * 1700, (i * 0.37) % 1, (i * 0.61) % 1));
    const segs = AutoZoomGenerator({ clicks, samples }, 70000, { zoom: 2.5, transitionMs: 300 });
    for (let i = 1; i < segs.length; i++) expect(segs[i].startMs).toBeGreaterThanOrEqual(segs[i - 1].endMs);
    expect(segs.every((s) => s.transitionMs === 300 && s.zoom <= 2.5)).toBe(true);
    expect(autoZoomDefaults).toMatchObject({ zoom: 1.9, transitionMs: 650 });
  });
});
