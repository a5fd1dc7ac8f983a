// A session recovered from an earlier run stays on disk until the user
// chooses: opening another project from the recent list asks first, "Keep
// for later" opens it without touching the recovery copy (its edits, its
// save and the way Home leave the copy's bytes as they were) and the banner
// offers the session again; "Discard" removes the copy and opens the project.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { deadline, reloadPage, startDesktop, waitFor } from "./support/desktop.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A project with the members every reader requires, on the given recording. */
const projectOf = (name, videoPath, cursorDataPath) => ({
  version: 2,
  name,
  recording: { videoPath, cursorDataPath, width: 320, height: 240, fps: 30, durationMs: 2000, hasAudio: false, cursorReliable: false },
  trimStartMs: 0,
  trimEndMs: 2000,
  zoomSegments: [],
  style: { background: { kind: "solid", color: "#202020" }, paddingPct: 0, cornerRadiusPct: 0 },
  export: { resolution: "1080p", fps: 30 },
});

describe("a recovered session survives until the user chooses", () => {
  let app;
  let recovery; // the recovery copy in the program's data folder
  let original; // its bytes as the earlier run left them

  const driver = () => app.driver;
  const find = (css) => driver().wait(until.elementLocated(By.css(css)), deadline(20000));
  const button = (label, within = "") =>
    driver().wait(until.elementLocated(By.xpath(`${within}//button[normalize-space()='${label}']`)), deadline(20000));
  const state = (expr) => driver().executeScript(`const s = window.__velquinTest.appStore.getState(); return ${expr};`);
  const copyUnchanged = (what) =>
    assert.ok(fs.existsSync(recovery) && fs.readFileSync(recovery).equals(original), `${what}: the recovery copy was changed or removed`);

  /** Opens the other project (its name edited or not) from the recent list and answers the question with `answer`. */
  async function openOther(answer) {
    await (await driver().wait(until.elementLocated(By.xpath("//button[contains(@class,'recent-card')][.//span[starts-with(normalize-space(),'Other project')]]")), deadline(20000))).click();
    const ask = await find('[data-testid="recovery-ask"]');
    assert.equal(await (await ask.findElement(By.css("h2"))).getAttribute("textContent"), "Restore the unsaved session first?");
    await (await button(answer, "//*[@data-testid='recovery-ask']")).click();
    await find('[data-testid="editor-screen"]');
    assert.match(await state("s.project.name"), /^Other project/);
  }

  before(async () => {
    app = await startDesktop({ name: "recovery" });
    const data = path.join(app.env.XDG_DATA_HOME, "com.ostrel.velquin");
    recovery = path.join(data, "recovery.screenproj");
    const settings = (await app.bridge({ cmd: "get_settings", args: {} })).ok;
    await app.bridge({ cmd: "save_settings", args: { newSettings: { ...settings, onboardingDone: true, hotkeysEnabled: false } } });

    // What an earlier run left: a recording, a saved project in the recent
    // list, and the recovery copy of unsaved work on the recording (kept out
    // of the recordings folder, whose unfinished takes a start completes).
    const take = path.join(app.dir, "media");
    fs.mkdirSync(take, { recursive: true });
    const video = path.join(take, "recording.mp4");
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", video]);
    const cursor = path.join(take, "cursor.json");
    const other = path.join(app.dir, "projects/other.screenproj");
    const saved = await app.bridge({ cmd: "save_project", args: { path: other, project: projectOf("Other project", video, cursor) } });
    assert.equal(saved.err, undefined, `saving the other project: ${saved.err}`);
    original = Buffer.from(JSON.stringify(projectOf("Unsaved work", video, cursor)));
    fs.writeFileSync(recovery, original);

    // The next start finds them; the recent list shows in the expanded layout.
    await app.kill();
    await app.relaunch();
    await find('[data-testid="recorder-screen"]');
    await driver().executeScript('localStorage.setItem("velquin.recorder.expanded", "1");');
    await reloadPage(driver(), '[data-testid="recorder-screen"].is-expanded');
    const banner = await (await button("Restore")).findElement(By.xpath(".."));
    assert.match(await banner.getAttribute("textContent"), /An unsaved session from a previous run was recovered \(“Unsaved work”\)\./);
  });

  after(async () => {
    if (app) await app.stop();
  });

  test("kept for later, the copy outlives another project's edits, save and Home, and is offered again", async () => {
    await openOther("Keep for later");
    assert.equal(await state("s.recoveryHeld"), true);

    const name = await find('[data-testid="project-name"]');
    await driver().executeScript("arguments[0].select()", name);
    await name.sendKeys("Other project, edited");
    await waitFor("the edit to make the project unsaved", async () => (await state("s.dirty")) === true);
    // The editor's own copy would be written 1500 ms after the edit; give it
    // ample time to show that it is not.
    await sleep(deadline(4000));
    copyUnchanged("after the edit");

    await (await find('[data-testid="editor-save"]')).click();
    await waitFor("the project to be saved", async () => (await state("s.dirty")) === false);
    copyUnchanged("after the save");

    await (await find('[data-testid="editor-home"]')).click();
    await find('[data-testid="recorder-screen"]');
    const banner = await (await button("Restore")).findElement(By.xpath(".."));
    assert.match(await banner.getAttribute("textContent"), /An unsaved session from a previous run was recovered \(“Unsaved work”\)\./);
    copyUnchanged("after Home");
    await app.screenshot("recovery-kept");
  });

  test("discarded from the question, the copy is removed and the project opens", async () => {
    await openOther("Discard");
    await waitFor("the recovery copy to be removed", () => !fs.existsSync(recovery));
    assert.equal(await state("s.recoveryHeld"), false);
    await (await find('[data-testid="editor-home"]')).click();
    await driver().wait(until.elementLocated(By.css(".recent-card")), deadline(20000));
    assert.equal((await driver().findElements(By.xpath("//button[normalize-space()='Restore']"))).length, 0, "no banner after the discard");
  });
});
