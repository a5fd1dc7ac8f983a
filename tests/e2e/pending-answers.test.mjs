// Answers for a page that is gone. A page posts many bridge messages without
// waiting and goes away before they are answered: reloaded, its window
// closed, or its web process lost. The program must drop those answers (or
// deliver them harmlessly) and live on; the page that comes after must get
// its own answers and none of the old ones. Answers for reloaded pages once
// brought the program down in JavaScriptCore within two minutes of rounds.
import assert from "node:assert/strict";
import fs from "node:fs";
import { after, before, describe, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { childPids, ended, startDesktop, waitFor } from "./support/desktop.mjs";

// The old crash came 100–170 s after the program's start, whatever the
// rounds' pace (at round 18 with slow rounds, at round 50 with quick ones):
// the rounds go on for this long, and at least this many.
const SECONDS = Number(process.env.VELQUIN_PENDING_SECONDS ?? 170);
const ROUNDS = Number(process.env.VELQUIN_PENDING_ROUNDS ?? 10);
const WINDOW_ROUNDS = Number(process.env.VELQUIN_PENDING_WINDOW_ROUNDS ?? 12);

// Posts 40 commands without waiting for their answers, keeping what comes
// back in window.__answers, then calls `then` (a script) 0–30 ms later.
const POST_MANY = `
  const [then] = arguments;
  const h = window.webkit.messageHandlers.invoke;
  // ffmpeg_status starts ffmpeg: its answers come in while the next page loads.
  const cmds = ["get_settings", "ffmpeg_status", "list_capture_targets"];
  window.__answers = [];
  for (let i = 0; i < 40; i++) {
    h.postMessage(JSON.stringify({ cmd: cmds[i % 3], args: {} })).then(
      (r) => window.__answers.push(typeof r),
      (e) => window.__answers.push("error: " + e));
  }
  setTimeout(() => new Function(then)(), Math.floor(Math.random() * 31));
`;

describe("answers for a page that is gone", () => {
  let app;
  let driver;
  let failed = false;
  before(async () => {
    app = await startDesktop({ name: "pending-answers" });
    driver = app.driver;
  });
  after(async () => {
    await app?.stop({ failed });
  });

  const alive = async (what) => {
    assert.equal(ended(app.programPid), false, `the program died ${what}`);
    assert.equal(app.pageCrashed(), false, `the page's web process died ${what}`);
  };

  // Rounds of posting and reloading in `one` program for SECONDS (and at
  // least ROUNDS); gives how many.
  const reloadRounds = async (one, label) => {
    const d = one.driver;
    const started = Date.now();
    let round = 0;
    while (round < ROUNDS || Date.now() - started < SECONDS * 1000) {
      round++;
      if (round % 10 === 0) console.log(`${label}: round ${round} after ${((Date.now() - started) / 1000).toFixed(0)} s`);
      await d.executeScript(`window.__beforeReload = true;${POST_MANY}`, "location.reload()");
      await waitFor(`the page reloaded in round ${round} (${label})`, async () => {
        if (ended(one.programPid)) throw Object.assign(new Error(`the program died in round ${round} (${label})`), { final: true });
        return d.executeScript('return !window.__beforeReload && document.readyState === "complete"');
      });
      // The new page's own call is answered once the commands before it
      // (the old page's, run one after another) have been answered.
      await d.executeScript(`window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ cmd: "get_settings", args: {} }))
        .then(() => { window.__settled = true; }, () => { window.__settled = true; });`);
      await waitFor(`the new page's own call answered in round ${round} (${label})`, async () => {
        if (ended(one.programPid)) throw Object.assign(new Error(`the program died in round ${round} (${label})`), { final: true });
        return d.executeScript("return window.__settled === true");
      }, 60000);
    }
    console.log(`${label}: ${round} rounds in ${((Date.now() - started) / 1000).toFixed(0)} s`);
    assert.equal(ended(one.programPid), false, `the program died after ${round} rounds (${label})`);
    assert.equal(one.pageCrashed(), false, `the page's web process died (${label})`);
    return round;
  };

  // The old crash came 100–170 s after the program started, in about one
  // run of two: two programs side by side make a miss less likely.
  test("a page reloaded with 40 answers pending, many times over, in two programs at once", async () => {
    let second;
    try {
      second = await startDesktop({ name: "pending-answers-2" });
      await Promise.all([reloadRounds(app, "first"), reloadRounds(second, "second")]);
      // The new page's own calls are answered, and nothing of the old pages' reaches it.
      await driver.executeScript(POST_MANY, "");
      await waitFor("the page's own 40 answers", () => driver.executeScript("return window.__answers.length >= 40"), 60000);
      await new Promise((r) => setTimeout(r, 1000));
      const answers = await driver.executeScript("return window.__answers");
      assert.equal(answers.length, 40, JSON.stringify(answers));
      assert.deepEqual(new Set(answers), new Set(["string"]));
      assert.equal((await app.bridge({ cmd: "get_settings", args: {} })).err, undefined);
    } catch (err) {
      failed = true;
      throw err;
    } finally {
      await second?.stop({ failed });
    }
  });

  test("a second window closed with its calls pending, and the program's own close of it", async () => {
    try {
      const main = await driver.getWindowHandle();
      for (let round = 1; round <= WINDOW_ROUNDS; round++) {
        const created = await app.bridge({
          shell: "createWindow",
          label: "controls",
          options: { url: "index.html?win=controls", width: 420, height: 80, decorations: false, focus: false },
        });
        assert.deepEqual(created, { ok: null }, `round ${round}`);
        const second = await waitFor(`the second window in round ${round}`, async () =>
          (await driver.getAllWindowHandles()).find((h) => h !== main));
        await driver.switchTo().window(second);
        await driver.wait(until.elementLocated(By.css(".controls-widget")), 20000);
        // Odd rounds: the window closes itself; even ones: the main window closes it.
        const close = 'window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ shell: "close", label: "controls" }))';
        await driver.executeScript(POST_MANY, round % 2 === 1 ? close : "");
        await driver.switchTo().window(main);
        if (round % 2 === 0) assert.deepEqual(await app.bridge({ shell: "close", label: "controls" }), { ok: null });
        await waitFor(`the second window to close in round ${round}`, async () =>
          (await app.bridge({ shell: "listWindows" })).ok.length === 1);
        await alive(`in round ${round}`);
      }
      await waitFor("the last window handle to go", async () => (await driver.getAllWindowHandles()).length === 1);
      assert.equal((await app.bridge({ cmd: "get_settings", args: {} })).err, undefined);
    } catch (err) {
      failed = true;
      throw err;
    }
  });

  // Last: WebDriver ends its session when the page's web process dies, so
  // the page that comes back is judged from the outside.
  test("a page whose web process is lost with answers pending is loaded again", async () => {
    try {
      const webProcesses = childPids(app.programPid).filter((pid) => {
        try {
          return /^WebKitWebProces/.test(fs.readFileSync(`/proc/${pid}/comm`, "utf8"));
        } catch {
          return false;
        }
      });
      assert.ok(webProcesses.length > 0, "no web process found");
      await driver.executeScript(POST_MANY, "");
      for (const pid of webProcesses) process.kill(pid, "SIGKILL");
      await waitFor("the program to load the page again", () => app.pageCrashed());
      // The new page starts and makes its own calls while the old answers come in.
      await waitFor("a new web process", () =>
        childPids(app.programPid).some((pid) => !webProcesses.includes(pid) && /^WebKitWebProces/.test(fs.readFileSync(`/proc/${pid}/comm`, "utf8"))));
      await new Promise((r) => setTimeout(r, 5000));
      assert.equal(ended(app.programPid), false, "the program died");
    } catch (err) {
      failed = true;
      throw err;
    }
  });
});
