// The preview's film grade is the export's: tone curves, grain and whole
// graded pictures computed by the renderer (tests/fixtures/motion/) are
// recomputed here byte for byte.
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import type { FilmEmulation, FilmPreset } from "../api/records";
import { buildFilmLuts, filmPresets, gradeFilmCpu, grainHash, grainPhase } from "./film";

interface FilmVectors {
  luts: { preset: FilmPreset; tables: number[][] }[];
  grainHash: [number, number, number, number][];
  grades: { preset: string; intensity: number; t: number; width: number; height: number; input: string; output: string }[];
}

const film: FilmVectors = JSON.parse(
  readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), "../../../tests/fixtures/motion/motion-vectors.json"), "utf8"),
).film;

const bytes = (hex: string) => Uint8ClampedArray.from(hex.match(/../g) ?? [], (h) => parseInt(h, 16));

/** Where two pictures differ, as "(x, y) channel: got a, want b" lines (at most five). */
function differences(got: Uint8ClampedArray, want: Uint8ClampedArray, width: number): string[] {
  const out: string[] = [];
  for (let i = 0; i < want.length && out.length < 5; i++) {
    if (got[i] !== want[i]) {
      const px = i >> 2;
      out.push(`(${px % width}, ${Math.floor(px / width)}) ${"RGBA"[i & 3]}: got ${got[i]}, the renderer has ${want[i]}`);
    }
  }
  return out;
}

describe("the preview's film look matches the renderer's", () => {
  it("has the renderer's six stocks", () => {
    expect(Object.keys(filmPresets)).toEqual(film.luts.map((l) => l.preset));
  });

  it.each(film.luts.map((l) => [l.preset, l] as const))("tone curves of %s", (name, l) => {
    const tables = buildFilmLuts(filmPresets[name]);
    tables.forEach((table, k) => {
      table.forEach((v, i) => {
        if (!(Math.abs(v - l.tables[k][i]) <= 1e-9)) expect.fail(`${name} channel ${k} entry ${i}: got ${v}, the renderer has ${l.tables[k][i]}`);
      });
    });
  });

  it("grain hash, including cells and phases that wrap", () => {
    for (const [x, y, phase, value] of film.grainHash) expect(grainHash(x, y, phase), `cell ${x}, ${y} phase ${phase}`).toBe(value);
  });

  it.each(film.grades.map((g) => [`${g.preset} ${g.intensity} % at ${g.t} s, ${g.width}x${g.height}`, g] as const))(
    "graded picture: %s",
    (_, g) => {
      const picture = bytes(g.input);
      gradeFilmCpu(picture, g.width, g.height, { preset: g.preset as FilmPreset, intensity: g.intensity }, g.t);
      expect(differences(picture, bytes(g.output), g.width)).toEqual([]);
    },
  );

  it("caches follow a change of preset and of frame size", () => {
    // Every ordered pair of pictures that share a width, a height or a preset
    // but not all three, graded one after the other, comes out as on its own.
    const sizes = new Map<string, FilmVectors["grades"][number]>();
    for (const g of film.grades) sizes.set(`${g.preset} ${g.width}x${g.height}`, g);
    const some = [...sizes.values()];
    for (const a of some) {
      for (const b of some) {
        if (a === b || (a.width !== b.width && a.height !== b.height && a.preset !== b.preset)) continue;
        const pair = `${a.preset} ${a.width}x${a.height} then ${b.preset} ${b.width}x${b.height}`;
        for (const g of [a, b]) {
          const picture = bytes(g.input);
          gradeFilmCpu(picture, g.width, g.height, { preset: g.preset as FilmPreset, intensity: g.intensity }, g.t);
          expect(differences(picture, bytes(g.output), g.width), pair).toEqual([]);
        }
      }
    }
  });

  it.each([
    ["a negative intensity", -20],
    ["no number", Number.NaN],
  ] as const)("%s leaves the picture untouched", (_, intensity) => {
    const g = film.grades.find((c) => c.intensity === 100)!;
    const picture = bytes(g.input);
    const look: FilmEmulation = { preset: "noir", intensity };
    gradeFilmCpu(picture, g.width, g.height, look, 0);
    expect(picture).toEqual(bytes(g.input));
  });

  it.each([
    [0, 0],
    [1 / 24 - 1e-9, 0],
    [1 / 24, 1],
    [2.51, 60],
    [-0.01, 0xffffffff],
    [Number.NaN, 0],
    [1e30, 0xffffffff],
  ])("grain phase of %f s is %i", (t, phase) => {
    expect(grainPhase(t)).toBe(phase);
  });
});
