// Speed of the motion maths the page runs on its main thread, over the track
// of a 10-minute recording (60 samples a second, clicks, typing and scrolls).
// Run with `npm run bench` in ui/; not part of the test suite.
import { bench, describe } from "vitest";
import { AutoZoomGenerator } from "./autoZoom";
import { smoothCursorAt } from "./cursor";

const DURATION_MS = 10 * 60 * 1000;
const samples: { tMs: number; x: number; y: number }[] = [];
const clicks: { tMs: number; x: number; y: number }[] = [];
const keys: { tMs: number }[] = [];
const scrolls: { tMs: number; x: number; y: number }[] = [];
// A deterministic wandering cursor: slow drifts with a quick move now and then.
let x = 0.5;
let y = 0.5;
let seed = 7;
const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
for (let t = 0; t < DURATION_MS; t += 1000 / 60) {
  if (rand() < 0.01) {
    x = rand();
    y = rand();
  }
  x = Math.min(1, Math.max(0, x + (rand() - 0.5) * 0.01));
  y = Math.min(1, Math.max(0, y + (rand() - 0.5) * 0.01));
  const tMs = Math.round(t);
  samples.push({ tMs, x, y });
  if (rand() < 0.006) clicks.push({ tMs, x, y });
  if (rand() < 0.02) keys.push({ tMs });
  if (rand() < 0.004) scrolls.push({ tMs, x, y });
}

describe(`10-minute track: ${samples.length} samples, ${clicks.length} clicks, ${keys.length} keys, ${scrolls.length} scrolls`, () => {
  bench("AutoZoomGenerator, whole recording", () => {
    AutoZoomGenerator({ clicks, keys, scrolls, samples }, DURATION_MS);
  });

  let t = 0;
  bench("smoothCursorAt, one frame (smoothing 0.5)", () => {
    t = (t + 16.667) % DURATION_MS;
    smoothCursorAt(samples, t, 0.5);
  });
});
