import { describe, expect, it } from "vitest";
import type { BlurRegion, Caption, CaptionWord, CutRange } from "../../../api/records";
import { fillerNote, isFillerWord, removeFillerWords } from "./fillerWords";
import { blurRowText, captionAt, newScanRegions, scanNote, typedBlurEnd, typedBlurStart } from "./overlayRules";

const w = (text: string, startMs: number, endMs: number): CaptionWord => ({ text, startMs, endMs });
const cap = (id: string, words: CaptionWord[], startMs = words[0]?.startMs ?? 0, endMs = words.at(-1)?.endMs ?? 0): Caption => ({
  id,
  startMs,
  endMs,
  text: words.map((x) => x.text).join(" "),
  words,
});
const counter = () => {
  let n = 0;
  return () => `new-${++n}`;
};

describe("filler words", () => {
  it.each([
    ["um", true],
    ["Um,", true],
    ["UH", true],
    ["mhm.", true],
    ["«hmm»", true],
    ["umbrella", false],
    ["so", false],
    ["", false],
    ["u-m", true],
  ])("%j is a filler: %s", (text, filler) => {
    expect(isFillerWord(text)).toBe(filler);
  });

  it("keeps the spoken words of um so uh yes and cuts the fillers", () => {
    const caption = cap("c1", [w("um", 1000, 1200), w("so", 1300, 1500), w("uh", 1600, 1700), w("yes", 1800, 2100)], 900, 2300);
    const r = removeFillerWords([caption], [], counter());
    expect(r.count).toBe(2);
    expect(r.captions).toEqual([
      { id: "c1", startMs: 900, endMs: 2100, text: "so yes", words: [w("so", 1300, 1500), w("yes", 1800, 2100)] },
    ]);
    expect(r.cuts).toEqual([
      { id: "new-1", startMs: 1000, endMs: 1200 },
      { id: "new-2", startMs: 1600, endMs: 1700 },
    ]);
  });

  // [caption start, first kept word start, expected start]
  it.each([
    [900, 1300, 900],
    [1400, 1300, 1300],
  ])("a caption starting at %i whose first kept word starts at %i starts at %i", (capStart, wordStart, expected) => {
    const caption = cap("c", [w("uh", 1000, 1100), w("well", wordStart, 1500)], capStart, 1600);
    expect(removeFillerWords([caption], [], counter()).captions[0].startMs).toBe(expected);
  });

  // [gap between the fillers in ms, cuts expected]
  it.each([
    [0, [[1000, 1300]]],
    [120, [[1000, 1420]]],
    [121, [[1000, 1100], [1221, 1421]]],
  ])("fillers %i ms apart give %j", (gap, expected) => {
    const caption = cap("c", [w("um", 1000, 1100), w("uh", 1100 + gap, 1300 + gap), w("right", 1500, 1800)]);
    const r = removeFillerWords([caption], [], counter());
    expect(r.cuts.map((c) => [c.startMs, c.endMs])).toEqual(expected);
  });

  it("drops a caption of fillers only, keeps captions without words or fillers untouched, and joins with existing cuts", () => {
    const onlyFillers = cap("f", [w("Um,", 500, 700), w("UH", 700, 900)]);
    const noWords: Caption = { id: "n", startMs: 0, endMs: 400, text: "um hello", words: [] };
    const clean = cap("k", [w("hello", 2000, 2400)]);
    const existing: CutRange[] = [{ id: "old", startMs: 800, endMs: 1000 }];
    const r = removeFillerWords([noWords, onlyFillers, clean], existing, counter());
    expect(r.count).toBe(2);
    expect(r.captions).toEqual([noWords, clean]);
    expect(r.captions[1]).toBe(clean);
    // The fillers' cut 500-900 overlaps the existing 800-1000: one cut, the earlier id.
    expect(r.cuts).toEqual([{ id: "new-1", startMs: 500, endMs: 1000 }]);
  });

  it("finds nothing in captions without fillers", () => {
    const r = removeFillerWords([cap("k", [w("umbrella", 0, 300)])], [], counter());
    expect(r.count).toBe(0);
    expect(r.cuts).toEqual([]);
  });

  it.each([
    [0, "No filler words found."],
    [1, "Removed 1 filler word (cut from the timeline)."],
    [3, "Removed 3 filler words (cut from the timeline)."],
  ])("note for %i fillers", (count, text) => {
    expect(fillerNote(count)).toBe(text);
  });
});

const region = (id: string, x: number, y: number, w: number, h: number, startMs = 0, endMs = 1000): BlurRegion => ({
  id, startMs, endMs, x, y, w, h,
});

describe("sensitive-text scan", () => {
  const existing = [region("e", 0.1, 0.1, 0.3, 0.05, 0, 1000)];
  // [what, found, kept (x values), covered, note]
  it.each([
    ["nothing found", [], [], 0, "No sensitive text found."],
    ["within 0.02 and overlapping in time", [region("a", 0.119, 0.085, 0.31, 0.06, 500, 1500)], [], 1, "All detected regions are already covered."],
    ["0.02 away in one value", [region("a", 0.12, 0.1, 0.3, 0.05)], [0.12], 0, "Added 1 region."],
    ["close but not overlapping in time", [region("a", 0.1, 0.1, 0.3, 0.05, 1000, 2000)], [0.1], 0, "Added 1 region."],
    [
      "two repeats within the answer keep the first",
      [region("a", 0.5, 0.5, 0.2, 0.1), region("b", 0.505, 0.5, 0.2, 0.1), region("c", 0.1, 0.1, 0.3, 0.05), region("d", 0.8, 0.8, 0.1, 0.1)],
      [0.5, 0.8],
      2,
      "Added 2 regions (2 already covered).",
    ],
  ])("%s", (_what, found, keptX, covered, note) => {
    const outcome = newScanRegions(found as BlurRegion[], existing, counter());
    expect(outcome.kept.map((r) => r.x)).toEqual(keptX);
    expect(outcome.covered).toBe(covered);
    expect(scanNote(outcome)).toBe(note);
  });

  it("gives kept regions fresh ids", () => {
    const outcome = newScanRegions([region("blur-0", 0.5, 0.5, 0.2, 0.1), region("blur-1", 0.7, 0.5, 0.2, 0.1)], [], counter());
    expect(outcome.kept.map((r) => r.id)).toEqual(["new-1", "new-2"]);
  });

  it("a repeat of a dropped region is dropped too", () => {
    // a is covered by the project; b repeats a only, c repeats b only, d is new.
    const found = [
      region("a", 0.11, 0.1, 0.3, 0.05),
      region("b", 0.125, 0.1, 0.3, 0.05),
      region("c", 0.14, 0.1, 0.3, 0.05),
      region("d", 0.16, 0.1, 0.3, 0.05),
    ];
    const outcome = newScanRegions(found, existing, counter());
    expect(outcome.kept.map((r) => r.x)).toEqual([0.16]);
    expect(scanNote(outcome)).toBe("Added 1 region (3 already covered).");
  });
});

describe("blur region times typed by hand", () => {
  const r = { startMs: 1000, endMs: 4000 };
  // [typed, stored start]
  it.each([
    ["1234.6", 1235],
    ["1234.4", 1234],
    ["-50", 0],
    ["", 0],
    ["9000", 4000],
    ["3999.7", 4000],
  ])("start %j is stored as %i", (typed, expected) => {
    expect(typedBlurStart(typed, r)).toBe(expected);
  });
  // [typed, stored end] with a 6 s recording
  it.each([
    ["2500.5", 2501],
    ["9000", 6000],
    ["200", 1000],
    ["", 1000],
    ["5999.9", 6000],
  ])("end %j is stored as %i", (typed, expected) => {
    expect(typedBlurEnd(typed, r, 6000)).toBe(expected);
  });
});

describe("texts and additions at the playhead", () => {
  it("a region's row reads end, size and place in whole percent", () => {
    expect(blurRowText(region("a", 0.354, 0.4, 0.3, 0.196, 4000, 7000))).toBe("0:07 · 30×20% at 35,40");
  });
  it.each([
    [1000.4, 10000, [1000, 3500]],
    [9000, 10000, [9000, 10000]],
    [10000, 10000, [10000, 10000]],
  ])("a caption added at %f of %i ms spans %j", (playhead, duration, span) => {
    const c = captionAt(playhead, duration, "x");
    expect([c.startMs, c.endMs]).toEqual(span);
    expect(c.text).toBe("Caption text");
  });
});
