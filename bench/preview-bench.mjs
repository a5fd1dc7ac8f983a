// The preview benchmark: how long the editor's live preview takes to draw one
// frame at a 1280 × 720 canvas, measured inside the page of the real program
// (WebKitGTK under a private Xvfb, started as the end-to-end tests start it).
// A typical project: zooms with motion blur, shadow, the drawn cursor with
// click ripples and one caption; runs with the film look off, on through the
// WebGL pass and on through the CPU pass. Prints a table of the median and the
// 95th percentile per frame. Run it with bench/preview-bench.sh.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startDesktop, waitFor } from "../tests/e2e/support/desktop.mjs";
import { makeProject, makeRecording, zoomSegment } from "../tests/e2e/support/fixture.mjs";

const FRAMES = Number(process.env.PREVIEW_BENCH_FRAMES ?? 200);
const WARMUP = 20;
const CHUNK = 20;
const SIZE = [1280, 720];

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];

function typicalProject(recording) {
  return makeProject(recording, (p) => ({
    ...p,
    name: "Preview benchmark",
    style: {
      ...p.style,
      background: { kind: "gradient", from: "#1e1e2e", to: "#89b4fa", angleDeg: 135 },
      paddingPct: 6,
      cornerRadiusPct: 2.5,
      shadow: 50,
      motionBlur: true,
    },
    export: { ...p.export, resolution: "1080p" },
    // Zooming in and out again over most of the recording, so that many
    // frames draw the moving window three times.
    zoomSegments: [
      zoomSegment("z1", 300, 2600, 2, 0.6, 0.5, { transitionMs: 900 }),
      zoomSegment("z2", 3000, 5800, 1.8, 0.3, 0.7, { transitionMs: 900, mode: "follow" }),
    ],
    cursor: { ...p.cursor, enabled: true, clickHighlights: true, size: 1.2 },
    captions: [
      { id: "cap1", startMs: 0, endMs: recording.durationMs, text: "The preview draws this caption on every frame", words: [] },
    ],
    film: { preset: "classic", intensity: 0 },
  }));
}

async function main() {
  const app = await startDesktop({ name: "preview-bench" });
  const { driver } = app;
  try {
    await driver.manage().setTimeouts({ script: 300000 });
    // Past the first-run welcome, so that the screenshot shows the editor.
    const settings = (await app.bridge({ cmd: "get_settings", args: {} })).ok;
    await app.bridge({ cmd: "save_settings", args: { newSettings: { ...settings, onboardingDone: true, hotkeysEnabled: false } } });
    await driver.executeScript("location.reload()");
    await waitFor("the page after the reload", () => driver.executeScript('return !!document.querySelector("[data-testid=recorder-screen]")'));
    const log = await app.bridge({ cmd: "diagnostics_log_path", args: {} });
    const folder = path.join(path.dirname(log.ok), "recordings", "rec-1700000001");
    const recording = await makeRecording(folder, { durationMs: 6000 });
    const project = typicalProject(recording);
    const cursor = JSON.parse(fs.readFileSync(recording.cursorDataPath, "utf8"));
    // Opened as the recorder screen opens a saved project, which hands its
    // media to the media server.
    const file = path.join(folder, "bench.screenproj");
    fs.writeFileSync(file, JSON.stringify(project, null, 2));
    const loaded = await app.bridge({ cmd: "load_project", args: { path: file } });
    if (loaded.err) throw new Error(`load_project: ${loaded.err}`);
    await driver.executeAsyncScript(
      `const [project, cursorData, done] = arguments;
       (async () => {
         window.__tools = await window.__velquinTest.previewTools();
         window.__velquinTest.appStore.getState().openEditor(project, { cursorData });
         done();
       })().catch((e) => done(String(e)));`,
      project,
      cursor,
    );
    await waitFor("the preview's video to hold a frame", () =>
      driver.executeScript('const v = document.querySelector("[data-testid=preview-video]"); return v && v.readyState >= 2;'),
    );
    // The screen fades in; a picture taken during that shows a blur, not the editor.
    await waitFor("the editor's entry animations to end", () =>
      driver.executeScript('return document.getAnimations().every((a) => a.playState !== "running");'),
    );
    await app.screenshot("editor");

    const runs = [
      { label: "film off", options: { filmIntensity: 0 } },
      { label: "film 70, GPU pass", options: { filmIntensity: 70 } },
      { label: "film 70, CPU pass", options: { filmIntensity: 70, cpuFilm: true } },
    ];
    const rows = [];
    for (const run of runs) {
      // In calls of a few frames each, so that a slow page stays within the
      // driver's script time-out; the first call only warms the caches up.
      const ms = [];
      let dropped = 0;
      let filmOnCpu = false;
      for (let done = -WARMUP; done < FRAMES; done += CHUNK) {
        const part = await driver.executeScript(
          "return window.__tools.timeDrawFrames(arguments[0])",
          { ...run.options, width: SIZE[0], height: SIZE[1], frames: CHUNK, offset: done + WARMUP },
        );
        if (done < 0) continue;
        ms.push(...part.ms);
        dropped += part.dropped;
        filmOnCpu ||= part.filmOnCpu;
      }
      const result = { ms, dropped, filmOnCpu };
      const sorted = [...result.ms].sort((a, b) => a - b);
      rows.push({
        run: run.label,
        frames: result.ms.length,
        median: quantile(sorted, 0.5),
        p95: quantile(sorted, 0.95),
        dropped: result.dropped,
        path: run.options.filmIntensity > 0 ? (result.filmOnCpu ? "CPU" : "GPU") : "-",
      });
    }
    const cpus = os.cpus();
    console.log(`preview frame at ${SIZE[0]}x${SIZE[1]}, ${FRAMES} frames per run (after ${WARMUP} unmeasured)`);
    console.log(`machine: ${cpus.length} x ${cpus[0]?.model ?? "?"}, load average ${os.loadavg().map((v) => v.toFixed(1)).join(" ")}`);
    console.log("run                  frames  median ms  p95 ms  dropped  film ran on");
    for (const r of rows) {
      console.log(
        `${r.run.padEnd(20)} ${String(r.frames).padStart(6)} ${r.median.toFixed(2).padStart(10)} ${r.p95.toFixed(2).padStart(7)} ${String(r.dropped).padStart(8)}  ${r.path}`,
      );
    }
  } finally {
    await app.stop();
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
