// The preview moves as the export does: every number of the renderer's motion
// table (written by `velquin-cli motion-vectors`, checked against the C++ code
// by the backend's tests) is recomputed here by the page's maths.
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import type { ClickEvent, CursorSample, CutRange, OperatorPreset, SpeedSegment, ZoomSegment } from "../api/records";
import { cinematicStateAt, cineWarp, unwarpPoint, warpPoint, type CinematicState } from "./cinematic";
import { idleAlphaAt, pressScaleAt, rawCursorAt, smoothCursorAt } from "./cursor";
import { operatorMotionAt } from "./operator";
import { outputToSourceMs, projectTimeMap, sourceToOutputMs, spanAtSource, isSourceKept } from "./timeMap";
import { prepareZoomSegments, zoomWindowAt, zoomWindowAtPrepared, type Point } from "./zoom";

interface Vectors {
  zoom: { name: string; aspect: number; segments: ZoomSegment[]; probes: { t: number; cursor: Point | null; window: number[] }[] }[];
  timeMap: {
    name: string;
    trimStartMs: number;
    trimEndMs: number;
    durationMs: number;
    cuts: CutRange[];
    speedSegments: SpeedSegment[];
    spans: number[][];
    outputDurationMs: number;
    toSource: [number, number][];
    toOutput: [number, number, boolean, number][];
  }[];
  tilt: {
    segments: ZoomSegment[];
    states: [number, CinematicState | null][];
    warps: { state: CinematicState; card: number[]; restWidth: number; warp: number[]; points: number[][] }[];
  };
  operator: { preset: OperatorPreset; intensity: number; motion: number[][] }[];
  cursor: {
    samples: CursorSample[];
    clicks: ClickEvent[];
    smoothings: number[];
    points: { t: number; raw: Point | null; smooth: (Point | null)[]; pressScale: number; idleAlpha: number }[];
  };
}

const vectors: Vectors = JSON.parse(
  readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), "../../../tests/fixtures/motion/motion-vectors.json"), "utf8"),
);

/** Equal but for the last digits of a double. */
function close(actual: number, expected: number, what: string) {
  const tol = 1e-12 * Math.max(1, Math.abs(actual), Math.abs(expected));
  if (!(Math.abs(actual - expected) <= tol)) expect.fail(`${what}: got ${actual}, the renderer has ${expected}`);
}
function closeAll(actual: readonly number[] | null, expected: readonly number[] | null, what: string) {
  if (expected === null || actual === null) {
    expect(actual, what).toEqual(expected);
    return;
  }
  expect(actual.length, what).toBe(expected.length);
  actual.forEach((v, i) => close(v, expected[i], `${what}[${i}]`));
}

describe("the page's motion maths match the renderer's table", () => {
  it.each(vectors.zoom.map((c) => [c.name, c] as const))("zoom windows: %s", (_, c) => {
    const prepared = prepareZoomSegments(c.segments);
    for (const p of c.probes) {
      const w = zoomWindowAtPrepared(prepared, p.t, p.cursor, c.aspect);
      closeAll([w.x, w.y, w.w, w.h], p.window, `window at ${p.t}`);
      const u = zoomWindowAt(c.segments, p.t, p.cursor, c.aspect);
      closeAll([u.x, u.y, u.w, u.h], p.window, `unprepared window at ${p.t}`);
    }
  });

  it.each(vectors.timeMap.map((c) => [c.name, c] as const))("time map: %s", (_, c) => {
    const map = projectTimeMap({ ...c, recording: { durationMs: c.durationMs } });
    expect(map.spans.length).toBe(c.spans.length);
    map.spans.forEach((s, i) => closeAll([s.srcStartMs, s.srcEndMs, s.factor, s.outStartMs], c.spans[i], `span ${i}`));
    close(map.outputDurationMs, c.outputDurationMs, "output length");
    for (const [out, src] of c.toSource) close(outputToSourceMs(map, out), src, `source of output ${out}`);
    for (const [src, out, kept, speed] of c.toOutput) {
      close(sourceToOutputMs(map, src), out, `output of source ${src}`);
      expect(isSourceKept(map, src), `kept ${src}`).toBe(kept);
      close(spanAtSource(map, src)?.factor ?? 1, speed, `speed at ${src}`);
    }
  });

  it("tilt states", () => {
    for (const [t, state] of vectors.tilt.states) {
      const got = cinematicStateAt(vectors.tilt.segments, t);
      if (state === null) {
        expect(got, `tilt at ${t}`).toBeNull();
        continue;
      }
      expect(got, `tilt at ${t}`).not.toBeNull();
      close(got!.amount, state.amount, `amount at ${t}`);
      expect(got!.dir).toBe(state.dir);
      expect(got!.blur).toBe(state.blur);
    }
  });

  it.each(vectors.tilt.warps.map((c, i) => [i, c] as const))("tilt warp %i and its inverse", (_, c) => {
    const [x, y, w, h] = c.card;
    const warp = cineWarp({ x, y, w, h }, c.restWidth, c.state);
    closeAll([warp.cx, warp.cy, warp.sin, warp.cos, warp.d, warp.pop], c.warp, "warp");
    for (const [px, py, qx, qy, bx, by] of c.points) {
      closeAll(warpPoint(warp, px, py), [qx, qy], `warp of ${px},${py}`);
      closeAll(unwarpPoint(warp, qx, qy), [bx, by], `unwarp of ${qx},${qy}`);
    }
  });

  it.each(vectors.operator.map((c) => [c.preset, c.intensity, c] as const))("operator motion: %s at %d", (_, __, c) => {
    for (const [t, scale, angle, tx, ty] of c.motion) {
      const m = operatorMotionAt({ cameraOperator: { preset: c.preset, intensity: c.intensity } }, t);
      closeAll([m.scale, m.angle, m.tx, m.ty], [scale, angle, tx, ty], `motion at ${t} s`);
    }
  });

  it("raw and smoothed cursor, click pulse and idle fade", () => {
    const { samples, clicks, smoothings, points } = vectors.cursor;
    for (const p of points) {
      closeAll(rawCursorAt(samples, p.t), p.raw, `raw at ${p.t}`);
      smoothings.forEach((s, i) => closeAll(smoothCursorAt(samples, p.t, s), p.smooth[i], `smoothing ${s} at ${p.t}`));
      close(pressScaleAt(clicks, p.t), p.pressScale, `pulse at ${p.t}`);
      close(idleAlphaAt(samples, clicks, p.t), p.idleAlpha, `idle fade at ${p.t}`);
    }
  });
});
