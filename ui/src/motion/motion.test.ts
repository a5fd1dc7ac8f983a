import { describe, expect, it } from "vitest";
import { cinematicStateAt, cineWarp, unwarpX, warpVisibleBounds, warpX } from "./cinematic";
import {
  drawCursor,
  drawRipples,
  idleAlphaAt,
  mapContentPoint,
  pressScaleAt,
  rawCursorAt,
  smoothCursorAt,
  SMOOTH_WEIGHTS,
  type CursorContext,
  type PreviewMapping,
} from "./cursor";
import { evalOperatorMotion, operatorMotionAt, operatorNoise, operatorPresetOrder, operatorPresets } from "./operator";
import { baseZoomWindow, zoomProgress, zoomTargetAt, zoomWindowAt, type ZoomSegmentLike } from "./zoom";

const seg = (over: Partial<ZoomSegmentLike> = {}): ZoomSegmentLike => ({
  id: "z",
  startMs: 0,
  endMs: 4000,
  zoom: 2,
  cx: 0.5,
  cy: 0.5,
  transitionMs: 650,
  mode: "fixed",
  keyframes: [],
  ...over,
});
const win = (w: { x: number; y: number; w: number; h: number }) => [w.x, w.y, w.w, w.h].map((v) => Number(v.toFixed(12)));

describe("zoom windows", () => {
  it.each([
    ["zoom 2 on the centre at full progress", seg(), 2000, null, 1, [0.25, 0.25, 0.5, 0.5]],
    ["zoom 2 aimed at the corner", seg({ cx: 1, cy: 1 }), 2000, null, 1, [0.5, 0.5, 0.5, 0.5]],
    ["at the segment start the window is unzoomed", seg(), 0, null, 1, [0, 0, 1, 1]],
    ["at the segment end it no longer applies", seg(), 4000, null, 1, [0, 0, 1, 1]],
    ["a zoom below 1 acts as 1", seg({ zoom: 0.5 }), 2000, null, 1, [0, 0, 1, 1]],
    ["r = 2 outside segments", seg(), 5000, null, 2, [0, 0.25, 1, 0.5]],
    ["r = 0.5 outside segments", seg(), 5000, null, 0.5, [0.25, 0, 0.5, 1]],
    ["follow without a cursor aims at its own centre", seg({ mode: "follow", cx: 0.25, cy: 0.25, keyframes: [{ tMs: 100, cx: 1, cy: 1 }] }), 2000, null, 1, [0, 0, 0.5, 0.5]],
    ["follow aims at the cursor", seg({ mode: "follow" }), 2000, [1, 1] as [number, number], 1, [0.5, 0.5, 0.5, 0.5]],
    ["a fixed path holds its last keyframe", seg({ keyframes: [{ tMs: 1000, cx: 1, cy: 1 }] }), 3000, null, 1, [0.5, 0.5, 0.5, 0.5]],
  ] as const)("%s", (_, s, t, cursor, r, expected) => {
    expect(win(zoomWindowAt([s], t, cursor, r))).toEqual(expected);
  });

  it("a fixed path starts from the segment's own centre and eases to the keyframe", () => {
    const s = seg({ cx: 0.2, cy: 0.4, keyframes: [{ tMs: 3000, cx: 1, cy: 1 }] });
    expect(zoomTargetAt(s, 0)).toEqual([0.2, 0.4]);
    expect(zoomTargetAt(s, 1500).map((v) => Number(v.toFixed(12)))).toEqual([0.6, 0.7]);
    expect(zoomTargetAt(s, 3000)).toEqual([1, 1]);
  });

  it.each([
    [1000, 250, 0.5],
    [1000, 500, 1],
    [1000, 750, 0.5],
    [4000, 325, 0.5],
    [4000, 3675, 0.5],
    [4000, 2000, 1],
  ])("progress of a segment 0-%d ms at %d ms is %d", (endMs, t, p) => {
    expect(zoomProgress(seg({ endMs }), t)).toBeCloseTo(p, 12);
  });

  it("r = 1 is exactly the full frame", () => expect(baseZoomWindow(1)).toEqual({ x: 0, y: 0, w: 1, h: 1 }));
});

describe("cinematic tilt", () => {
  const cine = (over: Partial<ZoomSegmentLike>) => seg({ visualStyle: "cinematic", ...over });
  it.each([
    ["defaults: 0.75 to the right with blur", [cine({})], 2000, { amount: 0.75, dir: 1, blur: true }],
    ["intensity 150 is capped at 1", [cine({ cinematic: { direction: "left", intensity: 150, blur: false } })], 2000, { amount: 1, dir: -1, blur: false }],
    ["intensity -5 gives none", [cine({ cinematic: { direction: "left", intensity: -5, blur: false } })], 2000, null],
    ["at the start there is none", [cine({})], 0, null],
    ["a standard segment listed first wins", [seg(), cine({})], 2000, null],
    ["a generated segment without a style is standard", [seg({ visualStyle: undefined })], 2000, null],
  ] as const)("%s", (_, segments, t, expected) => {
    expect(cinematicStateAt(segments, t)).toEqual(expected);
  });

  it("unwarpX undoes warpX across the card", () => {
    const w = cineWarp({ x: 100, y: 50, w: 800, h: 450 }, 800, { amount: 0.8, dir: -1, blur: true });
    for (const x of [100, 250, 500, 777, 900]) expect(unwarpX(w, warpX(w, x))).toBeCloseTo(x, 9);
    expect(w.pop).toBeCloseTo(1 - Math.abs(Math.sin(0.8 * -Math.PI / 6)) / 1.6, 12);
  });

  it("the visible bounds of a card filling the canvas stay within it", () => {
    const w = cineWarp({ x: 0, y: 0, w: 1280, h: 720 }, 1280, { amount: 1, dir: 1, blur: true });
    expect(warpVisibleBounds(w, { x: 0, y: 0, w: 1280, h: 720 }, 1280, 720)).toEqual({ x: -2, y: -2, w: 1284, h: 724 });
  });
});

describe("cursor", () => {
  const samples = [
    { tMs: 1000, x: 0.2, y: 0.2 },
    { tMs: 1000, x: 0.4, y: 0.2 },
    { tMs: 2000, x: 0.6, y: 0.8 },
  ];
  it.each([
    ["before the first sample", 0, [0.2, 0.2]],
    ["after the last sample", 9000, [0.6, 0.8]],
    ["between equal times never divides by zero", 1500, [0.5, 0.5]],
  ] as const)("raw position %s", (_, t, expected) => {
    expect(rawCursorAt(samples, t)!.map((v) => Number(v.toFixed(12)))).toEqual(expected);
  });

  it.each([
    ["0 is the raw position", 0, 1500],
    ["below 1/320 is the raw position", 0.003, 1500],
  ])("smoothing %s", (_, s, t) => expect(smoothCursorAt(samples, t, s)).toEqual(rawCursorAt(samples, t)));

  it("smoothing above 1 acts as 1; one sample gives that sample; no samples give null", () => {
    expect(smoothCursorAt(samples, 1500, 7)).toEqual(smoothCursorAt(samples, 1500, 1));
    const [x, y] = smoothCursorAt([{ tMs: 5, x: 0.3, y: 0.7 }], 400, 0.5)!;
    expect([x, y].map((v) => Number(v.toFixed(12)))).toEqual([0.3, 0.7]);
    expect(smoothCursorAt([], 400, 0.5)).toBeNull();
    expect(SMOOTH_WEIGHTS[0]).toBeCloseTo(0.135335, 6);
    expect(SMOOTH_WEIGHTS.reduce((a, b) => a + b)).toBeCloseTo(9.694373, 6);
  });

  it.each([
    [0, 1],
    [66, 1.26],
    [175, 1],
    [241, 0.925],
    [350, 1],
  ])("pulse %d ms after a click is about %d", (dt, f) => {
    expect(pressScaleAt([{ tMs: 1000, x: 0, y: 0 }], 1000 + dt)).toBeCloseTo(f, 2);
  });

  it("many overlapping pulses never go below 0.6", () => {
    const clicks = Array.from({ length: 20 }, () => ({ tMs: 1000, x: 0, y: 0 }));
    expect(pressScaleAt(clicks, 1241)).toBe(0.6);
  });

  it.each([
    ["at rest for 2000 ms", 3000, [], 1],
    ["at rest for 2300 ms", 3300, [], 0.5],
    ["at rest for 2600 ms", 3600, [], 0],
    ["a click 1000 ms before", 3600, [{ tMs: 2600, x: 0, y: 0 }], 1],
    ["a drag end 1000 ms before", 3600, [{ tMs: 500, x: 0, y: 0, endTMs: 2600 }], 1],
  ] as const)("idle fade %s", (_, t, clicks, alpha) => {
    const still = [
      { tMs: 0, x: 0.1, y: 0.1 },
      { tMs: 1000, x: 0.5, y: 0.5 },
      { tMs: 1500, x: 0.50005, y: 0.5 },
      { tMs: 9000, x: 0.5, y: 0.5 },
    ];
    expect(idleAlphaAt(still, clicks, t)).toBeCloseTo(alpha, 12);
  });
});

class Recorder implements CursorContext {
  calls: string[] = [];
  fillStyle: CursorContext["fillStyle"] = "";
  strokeStyle: CursorContext["strokeStyle"] = "";
  lineWidth = 1;
  beginPath() { this.calls.push("beginPath"); }
  closePath() { this.calls.push("closePath"); }
  moveTo(x: number, y: number) { this.calls.push(`moveTo ${x.toFixed(2)} ${y.toFixed(2)}`); }
  lineTo() { this.calls.push("lineTo"); }
  arc(x: number, y: number, r: number) { this.calls.push(`arc ${x.toFixed(2)} ${y.toFixed(2)} ${r.toFixed(2)}`); }
  fill() { this.calls.push(`fill ${this.fillStyle}`); }
  stroke() { this.calls.push(`stroke ${this.lineWidth.toFixed(2)} ${this.strokeStyle}`); }
}

describe("drawing", () => {
  // 1920 × 1080 source shown at one canvas pixel per source pixel.
  const M: PreviewMapping = { rectX: 0, rectY: 0, rectW: 1920, rectH: 1080, cropX: 0, cropY: 0, cropW: 1, cropH: 1, warp: null, postTransform: null };

  it("the arrow: eight outline passes and the body, tip on the point", () => {
    const ctx = new Recorder();
    drawCursor(ctx, M, 1920, 1080, [0.5, 0.5], 1, "arrow", 0.5);
    const fills = ctx.calls.filter((c) => c.startsWith("fill"));
    expect(fills).toEqual([...Array(8).fill("fill rgba(255,255,255,0.45)"), "fill rgba(16,16,20,0.5)"]);
    // 0.042 × 1080 = 45.36 px; outline offset 0.045 × 45.36 ≈ 2.04 px.
    expect(ctx.calls.filter((c) => c.startsWith("moveTo")).at(-1)).toBe("moveTo 960.00 540.00");
    expect(ctx.calls[1]).toBe("moveTo 957.96 540.00");
  });

  it.each([
    ["dot", ["arc 960.00 540.00 13.61", "fill rgba(16,16,20,1)", "stroke 5.81 rgba(255,255,255,0.9)"]],
    ["ring", ["arc 960.00 540.00 16.33", "stroke 13.79 rgba(16,16,20,0.85)", "stroke 7.26 rgba(255,255,255,0.95)"]],
  ] as const)("the %s", (theme, expected) => {
    const ctx = new Recorder();
    drawCursor(ctx, M, 1920, 1080, [0.5, 0.5], 1, theme);
    expect(ctx.calls.filter((c) => c !== "beginPath")).toEqual(expected);
  });

  it.each([
    ["alpha 0", [0.5, 0.5], 1, 0],
    ["smaller than 3 pixels", [0.5, 0.5], 0.05, 1],
    ["more than 0.2 outside the window", [1.25, 0.5], 1, 1],
  ] as const)("nothing is drawn at %s", (_, pos, size, alpha) => {
    const ctx = new Recorder();
    drawCursor(ctx, M, 1920, 1080, pos, size, "arrow", alpha);
    expect(ctx.calls).toEqual([]);
  });

  it("a point 10 % outside is drawn flat but not under a tilt", () => {
    expect(mapContentPoint(M, 1.1, 0.5)).not.toBeNull();
    const warp = cineWarp({ x: 0, y: 0, w: 1920, h: 1080 }, 1920, { amount: 0.5, dir: 1, blur: true });
    expect(mapContentPoint({ ...M, warp }, 1.1, 0.5)).toBeNull();
  });

  it("ripples: at the press a disc of 0.2 R, gone after 500 ms", () => {
    const ctx = new Recorder();
    const clicks = [{ tMs: 1000, x: 0.5, y: 0.5 }, { tMs: 500, x: 0.5, y: 0.5 }];
    drawRipples(ctx, M, 1920, 1080, clicks, 1000);
    // R = 0.055 × 1080 = 59.4, ring width 5.94.
    expect(ctx.calls).toEqual(["beginPath", "arc 960.00 540.00 11.88", "fill rgba(255,255,255,0.18)", "stroke 5.94 rgba(255,255,255,0.5)"]);
  });
});

describe("camera operator", () => {
  it.each([
    [0, 0.1686508],
    [0.25, 0.3570286],
  ])("noise at t = %d is about %d", (t, v) => expect(operatorNoise(t, 1, 0)).toBeCloseTo(v, 7));

  it.each([
    ["cinematic", [1.0408621, -0.0014967, 0.0020238, 0.0032296]],
    ["handheld", [1.0200714, -0.0085527, 0.0050595, 0.0075991]],
  ] as const)("%s at intensity 100 and t = 0", (preset, expected) => {
    const m = operatorMotionAt({ cameraOperator: { preset, intensity: 100 } }, 0);
    [m.scale, m.angle, m.tx, m.ty].forEach((v, i) => expect(v).toBeCloseTo(expected[i], 7));
  });

  it.each([
    ["no preset", { preset: null, intensity: 100 }],
    ["intensity 0", { preset: "action" as const, intensity: 0 }],
    ["negative intensity", { preset: "action" as const, intensity: -20 }],
  ])("%s is the identity", (_, op) => {
    expect(operatorMotionAt({ cameraOperator: op }, 3.3)).toEqual({ scale: 1, angle: 0, tx: 0, ty: 0 });
  });

  it("an unknown preset moves like cinematic; above 100 acts as 100", () => {
    const cinematic = operatorMotionAt({ cameraOperator: { preset: "cinematic", intensity: 100 } }, 2.5);
    const unknown = { cameraOperator: { preset: "steadicam" as never, intensity: 250 } };
    expect(operatorMotionAt(unknown, 2.5)).toEqual(cinematic);
  });

  it("presets without punch-in or push keep their scale between 1 and 1 + 2B", () => {
    for (const name of ["documentary", "handheld"] as const) {
      const p = operatorPresets[name].motion;
      for (let t = 0; t < 30; t += 0.37) {
        const { scale } = evalOperatorMotion(p, 1, t);
        expect(scale).toBeGreaterThanOrEqual(1);
        expect(scale).toBeLessThanOrEqual(1 + 2 * p.breatheAmp);
      }
    }
  });

  it("labels in the order of the inspector's buttons", () => {
    expect(operatorPresetOrder.map((p) => operatorPresets[p].label)).toEqual(["Cinematic", "Documentary", "Action", "Sports", "Vlog", "Horror", "Handheld"]);
  });
});
