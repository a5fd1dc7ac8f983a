import { describe, expect, it } from "vitest";
import { clipElapsed, clipOffsetMs, resumed, type ClipClock } from "./clipTiming";

// A clip begun at 1000 ms on the page clock; each case plays pauses and asks the duration at `stopAt`.
describe("clip duration", () => {
  const cases: { name: string; pauses: [number, number | null][]; stopAt: number; duration: number }[] = [
    { name: "no pause", pauses: [], stopAt: 11_000, duration: 10_000 },
    { name: "one 3 s pause", pauses: [[4000, 7000]], stopAt: 11_000, duration: 7000 },
    { name: "stopped while paused: the open pause counts", pauses: [[4000, 7000], [9000, null]], stopAt: 11_000, duration: 5000 },
    { name: "two pauses", pauses: [[2000, 2500], [6000, 8000]], stopAt: 11_000, duration: 7500 },
    { name: "paused at once and stopped paused", pauses: [[1000, null]], stopAt: 5000, duration: 0 },
  ];
  it.each(cases)("$name", ({ pauses, stopAt, duration }) => {
    let clock: ClipClock = { startedAt: 1000, pausedTotal: 0, pauseStartedAt: 0 };
    let paused = false;
    for (const [from, to] of pauses) {
      clock = { ...clock, pauseStartedAt: from };
      paused = true;
      if (to !== null) {
        clock = resumed(clock, to);
        paused = false;
      }
    }
    expect(clipElapsed(clock, stopAt, paused)).toBe(duration);
  });

  it("a resume without a pause changes nothing", () => {
    const clock = { startedAt: 5, pausedTotal: 40, pauseStartedAt: 0 };
    expect(resumed(clock, 900)).toEqual(clock);
  });
});

describe("clip offset against the screen recording", () => {
  const cases: [string, number, number | null, number][] = [
    ["the clip began 1.2 s before start_recording answered", 1000, 2200, -1200],
    ["rounded to whole milliseconds", 1000.4, 1350.9, -351],
    ["no answer time marked: 0", 1000, null, 0],
    ["same moment", 500, 500, 0],
  ];
  it.each(cases)("%s", (_name, clipStart, screenStart, offset) => {
    expect(clipOffsetMs(clipStart, screenStart)).toBe(offset);
  });
});
