// The film look of the preview: per-channel tone curves, saturation, a split
// tone of shadows and highlights, a vignette and luminance-weighted grain that
// changes 24 times per output second. The export grades its frames with the
// same numbers in the same order (src/render/effects/film.cpp), so a preview
// frame and an exported frame carry the same bytes; the golden table in
// tests/fixtures/motion/ holds the renderer's tables, grain and graded
// pictures and film.test.ts checks this file against it.
import type { FilmEmulation, FilmPreset } from "../api/records";

export type Triple = readonly [number, number, number];

export interface FilmPresetParams {
  blackPoint: number;
  contrast: number;
  rolloff: number;
  gamma: number;
  gain: Triple;
  channelGamma: Triple;
  saturation: number;
  shadowTint: Triple;
  shadowAmt: number;
  highlightTint: Triple;
  highlightAmt: number;
  grain: number;
  vignette: number;
}

const look = (
  blackPoint: number,
  contrast: number,
  rolloff: number,
  gamma: number,
  gain: Triple,
  channelGamma: Triple,
  saturation: number,
  shadowTint: Triple,
  shadowAmt: number,
  highlightTint: Triple,
  highlightAmt: number,
  grain: number,
  vignette: number,
): FilmPresetParams =>
  Object.freeze({
    blackPoint,
    contrast,
    rolloff,
    gamma,
    gain,
    channelGamma,
    saturation,
    shadowTint,
    shadowAmt,
    highlightTint,
    highlightAmt,
    grain,
    vignette,
  });

/** The six film stocks, in the order the project's preset names list them. */
export const filmPresets: Readonly<Record<FilmPreset, FilmPresetParams>> = Object.freeze({
  classic: look(0.02, 0.18, 0.5, 1, [1.03, 1, 0.97], [1, 1, 1.02], 1.05, [0.49, 0.5, 0.52], 0.03, [0.53, 0.51, 0.47], 0.04, 0.04, 0.12),
  vintage: look(0.08, 0.05, 0.7, 1.05, [1.05, 1, 0.9], [0.98, 1, 1.05], 0.8, [0.52, 0.53, 0.45], 0.07, [0.55, 0.52, 0.42], 0.08, 0.08, 0.25),
  noir: look(0, 0.4, 0.3, 0.95, [1, 1, 1], [1, 1, 1], 0, [0.49, 0.49, 0.52], 0.03, [0.5, 0.5, 0.5], 0, 0.07, 0.35),
  technicolor: look(0, 0.3, 0.45, 0.97, [1.05, 0.99, 1], [0.97, 1, 1], 1.35, [0.48, 0.49, 0.53], 0.04, [0.53, 0.5, 0.47], 0.04, 0.03, 0.15),
  cinema: look(0.015, 0.22, 0.6, 1, [1, 1, 1], [1, 1, 1], 1, [0.45, 0.51, 0.55], 0.09, [0.55, 0.51, 0.46], 0.08, 0.025, 0.18),
  bleach: look(0, 0.42, 0.35, 0.92, [1, 1, 1], [1, 1, 1], 0.5, [0.5, 0.5, 0.5], 0, [0.51, 0.51, 0.5], 0.02, 0.05, 0.2),
});

/** The preset a project's film names: any string that is not a stock reads as "classic". */
export function filmPresetName(preset: string): FilmPreset {
  return Object.prototype.hasOwnProperty.call(filmPresets, preset) ? (preset as FilmPreset) : "classic";
}

/** The red, green and blue tone curves of a preset, 256 entries each, in [0, 1]. */
export type FilmLuts = readonly [Float64Array, Float64Array, Float64Array];

const clamp = (v: number, lo: number, hi: number) => (v < lo ? lo : v > hi ? hi : v);

export function buildFilmLuts(p: FilmPresetParams): FilmLuts {
  const curve = 1 + 2 * p.contrast;
  const tables = [new Float64Array(256), new Float64Array(256), new Float64Array(256)] as const;
  for (let k = 0; k < 3; k++) {
    const e = p.gamma * p.channelGamma[k];
    const table = tables[k];
    for (let v = 0; v < 256; v++) {
      const x = clamp((v / 255) * p.gain[k], 0, 1);
      const y = Math.pow(x, e);
      const s = y < 0.5 ? 0.5 * Math.pow(2 * y, curve) : 1 - 0.5 * Math.pow(2 * (1 - y), curve);
      const r = s + p.rolloff * (1 - (1 - s) * (1 - s) - s);
      table[v] = clamp(p.blackPoint + r * (1 - p.blackPoint), 0, 1);
    }
  }
  return tables;
}

/** Grain value in [0, 1) of grain cell (x, y) at a phase; all three are unsigned 32-bit. */
export function grainHash(x: number, y: number, phase: number): number {
  let h = Math.imul(x + 1, 0x1f1f1f1f) ^ Math.imul(y + 1, 0x8da6b343) ^ Math.imul(phase + 1, 0xcb1ab31f);
  h ^= h >>> 15;
  h = Math.imul(h, 0x2c1b3c6d);
  h ^= h >>> 12;
  h = Math.imul(h, 0x297a2d39);
  h ^= h >>> 15;
  return (h >>> 0) / 4294967296;
}

/**
 * The grain phase of an output time in seconds: floor(t·24) as an unsigned
 * 32-bit value, wrapping like the renderer's 64-bit conversion does (which
 * saturates far beyond any real time and reads NaN as 0).
 */
export function grainPhase(t: number): number {
  const f = Math.floor(t * 24);
  if (Number.isNaN(f)) return 0;
  if (f >= 9223372036854775807) return 0xffffffff;
  if (f <= -9223372036854775808) return 0;
  return f >>> 0;
}

/** The share of the graded picture, 0..1; 0 (and NaN) means no film pass. */
export function filmAmount(film: FilmEmulation): number {
  const a = clamp(film.intensity / 100, 0, 1);
  return a > 0 ? a : 0;
}

/** A colour fraction times 255 as a byte, halves rounded up, like the export. */
function toByte(v: number): number {
  if (!(v > 0)) return 0;
  if (v >= 254.5) return 255;
  const i = Math.trunc(v);
  return v - i >= 0.5 ? i + 1 : i;
}

// Caches between frames: the tables of the last preset, and the per-column
// values of the last frame size.
let lutName: FilmPreset | null = null;
let luts: FilmLuts | null = null;
let colWidth = -1;
let colHeight = -1;
let colVignette = new Float64Array(0);
let colCells = new Uint32Array(0);

export function lutsFor(name: FilmPreset): FilmLuts {
  if (name !== lutName || luts === null) {
    luts = buildFilmLuts(filmPresets[name]);
    lutName = name;
  }
  return luts;
}

function columnsFor(width: number, height: number): void {
  if (width === colWidth && height === colHeight) return;
  const ix = width > 1 ? 1 / (width - 1) : 0;
  colVignette = new Float64Array(width);
  colCells = new Uint32Array(width);
  for (let x = 0; x < width; x++) {
    const u = x * ix - 0.5;
    colVignette[x] = u * u;
    colCells[x] = Math.floor((x * 1080) / height);
  }
  colWidth = width;
  colHeight = height;
}

const UNIT = Float64Array.from({ length: 256 }, (_, i) => i / 255);

/**
 * Grades an RGBA8 picture (rows top to bottom, tightly packed) in place with
 * the project's film look at output time `t` seconds; alpha is untouched.
 * Nothing happens at an intensity of 0 or less.
 */
export function gradeFilmCpu(data: Uint8ClampedArray | Uint8Array, width: number, height: number, film: FilmEmulation, t: number): void {
  const a = filmAmount(film);
  if (a === 0 || !(width > 0) || !(height > 0)) return;
  const rows = Math.min(height, Math.floor(data.length / (width * 4)));
  if (rows <= 0) return;
  const name = filmPresetName(film.preset);
  const p = filmPresets[name];
  const [tr, tg, tb] = lutsFor(name);
  columnsFor(width, height);
  const vx = colVignette;
  const cells = colCells;

  const phase = grainPhase(t);
  const iy = height > 1 ? 1 / (height - 1) : 0;
  const sat = p.saturation;
  const sr = (p.shadowTint[0] - 0.5) * 2 * p.shadowAmt;
  const sg = (p.shadowTint[1] - 0.5) * 2 * p.shadowAmt;
  const sb = (p.shadowTint[2] - 0.5) * 2 * p.shadowAmt;
  const hr = (p.highlightTint[0] - 0.5) * 2 * p.highlightAmt;
  const hg = (p.highlightTint[1] - 0.5) * 2 * p.highlightAmt;
  const hb = (p.highlightTint[2] - 0.5) * 2 * p.highlightAmt;
  const vignette = p.vignette;
  const grain = p.grain;
  // Above 1080 rows a grain cell spans several pixels: hash once per cell.
  const rowGrain = grain > 0 && height > 1080 ? new Float64Array(cells[width - 1] + 1) : null;

  let i = 0;
  for (let y = 0; y < rows; y++) {
    const ny = y * iy - 0.5;
    const vy2 = ny * ny;
    const cy = grain > 0 ? Math.floor((y * 1080) / height) : 0;
    if (rowGrain) for (let k = 0; k < rowGrain.length; k++) rowGrain[k] = grainHash(k, cy, phase);
    for (let x = 0; x < width; x++, i += 4) {
      const R = data[i];
      const G = data[i + 1];
      const B = data[i + 2];
      let r = tr[R];
      let g = tg[G];
      let b = tb[B];
      const lum = 0.299 * r + 0.587 * g + 0.114 * b;
      r = lum + (r - lum) * sat;
      r += sr * (1 - lum) + hr * lum;
      g = lum + (g - lum) * sat;
      g += sg * (1 - lum) + hg * lum;
      b = lum + (b - lum) * sat;
      b += sb * (1 - lum) + hb * lum;
      if (vignette > 0) {
        const f = clamp((vx[x] + vy2 - 0.12) / 0.38, 0, 1);
        const m = 1 - vignette * (f * f * (3 - 2 * f));
        r *= m;
        g *= m;
        b *= m;
      }
      if (grain > 0) {
        const h = rowGrain ? rowGrain[cells[x]] : grainHash(cells[x], cy, phase);
        const n = 4 * lum * (1 - lum) * grain * (2 * h - 1);
        r += n;
        g += n;
        b += n;
      }
      const or = UNIT[R];
      const og = UNIT[G];
      const ob = UNIT[B];
      data[i] = toByte(clamp(or + (r - or) * a, 0, 1) * 255);
      data[i + 1] = toByte(clamp(og + (g - og) * a, 0, 1) * 255);
      data[i + 2] = toByte(clamp(ob + (b - ob) * a, 0, 1) * 255);
    }
  }
}
