import { describe, expect, it } from "vitest";
import type { CutRange, SpeedSegment } from "../api/records";
import { buildTimeMap } from "../motion/timeMap";
import {
  accumulateFrame,
  backingSize,
  cameraFrameSync,
  clicksBetween,
  CPU_PAUSED_BUDGET,
  CPU_PLAYING_BUDGET,
  decideSync,
  displayBox,
  frameDurationMs,
  hasSeekLanded,
  isFrameAt,
  musicFrameSync,
  needsSeek,
  outputAspect,
  outputSize,
  pixelBudget,
  reframeCropAspect,
  stepClock,
  type ClipState,
  type FilmPath,
  type VideoFrameState,
} from "./playback";

const cut = (startMs: number, endMs: number): CutRange => ({ id: `c${startMs}`, startMs, endMs });
const speed = (startMs: number, endMs: number, factor: number): SpeedSegment => ({ id: `s${startMs}`, startMs, endMs, factor, rampInMs: 0, rampOutMs: 0 });
const sized = (resolution: string, aspect: string, width: number, height: number, autoReframe = false) => ({
  export: { resolution: resolution as never },
  style: { aspect: aspect as never, autoReframe },
  recording: { width, height },
});

describe("output size", () => {
  it.each([
    ["source, auto: odd sides lose their lowest bit", "source", "auto", 1367, 769, [1366, 768]],
    ["1080p, 9:16: the base is the short side", "1080p", "9:16", 1920, 1080, [1080, 1920]],
    ["4k, 16:9", "4k", "16:9", 1920, 1080, [3840, 2160]],
    ["720p, 4:3", "720p", "4:3", 1920, 1080, [960, 720]],
    ["720p, 9:16", "720p", "9:16", 1280, 720, [720, 1280]],
    ["1080p, auto: 16:9 whatever the recording's shape", "1080p", "auto", 1000, 1000, [1920, 1080]],
    ["source, 1:1: the short side squared", "source", "1:1", 1367, 769, [768, 768]],
    ["source, 4:3 of an odd recording", "source", "4:3", 1367, 769, [1024, 768]],
    ["source, 9:16 of a landscape recording", "source", "9:16", 1920, 1080, [1080, 1920]],
  ] as const)("%s", (_, resolution, aspect, w, h, expected) => {
    expect(outputSize(sized(resolution, aspect, w, h))).toEqual(expected);
  });

  it("gives the aspect of that size, and 16:9 for a recording without pixels", () => {
    expect(outputAspect(sized("1080p", "9:16", 1920, 1080))).toBeCloseTo(1080 / 1920, 12);
    expect(outputAspect(sized("source", "auto", 0, 0))).toBeCloseTo(16 / 9, 12);
  });

  it.each([
    ["off: no crop", "1080p", "9:16", 1920, 1080, false, 1],
    ["on, same shape: no crop", "1080p", "16:9", 1920, 1080, true, 1],
    ["on, portrait of a landscape recording", "1080p", "9:16", 1920, 1080, true, 1080 / 1920 / (1920 / 1080)],
    ["on, clamped to 1/20", "720p", "9:16", 20000, 100, true, 0.05],
  ] as const)("reframing crop aspect %s", (_, resolution, aspect, w, h, on, expected) => {
    expect(reframeCropAspect(sized(resolution, aspect, w, h, on))).toBeCloseTo(expected, 9);
  });
});

describe("canvas size", () => {
  it.each([
    ["off", "none", false, 2_073_600],
    ["off", "none", true, 2_073_600],
    ["GPU, playing", "gpu", true, 518_400],
    ["GPU, paused", "gpu", false, 2_073_600],
    ["CPU, playing", "cpu", true, 230_400],
    ["CPU, paused", "cpu", false, 1_600_000],
  ] as const)("film %s: budget", (_, film, playing, budget) => {
    expect(pixelBudget(film as FilmPath, playing)).toBe(budget);
  });

  it.each([
    ["a wide container is limited by its height", 1600, 600, 16 / 9, [1066.67, 600]],
    ["a tall container by its width", 800, 900, 16 / 9, [800, 450]],
    ["a portrait output in a wide container", 1200, 800, 9 / 16, [450, 800]],
  ] as const)("display box: %s", (_, cw, ch, aspect, expected) => {
    const box = displayBox(cw, ch, aspect);
    expect(box?.[0]).toBeCloseTo(expected[0], 1);
    expect(box?.[1]).toBeCloseTo(expected[1], 1);
  });

  it("draws nothing into a container without room", () => {
    expect(displayBox(0, 500, 16 / 9)).toBeNull();
    expect(displayBox(500, 0, 16 / 9)).toBeNull();
  });

  it.each([
    ["film on the CPU while playing", CPU_PLAYING_BUDGET, 1280, 720, 2, CPU_PLAYING_BUDGET],
    ["film on the CPU while paused", CPU_PAUSED_BUDGET, 1280, 720, 2, CPU_PAUSED_BUDGET],
    ["a box smaller than the budget keeps its pixels", CPU_PAUSED_BUDGET, 400, 225, 1, 400 * 225],
    ["the device pixel ratio counts when there is room", 2_073_600, 640, 360, 2, 1280 * 720],
  ] as const)("backing size: %s", (_, budget, W, H, dpr, pixels) => {
    const [bw, bh] = backingSize(W, H, dpr, budget);
    expect(Math.abs(bw * bh - pixels) / pixels).toBeLessThan(0.005);
    expect(bw / bh).toBeCloseTo(W / H, 2);
  });

  it("never gives a canvas without pixels", () => {
    expect(backingSize(0.2, 0.1, 1, 100)).toEqual([1, 1]);
  });
});

const FRAME = frameDurationMs(30);
const frame = (supported: boolean, serial: number, mediaTimeMs: number): VideoFrameState => ({ supported, serial, mediaTimeMs });

describe("frame tests", () => {
  it.each([
    ["without frame callbacks every frame passes", frame(false, 0, 0), 5000, true],
    ["within 1.1 frame", frame(true, 3, 1000), 1036, true],
    ["beyond 1.1 frame", frame(true, 3, 1000), 1037, false],
  ] as const)("isFrameAt: %s", (_, state, t, expected) => {
    expect(isFrameAt(state, t, FRAME)).toBe(expected);
  });

  it.each([
    ["no callbacks, 5 ms off: left alone", 1005, frame(false, 0, 0), 1000, false],
    ["no callbacks, 20 ms off: seek", 1020, frame(false, 0, 0), 1000, true],
    ["frame shown, video 45 ms off (within 1.5 frame): left alone", 1045, frame(true, 4, 1000), 1000, false],
    ["frame shown, video 60 ms off: seek", 1060, frame(true, 4, 1000), 1000, true],
    ["frame elsewhere, video 8 ms off: left alone", 1008, frame(true, 4, 400), 1000, false],
    ["frame elsewhere, video 30 ms off: seek", 1030, frame(true, 4, 400), 1000, true],
  ] as const)("needsSeek: %s", (_, videoMs, state, t, expected) => {
    expect(needsSeek(videoMs, state, t, FRAME)).toBe(expected);
  });

  it.each([
    ["no callbacks: landed at once", frame(false, 0, 0), 0, 5000, true],
    ["no new frame yet", frame(true, 7, 5000), 7, 5000, false],
    ["the next frame at the target", frame(true, 8, 5040), 7, 5000, true],
    ["the next frame elsewhere", frame(true, 8, 1000), 7, 5000, false],
    ["two frames later, wherever they are", frame(true, 9, 1000), 7, 5000, true],
  ] as const)("hasSeekLanded: %s", (_, state, after, t, expected) => {
    expect(hasSeekLanded(state, after, t, FRAME)).toBe(expected);
  });
});

describe("output clock", () => {
  it.each([
    ["forced: processed without advancing", 50, 30, true, { process: true, advanceMs: 0, remainingMs: 0 }],
    ["less than a tick waits", 20, 30, false, { process: false, advanceMs: 0, remainingMs: 20 }],
    ["one whole tick", 40, 25, false, { process: true, advanceMs: 40, remainingMs: 0 }],
    ["two ticks and a rest", 90, 25, false, { process: true, advanceMs: 80, remainingMs: 10 }],
    ["a rate below 1 ticks once a second", 999, 0, false, { process: false, advanceMs: 0, remainingMs: 999 }],
  ] as const)("stepClock: %s", (_, acc, rate, forced, expected) => {
    const step = stepClock(acc, rate, forced);
    expect(step.process).toBe(expected.process);
    expect(step.advanceMs).toBeCloseTo(expected.advanceMs, 9);
    expect(step.remainingMs).toBeCloseTo(expected.remainingMs, 9);
  });

  it("takes a tick that the float sum falls just short of", () => {
    const third = 1000 / 30;
    const step = stepClock(third - 0.0005, 30, false);
    expect(step.process).toBe(true);
    expect(step.advanceMs).toBeCloseTo(third, 9);
    expect(step.remainingMs).toBe(0);
  });

  it("adds at most 100 ms per frame after a stalled page, and nothing on the first frame", () => {
    expect(accumulateFrame(0, null, 5000)).toBe(0);
    const acc = accumulateFrame(0, 1000, 1250);
    expect(acc).toBe(100);
    expect(stepClock(acc, 30, false).advanceMs).toBeCloseTo(100, 9);
    expect(accumulateFrame(5, 1000, 990)).toBe(5);
  });
});

describe("sync decision", () => {
  // Kept: [0, 3000) and [5000, 10000); output 0..8000.
  const cutMap = buildTimeMap(0, 10000, [cut(3000, 5000)], []);
  // Plays [2000, 4000) at double speed.
  const speedMap = buildTimeMap(0, 10000, [], [speed(2000, 4000, 2)]);

  it.each([
    ["a cut crossed: seek past it", cutMap, 5010, 3000, 2990, { seek: true, sourceMs: 5010, outputMs: 3010, playbackRate: 1 }],
    ["a cut crossed, the video already past it: follow the video", cutMap, 5010, 5020, 2990, { seek: false, sourceMs: 5020, outputMs: 3020, playbackRate: 1 }],
    ["in step: the target", cutMap, 1000, 1020, 990, { seek: false, sourceMs: 1000, outputMs: 1000, playbackRate: 1 }],
    ["100 ms ahead: a fifth of the way towards the video", cutMap, 1000, 1100, 990, { seek: false, sourceMs: 1020, outputMs: 1020, playbackRate: 1 }],
    ["100 ms behind: never back before the previous time", cutMap, 1000, 900, 995, { seek: false, sourceMs: 995, outputMs: 995, playbackRate: 1 }],
    ["more than 160 ms ahead: onto the video", cutMap, 1000, 1300, 990, { seek: false, sourceMs: 1300, outputMs: 1300, playbackRate: 1 }],
    ["more than 160 ms behind: no further back than the previous time", cutMap, 1000, 700, 990, { seek: false, sourceMs: 990, outputMs: 990, playbackRate: 1 }],
    ["the video just inside a cut: keep the clock", cutMap, 2990, 3010, 2980, { seek: false, sourceMs: 2990, outputMs: 2990, playbackRate: 1 }],
    ["the video far into a cut ahead: seek to the next kept moment", cutMap, 2000, 4000, 1990, { seek: true, sourceMs: 5000, outputMs: 3000, playbackRate: 1 }],
    ["the video in a cut behind the target: seek to the target", cutMap, 6000, 4000, 5990, { seek: true, sourceMs: 6000, outputMs: 4000, playbackRate: 1 }],
    ["inside a speed segment the video plays at its speed", speedMap, 2500, 2500, 2480, { seek: false, sourceMs: 2500, outputMs: 2250, playbackRate: 2 }],
  ] as const)("%s", (_, map, target, v, prev, expected) => {
    const d = decideSync(map, target, v, prev, FRAME);
    expect(d.seek).toBe(expected.seek);
    expect(d.sourceMs).toBeCloseTo(expected.sourceMs, 6);
    expect(d.outputMs).toBeCloseTo(expected.outputMs, 6);
    expect(d.playbackRate).toBe(expected.playbackRate);
  });

  it("takes the target as the previous time when none is given", () => {
    expect(decideSync(cutMap, 1000, 1000, undefined, FRAME).sourceMs).toBe(1000);
  });
});

describe("camera clip and music", () => {
  const map = buildTimeMap(0, 20000, [], []);
  const cam = { offsetMs: 1000, durationMs: 10000 };
  const clip = (currentTimeS: number, over: Partial<ClipState> = {}): ClipState => ({ currentTimeS, paused: false, seeking: false, playbackRate: 1, ...over });

  it.each([
    ["60 ms ahead: slowed to 0.96", 5000, 4980, clip(4.06), { playbackRate: 0.96 }],
    ["60 ms behind: sped up to 1.04", 5000, 4980, clip(3.94), { playbackRate: 1.04 }],
    ["in step and paused: plays", 5000, 4980, clip(4.0, { paused: true }), { play: true }],
    ["400 ms off: re-seeked", 5000, 4980, clip(4.4), { seekToS: 4 }],
    ["just came into range: re-seeked", 1010, 990, clip(0.3), { playbackRate: undefined, seekToS: 0.01 }],
  ] as const)("playing, %s", (_, z, prev, state, expected) => {
    const r = cameraFrameSync(map, cam, z, true, prev, state, FRAME);
    for (const [k, v] of Object.entries(expected)) {
      if (typeof v === "number") expect(r.action[k as keyof typeof r.action]).toBeCloseTo(v, 9);
      else expect(r.action[k as keyof typeof r.action]).toBe(v);
    }
    expect(r.prevMs).toBe(z);
  });

  it("re-seeks on the first frame after a start, and waits while the clip seeks", () => {
    expect(cameraFrameSync(map, cam, 5000, true, null, clip(4.0), FRAME).action.seekToS).toBeCloseTo(4, 9);
    expect(cameraFrameSync(map, cam, 5000, true, null, clip(4.0, { seeking: true }), FRAME).action.seekToS).toBeUndefined();
  });

  it.each([
    ["before the clip: paused and rewound", 500, true, clip(2), { pause: true, seekToS: 0 }],
    ["after the clip's end and a second: paused", 12500, true, clip(5), { pause: true }],
    ["paused preview, clip 50 ms off: placed", 5000, false, clip(4.05), { pause: true, seekToS: 4 }],
    ["paused preview, clip 20 ms off: left", 5000, false, clip(4.02), { pause: true }],
  ] as const)("%s", (_, z, playing, state, expected) => {
    expect(cameraFrameSync(map, cam, z, playing, 4000, state, FRAME).action).toEqual(expected);
  });

  it.each([
    ["before its offset: paused", 1500, true, { currentTimeS: 0, paused: true }, { pause: true }],
    ["from its offset on: plays at the output time", 2500, true, { currentTimeS: 0, paused: true }, { seekToS: 0.5, play: true }],
    ["close enough: not re-seeked", 2500, true, { currentTimeS: 0.6, paused: false }, {}],
    ["preview paused: paused", 2500, false, { currentTimeS: 0.5, paused: false }, { pause: true }],
    ["past its end: left to end", 9000, true, { currentTimeS: 5, paused: true }, {}],
  ] as const)("music with a 2 s offset, %s", (_, outputMs, playing, state, expected) => {
    expect(musicFrameSync(outputMs, 2000, 5, playing, state)).toEqual(expected);
  });
});

describe("click sounds", () => {
  const map = buildTimeMap(0, 10000, [cut(3000, 5000)], []);
  const clicks = [{ tMs: 1000 }, { tMs: 1100 }, { tMs: 3500 }, { tMs: 5200 }];
  it.each([
    ["each kept click in a short step sounds once", 950, 1100, 2],
    ["the start of the step is excluded, its end included", 1000, 1100, 1],
    ["clicks inside a cut stay silent", 3400, 3600, 0],
    ["a jump of 400 ms or more sounds nothing", 900, 1300, 0],
    ["a backward step sounds nothing", 1200, 950, 0],
    ["without a previous time nothing sounds", null, 1100, 0],
    ["a kept click after a cut sounds", 5100, 5300, 1],
  ] as const)("%s", (_, prev, z, expected) => {
    expect(clicksBetween(map, clicks, prev, z)).toBe(expected);
  });
});
