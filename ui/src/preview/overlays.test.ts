// The overlays' geometry and timing: blur boxes and their pixelation, the
// camera bubble's box, annotation fades, arrow heads, keystroke labels and
// the shown presses, the caption and karaoke word of an instant.
import { describe, expect, it } from "vitest";
import type { CameraOverlay } from "../api/records";
import { cineWarp } from "../motion/cinematic";
import type { CardTransform } from "../motion/cursor";
import {
  annotationAlpha,
  arrowHead,
  blurBlockSize,
  blurRegionBox,
  cameraBubbleBox,
  captionAt,
  currentWordIndex,
  keystrokeLabel,
  pixelate,
  shownKeystrokes,
} from "./overlays";

const IDENTITY: CardTransform = { pivotX: 640, pivotY: 360, translateX: 0, translateY: 0, scale: 1, angle: 0, fit: 1, outputCx: 640, outputCy: 360 };

describe("privacy blur", () => {
  it.each([
    [1280, 720, 14],
    [1920, 1080, 22],
    [320, 180, 8],
    [200, 1000, 8],
  ])("a %d x %d canvas pixelates in blocks of %d", (W, H, b) => {
    expect(blurBlockSize(W, H)).toBe(b);
  });

  it("averages each block, cutting the last ones at the box's edge, alpha untouched", () => {
    // A 10 x 9 box in blocks of 8: blocks of 8x8, 2x8, 8x1 and 2x1.
    const w = 10;
    const h = 9;
    const px = new Uint8ClampedArray(w * h * 4);
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const o = (y * w + x) * 4;
        px.set([x < 8 ? (x % 2) * 101 : 10 + x, y, 7, 200 + x], o);
      }
    }
    pixelate(px, w, h, 8);
    const at = (x: number, y: number) => Array.from(px.slice((y * w + x) * 4, (y * w + x) * 4 + 4));
    // Mean of 0 and 101 is 50.5 → 51; rows 0..7 average to 3.5 → 4.
    expect(at(0, 0)).toEqual([51, 4, 7, 200]);
    expect(at(7, 7)).toEqual([51, 4, 7, 207]);
    expect(at(8, 0)).toEqual([19, 4, 7, 208]);
    expect(at(9, 3)).toEqual([19, 4, 7, 209]);
    expect(at(3, 8)).toEqual([51, 8, 7, 203]);
    expect(at(9, 8)).toEqual([19, 8, 7, 209]);
  });

  const content = { x: 100, y: 50, w: 800, h: 450 };
  const full = { x: 0, y: 0, w: 1, h: 1 };
  const region = (x: number, y: number, w: number, h: number) => ({ startMs: 1000, endMs: 2000, x, y, w, h });

  it.each<[string, ReturnType<typeof region>, number, [number, number, number, number] | null]>([
    ["inside the content", region(0.25, 0.25, 0.5, 0.5), 1500, [300, 162, 700, 388]],
    ["shown from its start", region(0.25, 0.25, 0.5, 0.5), 1000, [300, 162, 700, 388]],
    ["gone at its end", region(0.25, 0.25, 0.5, 0.5), 2000, null],
    ["cut at the content's edge", region(0.8, -0.1, 0.5, 0.3), 1500, [740, 50, 900, 140]],
    ["wholly outside the window", region(1.1, 0.2, 0.2, 0.2), 1500, null],
  ])("a region %s", (_what, r, t, box) => {
    expect(blurRegionBox(1280, 720, content, full, null, IDENTITY, r, t)).toEqual(box);
  });

  it("follows the zoom window, the tilt and the operator's transform, and stays on the canvas", () => {
    const r = region(0.5, 0.5, 0.1, 0.1);
    // Zoomed into the bottom-right quarter: the region is the quarter's top-left fifth.
    expect(blurRegionBox(1280, 720, content, { x: 0.5, y: 0.5, w: 0.5, h: 0.5 }, null, IDENTITY, r, 1500)).toEqual([100, 50, 260, 140]);
    const warp = cineWarp({ x: 100, y: 50, w: 800, h: 450 }, 800, { amount: 1, dir: 1, blur: false });
    const tilted = blurRegionBox(1280, 720, content, full, warp, IDENTITY, r, 1500);
    expect(tilted).not.toBeNull();
    expect(tilted).not.toEqual([500, 275, 580, 320]);
    const shift = (translateX: number) => blurRegionBox(1280, 720, content, full, null, { ...IDENTITY, translateX }, r, 1500);
    expect(shift(200)).toEqual([700, 275, 780, 320]);
    expect(shift(740)).toEqual([1240, 275, 1280, 320]);
    expect(shift(1000)).toBeNull();
    // A window with no width draws nothing.
    expect(blurRegionBox(1280, 720, content, { x: 0, y: 0, w: 0, h: 1 }, null, IDENTITY, r, 1500)).toBeNull();
  });
});

describe("camera bubble", () => {
  const overlay = (corner: CameraOverlay["corner"], shape: CameraOverlay["shape"], sizePct = 20) => ({ corner, shape, sizePct });

  it.each<[CameraOverlay["corner"], CameraOverlay["shape"], { x: number; y: number; w: number; h: number; radius: number }]>([
    ["topLeft", "circle", { x: 18, y: 18, w: 144, h: 144, radius: 72 }],
    ["topRight", "circle", { x: 1280 - 18 - 144, y: 18, w: 144, h: 144, radius: 72 }],
    ["bottomLeft", "rounded", { x: 18, y: 720 - 18 - 108, w: 144, h: 108, radius: 23.04 }],
    ["bottomRight", "rounded", { x: 1280 - 18 - 144, y: 720 - 18 - 108, w: 144, h: 108, radius: 23.04 }],
  ])("%s %s on 1280 x 720", (corner, shape, box) => {
    const b = cameraBubbleBox(overlay(corner, shape), 1280, 720);
    for (const k of ["x", "y", "w", "h", "radius"] as const) expect(b[k]).toBeCloseTo(box[k], 9);
  });

  it.each([
    [80, 360],
    [2, 36],
  ])("size %d per cent is clamped to %d pixels", (sizePct, s) => {
    expect(cameraBubbleBox(overlay("topLeft", "circle", sizePct), 1280, 720).w).toBeCloseTo(s, 9);
  });
});

describe("annotations", () => {
  it.each([
    // [start, end, t, alpha]
    [1000, 3000, 1000, 0],
    [1000, 3000, 1075, 0.5],
    [1000, 3000, 1150, 1],
    [1000, 3000, 2925, 0.5],
    [1000, 1200, 1100, 100 / 150],
  ])("from %d to %d at %d is at opacity %f", (startMs, endMs, t, a) => {
    expect(annotationAlpha({ startMs, endMs }, t)).toBeCloseTo(a, 9);
  });

  it.each([
    ["left to right", 100, 0],
    ["right to left", -100, 0],
    ["upwards", 0, -80],
    ["down and left", -60, 90],
  ])("an arrow drawn %s points its head at its end point", (_what, w, h) => {
    const lw = 4;
    const head = arrowHead(200, 200, w, h, lw);
    const tip = [200 + w, 200 + h];
    const back = [-w / Math.hypot(w, h), -h / Math.hypot(w, h)];
    for (const [hx, hy] of head) {
      const dx = hx - tip[0];
      const dy = hy - tip[1];
      expect(Math.hypot(dx, dy)).toBeCloseTo(14, 9);
      // Each stroke runs back along the shaft, 25 degrees off it.
      expect((dx * back[0] + dy * back[1]) / 14).toBeCloseTo(Math.cos((25 * Math.PI) / 180), 9);
    }
  });
});

describe("keystrokes", () => {
  const key = (k: string, mods: Partial<{ ctrl: boolean; alt: boolean; shift: boolean; meta: boolean }> = {}) => ({
    tMs: 0,
    key: k,
    ctrl: false,
    alt: false,
    shift: false,
    meta: false,
    ...mods,
  });

  it.each([
    [key("A"), "A"],
    [key("S", { ctrl: true }), "⌃S"],
    [key("Tab", { alt: true, shift: true }), "⌥⇧Tab"],
    [key("K", { meta: true, ctrl: true, shift: true, alt: true }), "⌃⌥⇧⌘K"],
    [key("Space", { meta: true }), "⌘Space"],
  ])("%j reads %s", (k, label) => {
    expect(keystrokeLabel(k)).toBe(label);
  });

  it("shows only the last three presses within 1200 ms, each for exactly 1200 ms", () => {
    const keys = [100, 200, 300, 400].map((tMs, i) => ({ tMs, id: i }));
    expect(shownKeystrokes(keys, 500).map((k) => k.id)).toEqual([1, 2, 3]);
    expect(shownKeystrokes(keys, 1299).map((k) => k.id)).toEqual([1, 2, 3]);
    expect(shownKeystrokes(keys, 1300).map((k) => k.id)).toEqual([1, 2, 3]);
    expect(shownKeystrokes(keys, 1400).map((k) => k.id)).toEqual([2, 3]);
    expect(shownKeystrokes(keys, 1600)).toEqual([]);
    expect(shownKeystrokes(keys, 50)).toEqual([]);
  });
});

describe("captions", () => {
  const cap = (startMs: number, endMs: number, text: string) => ({ startMs, endMs, text });

  it.each([
    ["the first covering caption", [cap(0, 1000, "one"), cap(500, 1500, "two")], 700, "one"],
    ["a later one once the first has ended", [cap(0, 1000, "one"), cap(500, 1500, "two")], 1000, "two"],
    ["nothing for a blank first caption, not the overlapping later one", [cap(0, 1000, "  "), cap(0, 1000, "two")], 500, null],
    ["nothing outside every span", [cap(0, 1000, "one")], 1000, null],
  ])("%s", (_what, captions, t, text) => {
    expect(captionAt(captions, t)?.text ?? null).toBe(text);
  });

  it.each([
    [900, -1],
    [1000, 0],
    [1999, 0],
    [2500, 1],
    [9000, 2],
  ])("at %d the current karaoke word is %d", (t, k) => {
    const words = [1000, 2000, 3000].map((startMs) => ({ startMs }));
    expect(currentWordIndex(words, t)).toBe(k);
  });
});
