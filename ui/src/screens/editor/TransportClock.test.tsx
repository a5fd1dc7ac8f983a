import { act } from "react";
import { describe, expect, it } from "vitest";
import { projectTimeMap } from "../../motion/timeMap";
import { editorStore } from "../../stores/editorStore";
import { TransportClock } from "./TransportClock";
import { testRootPerCase } from "../../testing/reactRoot";

// 10 s kept from 1 s to 11 s of a 12 s recording, with 2–4 s cut out: 8 s of output.
const map = projectTimeMap({ trimStartMs: 1000, trimEndMs: 11_000, cuts: [{ id: "c", startMs: 2000, endMs: 4000 }], speedSegments: [], recording: { durationMs: 12_000 } });

const dom = testRootPerCase();

describe("TransportClock", () => {
  it.each([
    ["no map", null, false, 5000, "0:00.0 / 0:00.0", null],
    ["before the cut", map, true, 1500, "0:00.5 / 0:08.0", "(src 0:01.5)"],
    ["after the cut", map, true, 5350, "0:02.3 / 0:08.0", "(src 0:05.3)"],
    ["without the source time", map, false, 5350, "0:02.3 / 0:08.0", null],
  ])("%s", (_what, timemap, showSrc, playheadMs, clock, src) => {
    act(() => editorStore.getState().seekTo(playheadMs));
    act(() => dom.root.render(<TransportClock timemap={timemap} showSrc={showSrc} />));
    const lcd = dom.host.querySelector(".lcd")!;
    expect(`${lcd.querySelector(".time-display")!.textContent} ${lcd.querySelector(".time-total")!.textContent}`).toBe(clock);
    const hint = lcd.querySelector(".hint");
    expect(hint?.textContent ?? null).toBe(src);
    if (hint) expect(hint.getAttribute("title")).toBe("Output time after cuts and speed changes");
  });
});
