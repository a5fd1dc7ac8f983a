// The preview soak, short form: the program records a few seconds of a busy
// desktop (a scrolling terminal, windows moving about), the editor gets a
// trim and three cuts, and the preview plays it once from start to end. Every
// cut must be crossed and the end reached; the longest time the shown
// moment stood still is printed, not asserted (a loaded 2-core machine may starve
// the page now and then). The long form is scripts/preview-soak.sh.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startDesktop } from "./support/desktop.mjs";
import { applySoakEdit, busyDesktop, playOnce, recordDisplay } from "./support/soak.mjs";

describe("preview soak", () => {
  let app;

  before(async () => {
    app = await startDesktop({ name: "preview-soak" });
    const desktop = busyDesktop(app);
    try {
      await recordDisplay(app, 10);
    } finally {
      await desktop.stop();
    }
  });

  after(async () => {
    if (app) await app.stop();
  });

  test("a recording with a trim and three cuts plays from start to end, crossing every cut", async () => {
    const edit = await applySoakEdit(app);
    const result = await playOnce(app, edit, { deadlineMs: 180000 });
    console.log(
      `preview soak: ${result.frames} frames drawn, ${result.fps.toFixed(1)} drawn frames a second, ` +
        `longest stall ${result.longestStallMs} ms (at source ${result.stallAtMs} ms), first frame after ${Math.round(result.firstFrameMs)} ms` +
        (result.soundDrift ? `; sound within ${result.soundDrift.medianMs} ms of the picture (median), ${result.soundDrift.worstMs} ms at worst` : "; no separate sound played") +
        (result.warnings.length > 0 ? `; the player warned: ${result.warnings.join(" | ")}` : ""),
    );
    await app.screenshot("played");
    assert.ok(result.stopped, `playback did not end: ${JSON.stringify(result)}`);
    assert.deepEqual(
      result.cuts.filter((c) => !c.crossed).map((c) => c.id),
      [],
      `cuts not crossed: ${JSON.stringify(result)}`,
    );
    assert.ok(result.endReached, `the end was not reached: ${JSON.stringify(result)}`);
  });
});
