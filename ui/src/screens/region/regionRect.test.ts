import { describe, expect, it } from "vitest";
import { regionFromDrag } from "./regionRect";

describe("regionFromDrag", () => {
  // A 1000 × 500 window: 2 % is 20 px wide or 10 px high.
  const cases: [string, [number, number, number, number], ReturnType<typeof regionFromDrag>][] = [
    ["a drag down and right", [100, 50, 600, 300], { x: 0.1, y: 0.1, w: 0.5, h: 0.5 }],
    ["the reverse drag gives the same rectangle", [600, 300, 100, 50], { x: 0.1, y: 0.1, w: 0.5, h: 0.5 }],
    ["exactly 2 % wide and high is kept", [0, 0, 20, 10], { x: 0, y: 0, w: 0.02, h: 0.02 }],
    ["1.99 % wide is dropped", [0, 0, 19.9, 100], null],
    ["1.99 % high is dropped", [0, 0, 100, 9.95], null],
    ["a click without movement is dropped", [300, 200, 300, 200], null],
    ["a drag that leaves the window is not clamped", [-100, 250, 1100, 600], { x: -0.1, y: 0.5, w: 1.2, h: 0.7 }],
  ];
  it.each(cases)("%s", (_name, [x0, y0, x1, y1], expected) => {
    const got = regionFromDrag({ x0, y0, x1, y1 }, 1000, 500);
    if (expected === null) expect(got).toBeNull();
    else for (const k of ["x", "y", "w", "h"] as const) expect(got?.[k]).toBeCloseTo(expected[k], 10);
  });

  it("a window without size gives nothing", () => {
    expect(regionFromDrag({ x0: 0, y0: 0, x1: 50, y1: 50 }, 0, 500)).toBeNull();
  });
});
