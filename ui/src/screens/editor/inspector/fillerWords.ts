// Filler-word removal: drops the hesitation sounds ("um", "uh", ...) from the
// word-timed captions and turns the time they took into cuts, so the video
// and the captions lose them together. Pure: no store, no DOM.
import type { Caption, CaptionWord, CutRange } from "../../../api/records";
import { mergeRanges } from "../../../motion/timeMap";

export const FILLER_WORDS: ReadonlySet<string> = new Set([
  "um", "umm", "uh", "uhh", "uhm", "er", "erm", "ah", "ahh", "hmm", "hm", "mm", "mhm",
]);

/** Filler ranges at most this far apart become one cut. */
export const FILLER_JOIN_GAP_MS = 120;

/** The word with its case folded and everything but letters removed ("Um," → "um"). */
export function bareWord(text: string): string {
  return text.toLowerCase().replace(/\P{L}/gu, "");
}

export function isFillerWord(text: string): boolean {
  return FILLER_WORDS.has(bareWord(text));
}

export interface FillerRemoval {
  /** How many filler words were found. */
  count: number;
  captions: Caption[];
  /** The existing cuts joined with the fillers' ranges. */
  cuts: CutRange[];
}

/**
 * The captions without their filler words and the cuts that remove them.
 * `newId` names each new cut (a fresh UUID in the page).
 */
export function removeFillerWords(
  captions: readonly Caption[],
  cuts: readonly CutRange[],
  newId: () => string = () => crypto.randomUUID(),
): FillerRemoval {
  const removed: { startMs: number; endMs: number }[] = [];
  const kept: Caption[] = [];
  for (const caption of captions) {
    if (caption.words.length === 0) {
      kept.push(caption);
      continue;
    }
    const rest: CaptionWord[] = [];
    for (const word of caption.words) {
      if (isFillerWord(word.text)) removed.push({ startMs: word.startMs, endMs: word.endMs });
      else rest.push(word);
    }
    if (rest.length === caption.words.length) kept.push(caption);
    else if (rest.length > 0)
      kept.push({
        ...caption,
        words: rest,
        text: rest.map((w) => w.text).join(" "),
        startMs: Math.min(caption.startMs, rest[0].startMs),
        endMs: Math.max(...rest.map((w) => w.endMs)),
      });
  }
  const joined: CutRange[] = [];
  for (const r of [...removed].sort((a, b) => a.startMs - b.startMs)) {
    const last = joined[joined.length - 1];
    if (last !== undefined && r.startMs - last.endMs <= FILLER_JOIN_GAP_MS) last.endMs = Math.max(last.endMs, r.endMs);
    else joined.push({ id: newId(), startMs: r.startMs, endMs: r.endMs });
  }
  return { count: removed.length, captions: kept, cuts: mergeRanges([...cuts, ...joined]) };
}

/** What the captions section says after a removal of `count` fillers. */
export function fillerNote(count: number): string {
  if (count === 0) return "No filler words found.";
  return `Removed ${count} filler word${count === 1 ? "" : "s"} (cut from the timeline).`;
}
