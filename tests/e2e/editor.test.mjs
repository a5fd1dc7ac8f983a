// The editor on a recording the program has just made: trim and cut on the
// timeline, save through the native save dialog (the file reads back with
// velquin-cli), export an MP4 through the export dialog and check its length
// against the edit, cancel an export half way, and find the recovery copy of
// unsaved work offered again after the program was killed.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Origin, until } from "selenium-webdriver";
import { binary, reloadPage, startDesktop, waitFor } from "./support/desktop.mjs";

const cli = path.join(path.dirname(binary), "velquin-cli");

describe("editing a recording", () => {
  let app;
  let out; // where the saved project and the exports go
  let recovery; // the recovery copy in the program's data folder
  /** The trim and the cut as the timeline left them (test 1), for the later checks. */
  let edit;

  const driver = () => app.driver;
  const find = (css) => driver().wait(until.elementLocated(By.css(css)), 20000);
  const button = (label) =>
    driver().wait(until.elementLocated(By.xpath(`//button[normalize-space()='${label}']`)), 20000);
  const state = (expr) => driver().executeScript(`const s = window.__velquinTest.appStore.getState(); return ${expr};`);
  const fileName = (name) => name.replace(/[/\\:]/g, "-");
  const videoDuration = (file) =>
    Number(
      execFileSync("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries", "stream=duration", "-of", "csv=p=0", file], {
        encoding: "utf8",
      }).trim(),
    ) * 1000;

  /** The element's box in the window, as the page lays it out. */
  const rect = (element) =>
    driver().executeScript("const r = arguments[0].getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height };", element);

  /** Presses at `from` and releases at `to`, both fractions of the track's width, at the track's middle height. */
  async function drag(track, from, to) {
    const r = await rect(track);
    const at = (f) => ({ origin: Origin.VIEWPORT, x: Math.round(r.x + f * r.width), y: Math.round(r.y + r.height / 2) });
    await driver()
      .actions({ async: true })
      .move(at(from))
      .press()
      .move({ ...at((from + to) / 2), duration: 100 })
      .move({ ...at(to), duration: 100 })
      .release()
      .perform();
  }

  /** Every progress value the export dialog shows, collected as the page draws it. */
  async function watchProgress() {
    await driver().executeScript(`
      window.__percents = [];
      const look = () => {
        const bar = document.querySelector('[role="progressbar"]');
        if (!bar) return;
        const v = Number(bar.getAttribute("aria-valuenow"));
        if (window.__percents[window.__percents.length - 1] !== v) window.__percents.push(v);
      };
      if (window.__progressWatch) window.__progressWatch.disconnect();
      window.__progressWatch = new MutationObserver(look);
      window.__progressWatch.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });`);
  }
  const percents = () => driver().executeScript("return window.__percents");

  before(async () => {
    app = await startDesktop({ name: "editor" });
    out = path.join(app.dir, "out");
    fs.mkdirSync(out);
    recovery = path.join(app.env.XDG_DATA_HOME, "com.ostrel.velquin/recovery.screenproj");
    const settings = (await app.bridge({ cmd: "get_settings", args: {} })).ok;
    await app.bridge({
      cmd: "save_settings",
      args: { newSettings: { ...settings, onboardingDone: true, countdownSecs: 0, captureCursor: true, hotkeysEnabled: false } },
    });
    await driver().executeScript('localStorage.setItem("velquin.recorder.expanded", "1");');
    await reloadPage(driver(), '[data-testid="recorder-screen"].is-expanded');

    // A recording of a few seconds of the display, with the (silent) microphone.
    const main = await driver().getWindowHandle();
    await (await find(".source-tile")).click();
    await find(".source-tile.selected");
    const record = await find('[data-testid="record-button"]');
    await driver().wait(until.elementIsEnabled(record), 20000);
    // The main window leaves the screen on this click, and a WebDriver click
    // waits for the view to answer its mouse events: a script's click.
    await driver().executeScript("arguments[0].click()", record);
    const controls = await waitFor("the controls window", async () =>
      (await driver().getAllWindowHandles()).find((h) => h !== main) ?? null);
    await driver().switchTo().window(controls);
    await waitFor(
      "five seconds of recording",
      async () => {
        const [m, s] = (await driver().findElement(By.css(".controls-time")).getAttribute("textContent")).split(":").map(Number);
        return m * 60 + s >= 5;
      },
      30000,
    );
    await driver().findElement(By.css('button[aria-label="Stop and edit"]')).click();
    await driver().switchTo().window(main);
    await find('[data-testid="editor-screen"]');
    await waitFor("the controls window to close", async () => (await driver().getAllWindowHandles()).length === 1);
  });

  after(async () => {
    if (app) await app.stop();
  });

  test("both trim handles can be grabbed where a new project has them", async () => {
    const hit = await driver().executeScript(`
      return [...document.querySelectorAll(".trim-handle")].map((h) => {
        const r = h.getBoundingClientRect();
        const track = h.parentElement.getBoundingClientRect();
        const x = Math.min(Math.max(r.x + r.width / 2, track.x + 1), track.right - 1);
        return document.elementFromPoint(x, r.y + r.height / 2) === h;
      });`);
    assert.deepEqual(hit, [true, true]);
  });

  test("the project-name field shows the new recording's default name whole", async () => {
    const name = await find('[data-testid="project-name"]');
    const seen = await driver().executeScript("const f = arguments[0]; return { value: f.value, scroll: f.scrollWidth, client: f.clientWidth };", name);
    assert.match(seen.value, /^Recording /);
    assert.ok(seen.scroll <= seen.client, `"${seen.value}" needs ${seen.scroll} px in a ${seen.client} px field`);
  });

  test("trim and a cut made on the timeline are saved to the file the save dialog names", async () => {
    const project = await state("s.project");
    const duration = project.recording.durationMs;
    assert.ok(duration >= 4500, `recorded ${duration} ms`);
    assert.equal(project.recording.hasAudio, true);
    const track = await find(".timeline-track");
    await find(".lane-audio .waveform");

    // Each trim handle is dragged from where a new project has it, at the
    // track's ends: pressed in the middle of its part inside the track (the
    // track clips the other half).
    const trackRect = await rect(track);
    const handleAt = async (title) => {
      const r = await rect(await find(`.trim-handle[title="${title}"]`));
      const left = Math.max(r.x, trackRect.x);
      const right = Math.min(r.x + r.width, trackRect.x + trackRect.width);
      return ((left + right) / 2 - trackRect.x) / trackRect.width;
    };
    await drag(track, await handleAt("Trim start"), 0.15);
    await drag(track, await handleAt("Trim end"), 0.9);
    await (await button("Cut range")).click();
    await find(".timeline-track.range-tool");
    await drag(track, 0.4, 0.55);
    await find(".cut-block");
    await app.screenshot("trimmed-and-cut");

    edit = await state("({ trimStartMs: s.project.trimStartMs, trimEndMs: s.project.trimEndMs, cuts: s.project.cuts, name: s.project.name })");
    const near = (ms, fraction) => Math.abs(ms - fraction * duration) <= 0.03 * duration;
    assert.ok(near(edit.trimStartMs, 0.15), `trim start ${edit.trimStartMs} of ${duration}`);
    assert.ok(near(edit.trimEndMs, 0.9), `trim end ${edit.trimEndMs} of ${duration}`);
    assert.equal(edit.cuts.length, 1);
    assert.ok(near(edit.cuts[0].startMs, 0.4) && near(edit.cuts[0].endMs, 0.55), JSON.stringify(edit.cuts));

    // A new project asks for its file; the dialog proposes the project's name.
    const file = path.join(out, "edited.screenproj");
    await (await find('[data-testid="editor-save"]')).click();
    const proposed = await app.answerSaveDialog(file, () => app.displayShot("save-dialog"));
    assert.equal(proposed, `${fileName(edit.name)}.screenproj`);
    await waitFor("the project to be saved", async () => (await state("[s.dirty, s.projectPath]"))[1] === file);
    assert.equal(await state("s.dirty"), false);
    assert.equal((await driver().findElements(By.css(".dirty-dot"))).length, 0);

    const saved = JSON.parse(execFileSync(cli, ["read", "Project"], { input: fs.readFileSync(file), encoding: "utf8" }));
    assert.deepEqual(
      { trimStartMs: saved.trimStartMs, trimEndMs: saved.trimEndMs, cuts: saved.cuts, name: saved.name },
      edit,
    );
    assert.equal(saved.recording.videoPath, project.recording.videoPath);
    // The recovery copy of the unsaved recording went with the save.
    await waitFor("the recovery copy to be removed", () => !fs.existsSync(recovery));
  });

  test("an MP4 exported through the dialog runs to 100 % and lasts as long as the edit", async () => {
    assert.ok(edit, "needs the edit of the first case");
    await (await find('[data-testid="editor-export"]')).click();
    await find('[data-testid="export-dialog"]');
    await app.screenshot("export-dialog");
    const dialog = await driver().executeScript("const d = document.querySelector('[data-testid=\"export-dialog\"]'); return [d.scrollHeight, d.clientHeight, innerHeight];");
    assert.ok(dialog[0] <= dialog[1], `the export form scrolls in a ${dialog[2]} px high window: ${dialog[0]} > ${dialog[1]}`);
    await watchProgress();
    const file = path.join(out, "edited.mp4");
    await (await button("Export MP4…")).click();
    const proposed = await app.answerSaveDialog(file);
    assert.equal(proposed, `${fileName(edit.name)}.mp4`);
    await find(".export-done-path");
    await app.screenshot("export-done");
    assert.equal(await (await find(".export-done-path")).getAttribute("textContent"), file);

    const seen = await percents();
    assert.equal(seen[seen.length - 1], 100, `progress shown: ${seen}`);
    assert.deepEqual([...seen].sort((a, b) => a - b), seen, `progress shown: ${seen}`);

    const removed = edit.cuts
      .map((c) => Math.max(0, Math.min(c.endMs, edit.trimEndMs) - Math.max(c.startMs, edit.trimStartMs)))
      .reduce((a, b) => a + b, 0);
    const expected = edit.trimEndMs - edit.trimStartMs - removed;
    const frame = 1000 / (await state("s.project.export.fps"));
    const got = videoDuration(file);
    assert.ok(Math.abs(got - expected) <= 2 * frame, `exported ${got} ms, the edit keeps ${expected} ms`);
    await (await button("Done")).click();
    await waitFor("the dialog to close", async () => (await driver().findElements(By.css('[data-testid="export-dialog"]'))).length === 0);
  });

  test("Cancel during an export leaves no file", async () => {
    await (await find('[data-testid="editor-export"]')).click();
    await find('[data-testid="export-dialog"]');
    // The largest, slowest setting keeps the export running long enough to cancel it.
    const pick = async (label, value) => {
      const select = await driver().findElement(By.xpath(`//label[.//*[normalize-space()='${label}'] or normalize-space(text())='${label}']//select`));
      await driver().executeScript(
        `const s = arguments[0]; const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set;
         set.call(s, arguments[1]); s.dispatchEvent(new Event("change", { bubbles: true }));`,
        select,
        value,
      );
    };
    await pick("Resolution", "4k");
    await pick("Speed", "quality");
    await watchProgress();
    const before = fs.readdirSync(out).sort();
    const file = path.join(out, "cancelled.mp4");
    await (await button("Export MP4…")).click();
    await app.answerSaveDialog(file);
    await waitFor("frames being rendered", async () => {
      const seen = await percents();
      return seen.some((p) => p > 0);
    });
    await app.screenshot("export-busy");
    await (await button("Cancel")).click();
    await button("Export MP4…");
    await app.screenshot("export-cancelled");
    const seen = await percents();
    assert.ok(seen.every((p) => p < 100), `progress shown: ${seen}`);
    assert.equal(fs.existsSync(file), false);
    assert.deepEqual(fs.readdirSync(out).sort(), before);
    await (await button("Close")).click();
  });

  test("the recovery copy is written after an edit and offered again after the program was killed", async () => {
    // Start from a clean project: the save removes any earlier copy.
    await (await find('[data-testid="editor-save"]')).click();
    await waitFor("the project to be saved", async () => (await state("s.dirty")) === false);
    await waitFor("no recovery copy", () => !fs.existsSync(recovery));

    // The new name is typed over the old one: every edit comes after `typed`.
    const name = await find('[data-testid="project-name"]');
    const typed = Date.now();
    await driver().executeScript("arguments[0].select()", name);
    await name.sendKeys("Crash test");
    const readCopy = () => JSON.parse(execFileSync(cli, ["read", "Project"], { input: fs.readFileSync(recovery), encoding: "utf8" }));
    const written = [];
    await waitFor("the recovery copy with the new name", () => {
      if (!fs.existsSync(recovery)) return false;
      written.push(fs.statSync(recovery).mtimeMs - typed);
      return readCopy().name === "Crash test";
    });
    // Written after the pause in editing, never on a keystroke itself.
    assert.ok(written.every((ms) => ms >= 1500), `copies written ${written} ms after the typing began`);

    await app.kill();
    await app.relaunch();
    const restore = await button("Restore");
    const banner = await restore.findElement(By.xpath(".."));
    assert.match(await banner.getAttribute("textContent"), /An unsaved session from a previous run was recovered \(“Crash test”\)\./);
    await app.screenshot("recovery-offered");
    await restore.click();
    await find('[data-testid="editor-screen"]');
    const restored = await state("({ name: s.project.name, trimStartMs: s.project.trimStartMs, trimEndMs: s.project.trimEndMs, cuts: s.project.cuts })");
    assert.deepEqual(restored, { ...edit, name: "Crash test" });
    await app.screenshot("recovery-restored");
  });
});
