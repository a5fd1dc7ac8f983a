// The preview soak, long form, and the preview's playing benchmark, in the
// real program under a private Xvfb (no GPU) as the end-to-end tests start it.
//
//   node scripts/preview-soak.mjs soak   (scripts/preview-soak.sh)
//     records 60 s of a busy desktop (1920 × 1080 at 30 fps), cuts it three
//     times and trims it, then plays it from start to end 20 times while 4
//     busy loops load the machine. Fails unless every play crossed every cut,
//     reached the end and never stood still longer than 250 ms.
//   node scripts/preview-soak.mjs bench  (bench/preview-play-bench.sh)
//     the same recording and edit, played once on the idle machine and once
//     with 4 busy loops: frames drawn per second and the web process's CPU
//     while playing, at the program's default window size.
//
// VELQUIN_SOAK_SECONDS (60), VELQUIN_SOAK_PLAYS (20) and VELQUIN_SOAK_LOAD (4)
// change the recording's length, the number of plays and of busy loops.
import os from "node:os";
import { startDesktop } from "../tests/e2e/support/desktop.mjs";
import { applySoakEdit, busyDesktop, busyLoops, cpuSeconds, playOnce, recordDisplay, webProcesses } from "../tests/e2e/support/soak.mjs";

const mode = process.argv[2] ?? "soak";
const seconds = Number(process.env.VELQUIN_SOAK_SECONDS ?? 60);
const plays = Number(process.env.VELQUIN_SOAK_PLAYS ?? 20);
const load = Number(process.env.VELQUIN_SOAK_LOAD ?? 4);
const STALL_LIMIT_MS = 250;

/** One play with the web process's CPU over it (percent of one core). */
async function measuredPlay(app, edit) {
  const pids = webProcesses(app.programPid);
  const cpu0 = pids.reduce((sum, pid) => sum + cpuSeconds(pid), 0);
  const t0 = Date.now();
  const result = await playOnce(app, edit, { deadlineMs: Math.max(180000, seconds * 6000) });
  const cpu1 = pids.reduce((sum, pid) => sum + cpuSeconds(pid), 0);
  return { ...result, cpuPct: ((cpu1 - cpu0) * 100000) / Math.max(1, Date.now() - t0), load: os.loadavg()[0] };
}

const line = (label, r) =>
  `${label}: ${r.frames} frames, ${r.fps.toFixed(1)} drawn/s, longest stall ${r.longestStallMs} ms (source ${r.stallAtMs} ms), ` +
  `web process ${r.cpuPct.toFixed(0)} % of a core, load average ${r.load.toFixed(1)}, cuts ${r.cuts.filter((c) => c.crossed).length}/${r.cuts.length}, ` +
  `end ${r.endReached ? "reached" : `NOT reached (playhead ${r.playhead}, last kept ${r.lastKeptMs}, video ${JSON.stringify(r.video)})`}` +
  (r.soundDrift ? `, sound ${r.soundDrift.medianMs}/${r.soundDrift.worstMs} ms from the picture (median/worst)` : ", no separate sound") +
  (r.warnings.length > 0 ? `; ${r.warnings.length} warnings: ${r.warnings.slice(0, 5).join(" | ")}` : "");

async function main() {
  const app = await startDesktop({ name: `preview-${mode}` });
  let busy = null;
  let failed = false;
  try {
    const desktop = busyDesktop(app);
    try {
      await recordDisplay(app, seconds);
    } finally {
      await desktop.stop();
    }
    const edit = await applySoakEdit(app);
    const project = await app.driver.executeScript("return window.__velquinTest.appStore.getState().project.recording");
    console.log(
      `recording: ${project.width}x${project.height} at ${project.fps} fps, ${(project.durationMs / 1000).toFixed(1)} s; ` +
        `trim ${edit.trimStartMs}-${edit.trimEndMs} ms, cuts ${edit.cuts.map((c) => `${c.startMs}-${c.endMs}`).join(", ")}`,
    );
    if (mode === "bench") {
      const idle = await measuredPlay(app, edit);
      // "Idle" means no busy loops of ours: the load average says what else ran.
      console.log(line("idle machine", idle));
      busy = busyLoops(load);
      const loaded = await measuredPlay(app, edit);
      console.log(line(`${load} busy loops`, loaded));
      return;
    }
    busy = busyLoops(load);
    let worst = 0;
    for (let i = 1; i <= plays; i++) {
      const r = await measuredPlay(app, edit);
      console.log(line(`play ${i}/${plays}`, r));
      worst = Math.max(worst, r.longestStallMs);
      if (!r.endReached || r.cuts.some((c) => !c.crossed) || r.longestStallMs > STALL_LIMIT_MS) failed = true;
    }
    console.log(`preview soak: ${failed ? "FAILED" : "passed"}; longest stall over ${plays} plays ${worst} ms (limit ${STALL_LIMIT_MS} ms)`);
  } catch (err) {
    failed = true;
    throw err;
  } finally {
    busy?.stop();
    // A failed soak keeps the cores of its program's processes (build/e2e/cores/).
    await app.stop({ failed });
  }
  if (failed) process.exitCode = 1;
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
