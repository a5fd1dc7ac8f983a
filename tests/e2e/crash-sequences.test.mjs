// Two sequences that each crashed the real program once, run as a user runs
// them, each on a freshly started program:
//
// - captions: the editor on a recording, a caption added at the playhead, a
//   second one at the same time, its text edited, a few seeks of the paused
//   preview (each must draw a picture: a transparent canvas is a blank
//   preview), then Play; the page must live on through the play.
// - missing recording: a project whose recording file is gone, opened through
//   the native Open dialog after 13 s of looking about it (a reply that long
//   in coming once brought the program down in JavaScriptCore some seconds
//   later), then the window left open for 15 s; the program must still be
//   there and answer.
//
// Each runs once here. VELQUIN_SEQUENCE_RUNS=N runs each N times (the loop
// script scripts/crash-sequences.sh runs them under load), and
// VELQUIN_SEQUENCE=captions|missing runs only one; VELQUIN_SEQUENCE_RECORD=1
// has the program record the captions' recording from the display, and
// VELQUIN_SEQUENCE_DIALOG_MS keeps the Open dialog open that long first
// (13000). Cores the program or its
// web processes leave are reported with their backtraces by the harness.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { ended, reloadPage, startDesktop, waitFor } from "./support/desktop.mjs";
import { makeProject, makeRecording } from "./support/fixture.mjs";
import { busyDesktop, recordDisplay } from "./support/soak.mjs";

const RUNS = Math.max(1, Number(process.env.VELQUIN_SEQUENCE_RUNS ?? 1) || 1);
const ONLY = process.env.VELQUIN_SEQUENCE ?? "";
/** How long the window stays open on the project whose recording is gone. */
const OPEN_FOR_MS = Number(process.env.VELQUIN_SEQUENCE_WAIT_MS ?? 15000);
/** The captions' recording is a take the program makes of the display (else a synthetic one). */
const RECORD = process.env.VELQUIN_SEQUENCE_RECORD === "1";
/** How long the Open dialog stays open before the file is chosen. */
const DIALOG_MS = Number(process.env.VELQUIN_SEQUENCE_DIALOG_MS ?? 13000);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A started program with onboarding done, on the recorder screen. */
async function freshProgram(name) {
  const app = await startDesktop({ name });
  const settings = (await app.bridge({ cmd: "get_settings", args: {} })).ok;
  await app.bridge({ cmd: "save_settings", args: { newSettings: { ...settings, onboardingDone: true, hotkeysEnabled: false } } });
  // The expanded recorder shows the recent projects and their Open button.
  await app.driver.executeScript('localStorage.setItem("velquin.recorder.expanded", "1");');
  await reloadPage(app.driver, '[data-testid="recorder-screen"].is-expanded');
  return app;
}

/** Clicks the element once it is in view and nothing lies over its middle. */
async function press(app, element) {
  await waitFor("the element to be clickable", () =>
    app.driver.executeScript(
      `const el = arguments[0];
       el.scrollIntoView({ block: "center" });
       const r = el.getBoundingClientRect();
       const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
       return r.height > 0 && !!hit && el.contains(hit);`,
      element,
    ),
  );
  await element.click();
}

/** The program's data folder (where the media server serves recordings from). */
async function dataFolder(app) {
  return path.dirname((await app.bridge({ cmd: "diagnostics_log_path", args: {} })).ok);
}

/** What one run ended with, as a line and as counts. */
function outcome(app, extra) {
  const programGone = ended(app.programPid);
  return { pageCrashed: app.pageCrashed(), programGone, ...extra };
}

/** Runs `once(app, at)` RUNS times (`at.step` names the step a failure came in) on fresh programs; gives the runs' outcomes with their cores. */
async function loop(label, once) {
  const results = [];
  const started = Date.now();
  for (let i = 1; i <= RUNS; i++) {
    const app = await freshProgram(`${label}-${i}`);
    let result;
    const at = { step: "start" };
    try {
      result = await once(app, at);
    } catch (err) {
      result = outcome(app, { step: at.step, error: String(err?.message ?? err).split("\n")[0] });
    }
    const bad = result.pageCrashed || result.programGone || result.error || (result.blank ?? []).length > 0;
    const cores = (await app.stop({ failed: !!bad })) ?? [];
    result.cores = cores.map((c) => `${c.name}:${c.pid}`);
    results.push(result);
    console.log(
      `${label} run ${i}/${RUNS}: ${bad || cores.length > 0 ? "FAULT" : "ok"} ${JSON.stringify(result)} ` +
        `(load average ${os.loadavg()[0].toFixed(1)})`,
    );
  }
  const count = (f) => results.filter(f).length;
  console.log(
    `${label}: ${RUNS} runs in ${((Date.now() - started) / 1000).toFixed(0)} s; ` +
      `page crashes ${count((r) => r.pageCrashed)}, program gone ${count((r) => r.programGone)}, ` +
      `blank paused previews ${count((r) => (r.blank ?? []).length > 0)}, errors ${count((r) => r.error)}, ` +
      `runs with cores ${count((r) => r.cores.length > 0)} (${results.flatMap((r) => r.cores).join(", ") || "none"}); ` +
      `load average ${os.loadavg().map((l) => l.toFixed(1)).join(" ")}`,
  );
  return results;
}

describe("sequences that once crashed the program", () => {
  test("two captions at one time, the second's text edited, seeks and Play: the preview draws and the page lives on", { skip: ONLY !== "" && ONLY !== "captions" }, async () => {
    const results = await loop("captions", async (app, at) => {
      const driver = app.driver;
      const find = (css) => driver.wait(until.elementLocated(By.css(css)), 20000);
      let recording;
      if (RECORD) {
        // A take of a busy display made by the program itself, as a user's.
        const desktop = busyDesktop(app);
        try {
          recording = (await recordDisplay(app, 6)).recording;
        } finally {
          await desktop.stop();
        }
        await reloadPage(driver, '[data-testid="recorder-screen"]');
      } else {
        recording = await makeRecording(path.join(await dataFolder(app), "recordings", "rec-1700000100"), { durationMs: 6000 });
      }
      const file = path.join(path.dirname(recording.videoPath), "captions.screenproj");
      fs.writeFileSync(file, JSON.stringify(makeProject(recording), null, 2));
      const loaded = await app.bridge({ cmd: "load_project", args: { path: file } });
      assert.equal(loaded.err, undefined, `load_project: ${loaded.err}`);
      await driver.executeAsyncScript(
        `const [project, path, done] = arguments;
         (async () => {
           window.__tools = await window.__velquinTest.previewTools();
           window.__drawn = [];
           window.__velquinPreviewDrawn = (canvas, ms) => window.__drawn.push(ms);
           window.__velquinTest.appStore.getState().openEditor(project, { path, cursorData: null });
           done();
         })().catch((e) => done(String(e)));`,
        loaded.ok,
        file,
      );
      await find('[data-testid="preview-canvas"]');
      await waitFor("the first drawn frame", () => driver.executeScript("return window.__drawn.length > 0"), 60000);

      // Two captions at the same playhead, through the Captions section.
      at.step = "captions";
      await driver.executeScript("window.__tools.editorStore.getState().seekTo(1000)");
      await (await find("#side-tab-overlays")).click();
      await find('[data-testid="annotation-tools"]');
      await driver.executeScript(
        `const head = [...document.querySelectorAll("#side-tabpanel .inspector-section-head")]
           .find((h) => h.querySelector(".inspector-section-title").textContent === "Captions");
         if (head.getAttribute("aria-expanded") !== "true") head.click();`,
      );
      await waitFor("the Captions section to open", () =>
        driver.executeScript(
          `const head = [...document.querySelectorAll("#side-tabpanel .inspector-section-head")]
             .find((h) => h.querySelector(".inspector-section-title").textContent === "Captions");
           const clip = head.parentElement.querySelector(".inspector-section-body-clip");
           return head.getAttribute("aria-expanded") === "true" && clip.getBoundingClientRect().height >= clip.firstElementChild.getBoundingClientRect().height - 1;`,
        ),
      );
      await press(app, await find('[data-testid="caption-add"]'));
      await waitFor("the first caption", () => driver.executeScript("return window.__velquinTest.appStore.getState().project.captions.length === 1"));
      await press(app, await find('[data-testid="caption-add"]'));
      await waitFor("the second caption", () => driver.executeScript("return window.__velquinTest.appStore.getState().project.captions.length === 2"));
      const input = await find('[data-testid="selection-popout"][data-kind="caption"] input');
      await input.sendKeys(" edited, and a little longer");
      await waitFor("the edited text", () =>
        driver.executeScript("return window.__velquinTest.appStore.getState().project.captions.some((c) => c.text.endsWith('a little longer'))"),
      );

      // Seeks of the paused preview: each must end with a picture on the canvas.
      const blank = [];
      for (const ms of [400, 1500, 2600, 1100, 3900]) {
        at.step = `seek to ${ms} ms`;
        await driver.executeScript("window.__drawn = []; window.__tools.editorStore.getState().seekTo(arguments[0])", ms);
        // Drawn at the new time, or the video settled there without a drawing.
        const settled = Date.now();
        await waitFor(`the preview at ${ms} ms`, () =>
          driver.executeScript(
            `const v = document.querySelector('[data-testid="preview-video"]');
             return window.__drawn.some((t) => Math.abs(t - arguments[0]) < 0.5) ||
               (!v.seeking && v.readyState >= 2 && Date.now() - arguments[1] > 5000);`,
            ms,
            settled,
          ),
        60000);
        // Two animation frames later, the canvas as shown.
        const alpha = await driver.executeAsyncScript(
          `const done = arguments[0];
           requestAnimationFrame(() => requestAnimationFrame(() => {
             const c = document.querySelector('[data-testid="preview-canvas"]');
             if (!c || c.width === 0 || c.height === 0) return done(-1);
             const d = c.getContext("2d").getImageData(Math.floor(c.width / 2), Math.floor(c.height / 2), 1, 1).data;
             done(d[3]);
           }));`,
        );
        if (alpha <= 0) blank.push(ms);
      }

      // Play, and let it play to the end.
      at.step = "play";
      await (await find('button[aria-label="Play"]')).click();
      await waitFor("the play to begin", () => driver.executeScript("return window.__tools.editorStore.getState().playing"), 30000);
      await waitFor("the play to end", () => driver.executeScript("return !window.__tools.editorStore.getState().playing"), 60000);
      await sleep(1000);
      const alive = await driver.executeScript("return document.querySelector('[data-testid=\"editor-screen\"]') !== null").catch(() => false);
      return outcome(app, { blank, pageAnswered: alive });
    });
    for (const r of results) {
      assert.ok(!r.pageCrashed && !r.programGone && !r.error && r.cores.length === 0, `a run crashed: ${JSON.stringify(r)}`);
      assert.deepEqual(r.blank, [], `the paused preview was blank after the seeks to these times (ms): ${JSON.stringify(r)}`);
    }
  });

  test("a project whose recording is gone, opened through the Open dialog: the program lives on", { skip: ONLY !== "" && ONLY !== "missing" }, async () => {
    const results = await loop("missing", async (app, at) => {
      const driver = app.driver;
      const folder = path.join(app.dir, "projects");
      fs.mkdirSync(folder, { recursive: true });
      const gone = path.join(await dataFolder(app), "recordings", "rec-1700000200");
      const project = makeProject(
        {
          videoPath: path.join(gone, "recording.mp4"),
          cursorDataPath: path.join(gone, "cursor.json"),
          width: 1280,
          height: 720,
          fps: 30,
          durationMs: 6000,
          hasAudio: true,
          cursorReliable: true,
          cursorCaptured: false,
        },
        (p) => ({ ...p, name: "Recording gone" }),
      );
      const file = path.join(folder, "gone.screenproj");
      fs.writeFileSync(file, JSON.stringify(project, null, 2));

      const open = await driver.wait(until.elementLocated(By.xpath("//button[contains(normalize-space(), 'Open project')]")), 20000);
      await press(app, open);
      const wid = await waitFor("the Open dialog", () => {
        try {
          return app.x("xdotool", "search", "--onlyvisible", "--name", "^Open$").split("\n")[0] || null;
        } catch {
          return null; // no such window yet
        }
      });
      // A person looks about the dialog for a while before choosing.
      await sleep(DIALOG_MS);
      app.x("xdotool", "windowfocus", "--sync", wid);
      // The dialog's location field takes the whole path.
      app.x("xdotool", "key", "--clearmodifiers", "ctrl+l");
      app.x("xdotool", "type", "--delay", "5", file);
      await sleep(500);
      if (process.env.VELQUIN_SEQUENCE_SHOTS === "1") app.displayShot("open-dialog");
      app.x("xdotool", "key", "Return");
      await driver.wait(until.elementLocated(By.css('[data-testid="editor-screen"]')), 60000).catch((err) => {
        if (process.env.VELQUIN_SEQUENCE_SHOTS === "1") app.displayShot("open-dialog-after");
        throw err;
      });

      // The window stays open on it; the program must stay.
      at.step = "open on the missing recording";
      const until_ = Date.now() + OPEN_FOR_MS;
      let gone_ = false;
      while (Date.now() < until_) {
        if (ended(app.programPid)) {
          gone_ = true;
          break;
        }
        await sleep(250);
      }
      const answered = gone_
        ? false
        : await driver.executeScript("return document.querySelector('[data-testid=\"editor-screen\"]') !== null").catch(() => false);
      return outcome(app, { pageAnswered: answered });
    });
    for (const r of results) {
      assert.ok(!r.pageCrashed && !r.programGone && !r.error && r.cores.length === 0 && r.pageAnswered, `a run crashed: ${JSON.stringify(r)}`);
    }
  });
});
