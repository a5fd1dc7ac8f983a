// The preview card's geometry, shadow numbers and box blur. Where the export
// computes the same numbers (card layout, window chrome, card window,
// magnification, the camera operator's placement), the renderer's table in
// tests/fixtures/motion/motion-vectors.json is recomputed here.
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import type { FrameStyle } from "../api/records";
import { applyCardTransform } from "../motion/cursor";
import { baseZoomWindow, type ZoomWindow } from "../motion/zoom";
import {
  boxBlur,
  cardWindow,
  CHROME_BAR,
  CHROME_LIGHTS,
  CHROME_PILL,
  chromeGeometry,
  chromeRatio,
  drawChrome,
  layoutCard,
  magnifyLayout,
  operatorTransform,
  reframeCropSize,
  roundedRectDistance,
  shadowParams,
  transformedBounds,
  untransformPoint,
  type CardLayout,
  type CardTransform,
} from "./compositor";

interface VectorLayout {
  card: number[];
  video: number[];
  radius: number;
  barH: number;
}
/** The renderer's chrome: bar [x, y, w, h], lights [x, y, r], pill [x, y, w, h] or null. */
interface VectorChrome {
  bar: number[];
  lights: number[][];
  pill: number[] | null;
  pillRadius: number;
}
interface CompositorCase {
  name: string;
  canvas: [number, number];
  source: [number, number];
  aspect: number;
  style: { paddingPct: number; cornerRadiusPct: number; frame: FrameStyle };
  layout: VectorLayout;
  chrome: VectorChrome | null;
  windows: { window: number[]; cardWindow: number[]; chrome: VectorChrome | null; layout: VectorLayout }[];
  motions: { motion: number[]; fit: number; points: number[][] }[];
}

const vectors: { compositor: CompositorCase[] } = JSON.parse(
  readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), "../../../tests/fixtures/motion/motion-vectors.json"), "utf8"),
);

const rect = (r: number[]) => ({ x: r[0], y: r[1], w: r[2], h: r[3] });
const asArray = (r: { x: number; y: number; w: number; h: number }) => [r.x, r.y, r.w, r.h];

/** Equal but for the last digits of a double. */
function close(actual: number, expected: number, what: string, rel = 1e-12) {
  const tol = rel * Math.max(1, Math.abs(actual), Math.abs(expected));
  if (!(Math.abs(actual - expected) <= tol)) expect.fail(`${what}: got ${actual}, the renderer has ${expected}`);
}
function closeAll(actual: readonly number[], expected: readonly number[], what: string, rel = 1e-12) {
  expect(actual.length, what).toBe(expected.length);
  actual.forEach((v, i) => close(v, expected[i], `${what}[${i}]`, rel));
}
function closeLayout(actual: CardLayout, expected: VectorLayout, what: string) {
  closeAll(asArray(actual.card), expected.card, `${what} card`);
  closeAll(asArray(actual.video), expected.video, `${what} video`);
  close(actual.radius, expected.radius, `${what} radius`);
  close(actual.barH, expected.barH, `${what} barH`);
}

/** The vectors' layout as the page's. */
function layoutOf(v: VectorLayout): CardLayout {
  return { card: rect(v.card), video: rect(v.video), radius: v.radius, barH: v.barH };
}

function closeChrome(layout: CardLayout, frame: FrameStyle, expected: VectorChrome | null, what: string) {
  const g = chromeGeometry(layout, frame);
  if (expected === null) {
    expect(g, `${what}: no chrome`).toBeNull();
    return;
  }
  if (g === null) return expect.fail(`${what}: no chrome, the renderer has one`);
  closeAll(asArray(g.bar), expected.bar, `${what} bar`);
  g.lights.forEach((d, i) => closeAll([d.x, d.y, d.r], expected.lights[i], `${what} light ${i}`));
  if (expected.pill === null) expect(g.pill, `${what}: no pill`).toBeNull();
  else if (g.pill === null) expect.fail(`${what}: no pill, the renderer has one`);
  else closeAll(asArray(g.pill), expected.pill, `${what} pill`);
  close(g.pillRadius, expected.pillRadius, `${what} pill radius`);
}

const STYLE = { paddingPct: 6, cornerRadiusPct: 2.5, frame: "none" as FrameStyle };

describe("the card is laid out as the export lays it out", () => {
  it("holds every case of the renderer's table", () => {
    expect(vectors.compositor.map((c) => c.name)).toHaveLength(6);
    // Cards without chrome, with lights only and with the address pill.
    const chromes = vectors.compositor.flatMap((c) => [c.chrome, ...c.windows.map((w) => w.chrome)]);
    expect(chromes.some((g) => g === null)).toBe(true);
    expect(chromes.some((g) => g !== null && g.pill === null)).toBe(true);
    expect(chromes.some((g) => g !== null && g.pill !== null)).toBe(true);
  });
  for (const c of vectors.compositor) {
    describe(c.name, () => {
      const [W, H] = c.canvas;
      const [cw, ch] = reframeCropSize(c.source[0], c.source[1], c.aspect);
      const L = layoutCard(W, H, cw, ch, c.style);
      it("at rest", () => closeLayout(L, c.layout, "layout"));
      it("with the export's chrome, at rest and magnified", () => {
        closeChrome(L, c.style.frame, c.chrome, "at rest");
        for (const v of c.windows) closeChrome(layoutOf(v.layout), c.style.frame, v.chrome, `window ${v.window.join(", ")}`);
      });
      it("magnified for each zoom window", () => {
        for (const v of c.windows) {
          const z = rect(v.window);
          const what = `window ${v.window.join(", ")}`;
          closeAll(asArray(cardWindow(z, c.aspect)), v.cardWindow, `${what}: card window`);
          closeLayout(magnifyLayout(L, z, c.aspect), v.layout, what);
        }
      });
      it("moved by the camera operator", () => {
        for (const m of c.motions) {
          const [scale, angle, tx, ty] = m.motion;
          const T = operatorTransform(L, { scale, angle, tx, ty }, W, H);
          close(T.fit, m.fit, `fit of ${m.motion.join(", ")}`, 1e-12);
          for (const [x, y, X, Y] of m.points) {
            closeAll(applyCardTransform(T, x, y), [X, Y], `motion ${m.motion.join(", ")} at (${x}, ${y})`, 1e-12);
          }
        }
      });
    });
  }
});

describe("drawChrome", () => {
  /** A context that keeps the drawing calls, each with the fill style of the moment. */
  function recorder() {
    const calls: { op: string; args: number[]; fill: string }[] = [];
    const ctx: object & Record<string, unknown> = { fillStyle: "" };
    for (const op of ["save", "restore", "beginPath", "closePath", "clip", "fill", "rect", "moveTo", "arcTo", "arc", "fillRect"]) {
      ctx[op] = (...args: number[]) => calls.push({ op, args, fill: ctx.fillStyle as string });
    }
    // Only the calls above are made on it; the rest of the interface is absent.
    return { ctx: ctx as object as CanvasRenderingContext2D, calls };
  }

  it("draws the bar, the lights and the pill where the geometry puts them", () => {
    const c = vectors.compositor.find((k) => k.chrome?.pill);
    if (!c?.chrome?.pill) return expect.fail("the table has no card with an address pill");
    const L = layoutOf(c.layout);
    const { ctx, calls } = recorder();
    drawChrome(ctx, L, c.style.frame);
    const bar = calls.filter((k) => k.op === "fillRect");
    expect(bar).toHaveLength(1);
    closeAll(bar[0].args, c.chrome.bar, "bar");
    expect(bar[0].fill).toBe(CHROME_BAR);
    const lights = calls.filter((k) => k.op === "arc");
    expect(lights.map((k) => k.fill)).toEqual([...CHROME_LIGHTS]);
    lights.forEach((k, i) => closeAll(k.args.slice(0, 3), c.chrome!.lights[i], `light ${i}`));
    // The pill's path starts at its top edge, one radius in.
    const [px, py, pw] = c.chrome.pill;
    const start = calls.filter((k) => k.op === "moveTo").at(-1);
    closeAll(start?.args ?? [], [px + c.chrome.pillRadius, py], "pill start");
    const arcTo = calls.filter((k) => k.op === "arcTo").at(-4);
    closeAll(arcTo?.args.slice(0, 2) ?? [], [px + pw, py], "pill corner");
    expect(calls.at(-1)).toMatchObject({ op: "fill", fill: CHROME_PILL });
  });

  it("draws nothing without chrome", () => {
    const c = vectors.compositor.find((k) => k.chrome === null);
    if (!c) return expect.fail("the table has no card without chrome");
    const { ctx, calls } = recorder();
    drawChrome(ctx, layoutOf(c.layout), c.style.frame);
    expect(calls).toEqual([]);
  });
});

describe("layoutCard", () => {
  it("lays out the worked example", () => {
    const L = layoutCard(1280, 720, 1920, 1080, STYLE);
    closeAll(asArray(L.card), [76.8, 43.2, 1126.4, 633.6], "card", 1e-9);
    expect(L.video).toEqual(L.card);
    close(L.radius, 15.84, "radius", 1e-9);
    expect(L.barH).toBe(0);
    const M = layoutCard(1280, 720, 1920, 1080, { ...STYLE, frame: "macos" });
    expect(M.video.w).toBeCloseTo(1077.89, 2);
    expect(M.video.h).toBeCloseTo(606.32, 2);
    expect(M.barH).toBeCloseTo(27.28, 2);
    expect(M.card.h).toBeCloseTo(633.6, 9);
    expect(M.video.y).toBeCloseTo(M.card.y + M.barH, 9);
  });

  it.each([
    // [what, canvas, padding, radius, expected padding in pixels, expected radius share]
    ["padding above 40 acts as 40", [1280, 720], 55, 2.5, 288, 0.025],
    ["padding below 0 acts as 0", [1280, 720], -5, 2.5, 0, 0.025],
    ["radius above 50 is half the shorter card side", [1280, 720], 6, 80, 43.2, 0.5],
    ["radius below 0 is square", [1280, 720], 6, -1, 43.2, 0],
  ] as const)("%s", (_what, [W, H], paddingPct, cornerRadiusPct, pad, share) => {
    const L = layoutCard(W, H, 1600, 1200, { paddingPct, cornerRadiusPct, frame: "none" });
    // A 4:3 source on a 16:9 canvas touches the padded box at top and bottom.
    expect(L.card.y).toBeCloseTo(pad, 9);
    expect(L.card.h).toBeCloseTo(H - 2 * pad, 9);
    expect(L.radius).toBeCloseTo(Math.min(L.card.w, L.card.h) * share, 9);
  });

  it("never shrinks the available box below 16 x 16 pixels", () => {
    const L = layoutCard(20, 20, 1920, 1080, { paddingPct: 40, cornerRadiusPct: 0, frame: "none" });
    expect(L.card.w).toBeCloseTo(16, 9);
    expect(L.card.x).toBeCloseTo(2, 9);
  });

  it.each([
    ["none", 0],
    ["macos", 0.045],
    ["browser", 0.075],
  ] as const)("the %s chrome bar is %f of the content height and fits the same box", (frame, ratio) => {
    expect(chromeRatio(frame)).toBe(ratio);
    const L = layoutCard(1280, 720, 1920, 1080, { ...STYLE, frame });
    expect(L.barH).toBeCloseTo(L.video.h * ratio, 9);
    expect(L.card.h).toBeCloseTo(633.6, 9);
    expect(L.card.x).toBeCloseTo((1280 - L.card.w) / 2, 9);
  });

  it.each([
    [1, [1920, 1080]],
    [9 / 16, [1080, 1080]],
    [2, [1920, 540]],
  ] as const)("the reframing crop of aspect %f keeps %j source pixels", (aspect, size) => {
    const [w, h] = reframeCropSize(1920, 1080, aspect);
    expect(w).toBeCloseTo(size[0], 9);
    expect(h).toBeCloseTo(size[1], 9);
  });
});

describe("magnification", () => {
  const L = layoutCard(1280, 720, 1920, 1080, { ...STYLE, frame: "macos" });

  it("returns the very same layout for a window of the crop's size", () => {
    expect(magnifyLayout(L, { x: 0, y: 0, w: 1, h: 1 })).toBe(L);
    const base = baseZoomWindow(9 / 16);
    expect(magnifyLayout(L, { ...base, x: 0 }, 9 / 16)).toBe(L);
  });

  it.each<[string, ZoomWindow]>([
    ["centred", { x: 0.25, y: 0.25, w: 0.5, h: 0.5 }],
    ["at the bottom right", { x: 0.6, y: 0.6, w: 0.4, h: 0.4 }],
    ["at the top left", { x: 0, y: 0.01, w: 0.3, h: 0.3 }],
  ])("lands a %s zoom window exactly on the content rectangle at rest", (_what, z) => {
    const G = magnifyLayout(L, z);
    const r = cardWindow(z);
    // Source fraction -> canvas through the magnified card.
    const at = (fx: number, fy: number) => [G.video.x + ((fx - r.x) / r.w) * G.video.w, G.video.y + ((fy - r.y) / r.h) * G.video.h];
    closeAll(at(z.x, z.y), [L.video.x, L.video.y], "window's top left", 1e-12);
    closeAll(at(z.x + z.w, z.y + z.h), [L.video.x + L.video.w, L.video.y + L.video.h], "window's bottom right", 1e-12);
    const k = r.w / z.w;
    expect(G.barH).toBeCloseTo(L.barH * k, 9);
    expect(G.radius).toBeCloseTo(L.radius * k, 9);
    expect(G.card.y).toBeCloseTo(G.video.y - G.barH, 9);
  });

  it("clamps the card window inside the source, bringing the card's edge into view", () => {
    const z = { x: 0.6, y: 0.6, w: 0.4, h: 0.4 };
    expect(cardWindow(z)).toEqual({ x: 0, y: 0, w: 1, h: 1 });
    const G = magnifyLayout(L, z);
    // The magnified card ends where the card at rest ends: its right and
    // bottom edges (corners, shadow) show on the canvas.
    expect(G.card.x + G.card.w).toBeCloseTo(L.card.x + L.card.w, 9);
    expect(G.card.y + G.card.h).toBeCloseTo(L.card.y + L.card.h, 9);
    // A reframed crop window slides only as far as the source allows.
    expect(cardWindow({ x: 0.9, y: 0.2, w: 0.1, h: 0.4 }, 9 / 16)).toEqual({ x: 1 - 0.5625, y: 0, w: 0.5625, h: 1 });
  });
});

describe("camera-operator placement", () => {
  const W = 1280;
  const H = 720;
  const L = layoutCard(W, H, 1920, 1080, STYLE);

  it("is the identity for no motion", () => {
    const T = operatorTransform(L, { scale: 1, angle: 0, tx: 0, ty: 0 }, W, H);
    expect([T.fit, T.scale, T.angle, T.translateX, T.translateY]).toEqual([1, 1, 0, 0, 0]);
    expect([T.pivotX, T.pivotY]).toEqual([W / 2, H / 2]);
  });

  it("shrinks a card pushed past the canvas edge until it fits", () => {
    const T = operatorTransform(L, { scale: 1.3, angle: 0.2, tx: 0.3, ty: -0.1 }, W, H);
    expect(T.fit).toBeLessThan(1);
    expect(T.translateX).toBeCloseTo(0.3 * L.video.h, 9);
    const B = transformedBounds(L.card, T);
    // Inside the canvas, touching one edge.
    expect(B.x).toBeGreaterThanOrEqual(-1e-9);
    expect(B.y).toBeGreaterThanOrEqual(-1e-9);
    expect(B.x + B.w).toBeLessThanOrEqual(W + 1e-9);
    expect(B.y + B.h).toBeLessThanOrEqual(H + 1e-9);
    const gap = Math.min(B.x, B.y, W - B.x - B.w, H - B.y - B.h);
    expect(gap).toBeCloseTo(0, 9);
  });

  it.each<[string, Partial<CardTransform>]>([
    ["rotated and moved", { angle: 0.4, translateX: 30, translateY: -12, scale: 1.2 }],
    ["shrunk to fit", { angle: -0.7, scale: 0.8, fit: 0.6 }],
    ["turned half round", { angle: Math.PI, scale: 2.5, fit: 0.9, translateY: 50 }],
  ])("untransformPoint undoes applyCardTransform when %s", (_what, part) => {
    const T: CardTransform = { pivotX: 640, pivotY: 360, translateX: 0, translateY: 0, scale: 1, angle: 0, fit: 1, outputCx: 640, outputCy: 360, ...part };
    for (const [x, y] of [
      [0, 0],
      [1280, 720],
      [77.5, 600.25],
      [640, 360],
    ]) {
      const [X, Y] = applyCardTransform(T, x, y);
      const [u, v] = untransformPoint(T, X, Y);
      expect(u).toBeCloseTo(x, 9);
      expect(v).toBeCloseTo(y, 9);
    }
  });
});

describe("drop shadow", () => {
  it.each([
    // [strength, canvas, blur, offset, opacity]
    [35, [1280, 720], 19.62, 5.886, 0.21],
    [100, [1280, 720], 36, 10.8, 0.6],
    [250, [1920, 1080], 54, 16.2, 0.6],
  ] as const)("strength %d on %j gives blur %f, offset %f and opacity %f", (s, [W, H], blur, offset, opacity) => {
    const p = shadowParams(s, W, H);
    expect(p?.blur).toBeCloseTo(blur, 9);
    expect(p?.offset).toBeCloseTo(offset, 9);
    expect(p?.opacity).toBeCloseTo(opacity, 9);
  });

  it.each([0, -20, Number.NaN])("strength %d draws no shadow", (s) => {
    expect(shadowParams(s, 1280, 720)).toBeNull();
  });

  it.each([
    // [point, distance] to a 100 x 60 box at (10, 20) with radius 10
    [[60, 50], -30],
    [[60, 10], 10],
    [[115, 50], 5],
    [[10, 20], 10 * Math.SQRT2 - 10],
    [[0, 10], Math.hypot(20, 20) - 10],
  ] as const)("the rounded card's signed distance at %j is %f", ([x, y], d) => {
    expect(roundedRectDistance(x, y, { x: 10, y: 20, w: 100, h: 60 }, 10)).toBeCloseTo(d, 9);
  });
});

describe("boxBlur", () => {
  const grey = (values: number[]) => new Uint8ClampedArray(values.flatMap((v) => [v, v, v, v]));

  it("blurs three rounds, repeating edge pixels and rounding each step", () => {
    // One row [90, 0, 0], radius 1: the rounds give [60, 30, 0], [50, 30, 10]
    // and [43.3, 30, 16.7]; with zero padding, one round or truncation the
    // ends would differ.
    const px = grey([90, 0, 0]);
    boxBlur(px, 3, 1, 1);
    expect(Array.from(px)).toEqual(Array.from(grey([43, 30, 17])));
  });

  it("blurs columns as well as rows", () => {
    const px = grey([90, 0, 0]);
    boxBlur(px, 1, 3, 1);
    expect(Array.from(px)).toEqual(Array.from(grey([43, 30, 17])));
  });

  it.each([
    ["a uniform image stays", 4, 3, 2, Array(12).fill(77), Array(12).fill(77)],
    ["radius 0 does nothing", 3, 1, 0, [1, 200, 3], [1, 200, 3]],
    ["a single pixel stays", 1, 1, 5, [123], [123]],
  ])("%s", (_what, w, h, r, input, expected) => {
    const px = grey(input);
    boxBlur(px, w, h, r);
    expect(Array.from(px)).toEqual(Array.from(grey(expected)));
  });
});
