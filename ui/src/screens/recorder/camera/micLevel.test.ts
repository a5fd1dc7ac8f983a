import { describe, expect, it } from "vitest";
import { levelTarget, quantiseLevel, shouldPublish, smoothLevel } from "./micLevel";

const block = (f: (i: number) => number) => Uint8Array.from({ length: 1024 }, (_, i) => f(i));

describe("level of a block of samples", () => {
  const cases: [string, Uint8Array, number][] = [
    ["silence", block(() => 128), 0],
    ["full-scale square wave: a full bar", block((i) => (i % 2 ? 255 : 0)), 1],
    // rms 0.25 × 3.4 = 0.85
    ["square wave at a quarter of full scale", block((i) => (i % 2 ? 160 : 96)), 0.85],
    // rms 20/128 stays below 1/3.4
    ["quiet enough to stay below the top", block((i) => (i % 2 ? 148 : 108)), (20 / 128) * 3.4],
  ];
  it.each(cases)("%s", (_name, samples, level) => {
    expect(levelTarget(samples)).toBeCloseTo(level, 10);
  });
});

describe("smoothing: fast attack, slow fall", () => {
  const cases: [string, number, number, number][] = [
    ["a louder target is taken at once", 0.2, 0.9, 0.9],
    ["a quieter target pulls down by 18 %", 1, 0, 0.82],
    ["between", 0.5, 0.1, 0.5 * 0.82 + 0.1 * 0.18],
    ["equal stays", 0.4, 0.4, 0.4],
  ];
  it.each(cases)("%s", (_name, held, target, next) => {
    expect(smoothLevel(held, target)).toBeCloseTo(next, 12);
  });

  it("silence after a full bar falls to 0 in steps of 1/40", () => {
    let held = 1;
    const shown: number[] = [];
    for (let frame = 0; frame < 40 && (shown.length === 0 || shown[shown.length - 1] > 0); frame++) {
      held = smoothLevel(held, 0);
      shown.push(quantiseLevel(held));
    }
    expect(shown[0]).toBe(0.825);
    expect(shown[shown.length - 1]).toBe(0);
    // 0.82^n < 1/80 from n = 23 on
    expect(shown.length).toBe(23);
    for (const s of shown) expect(Math.round(s * 40)).toBeCloseTo(s * 40, 10);
  });
});

describe("publication", () => {
  const cases: [string, number, number, number, number, boolean][] = [
    ["changed after 50 ms", 0.5, 0.4, 150, 100, true],
    ["changed after 49 ms", 0.5, 0.4, 149, 100, false],
    ["unchanged after a second", 0.5, 0.5, 1100, 100, false],
    ["the first change", 0.025, 0, 16, -Infinity, true],
  ];
  it.each(cases)("%s", (_name, shown, last, time, lastAt, out) => {
    expect(shouldPublish(shown, last, time, lastAt)).toBe(out);
  });
});
