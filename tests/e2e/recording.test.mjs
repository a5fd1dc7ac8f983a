// A whole recording in the real program: pick the display, Record, wait out
// the countdown, make activity with xdotool, Stop from the floating controls
// window; the editor opens on the new project with zooms generated from the
// clicks, and the recording folder holds the video and the cursor track.
// Then a region drawn in the region window records just that region.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { startDesktop, waitFor } from "./support/desktop.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("recording flow", () => {
  let app;
  let driver;
  let mainHandle;

  const find = (css) => driver.wait(until.elementLocated(By.css(css)), 20000);
  const state = (expr) => driver.executeScript(`const s = window.__velquinTest.appStore.getState(); return ${expr};`);
  const probe = (file) =>
    JSON.parse(
      execFileSync("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height", "-of", "json", file], {
        encoding: "utf8",
      }),
    ).streams[0];

  /** The window handle other than the main one, once the page has opened it. */
  const otherWindow = () =>
    waitFor("a second window", async () => {
      const all = await driver.getAllWindowHandles();
      return all.find((h) => h !== mainHandle) ?? null;
    });

  /** Record, wait out the countdown, let `act` make activity, then Stop from the controls window. */
  async function recordOnce(act) {
    const record = await find('[data-testid="record-button"]');
    await driver.wait(until.elementIsEnabled(record), 20000);
    // A WebDriver click waits for the view to answer its mouse events, and a
    // view that leaves the screen on the click (the start of a display
    // recording) may never answer: the page gets the click as a script's.
    await driver.executeScript("arguments[0].click()", record);
    const number = await find(".countdown-number");
    assert.equal(await number.getAttribute("textContent"), "3");
    await app.screenshot("countdown");
    const countdownOnScreen = app.displayShot("countdown-display");
    // The start comes 3 s after the request; the controls window opens once start_recording answered.
    const controls = await otherWindow();
    await find('[data-testid="recording-live"]');
    await act();
    await driver.switchTo().window(controls);
    await find(".controls-widget");
    await waitFor("the time running in the controls bar", async () =>
      (await driver.findElement(By.css(".controls-time")).getAttribute("textContent")) !== "0:00");
    await app.screenshot("controls");
    await driver.findElement(By.css('button[aria-label="Stop and edit"]')).click();
    await driver.switchTo().window(mainHandle);
    await find('[data-testid="editor-screen"]');
    await waitFor("the controls window to close", async () => (await driver.getAllWindowHandles()).length === 1);
    return { countdownOnScreen };
  }

  /** The first frame of a picture or video as 1920 × 1080 grey levels. */
  const grey = (file) =>
    execFileSync("ffmpeg", ["-v", "error", "-i", file, "-frames:v", "1", "-s", "1920x1080", "-f", "rawvideo", "-pix_fmt", "gray", "-"], {
      maxBuffer: 64 << 20,
    });

  /** Mean absolute difference of two grey frames inside the centred 1280 × 820 main window. */
  // Mean grey difference over the window's area, or over `box` [x0, y0, x1, y1].
  const windowDifference = (a, b, [x0, y0, x1, y1] = [320, 130, 1600, 950]) => {
    let sum = 0;
    let n = 0;
    for (let y = y0; y < y1; y += 2) {
      for (let x = x0; x < x1; x += 2) {
        sum += Math.abs(a[y * 1920 + x] - b[y * 1920 + x]);
        n++;
      }
    }
    return sum / n;
  };

  before(async () => {
    app = await startDesktop({ name: "recording" });
    driver = app.driver;
    mainHandle = await driver.getWindowHandle();
    const settings = (await app.bridge({ cmd: "get_settings", args: {} })).ok;
    await app.bridge({
      cmd: "save_settings",
      args: { newSettings: { ...settings, onboardingDone: true, countdownSecs: 3, captureCursor: true, hotkeysEnabled: false } },
    });
    await driver.executeScript('localStorage.setItem("velquin.recorder.expanded", "1"); location.reload();');
    await find('[data-testid="recorder-screen"].is-expanded');
  });

  after(async () => {
    if (app) await app.stop();
  });

  test("record the display with clicks and typing, stop from the controls window, edit the new project", async () => {
    const tile = await find(".source-tile");
    await tile.click();
    await find(".source-tile.selected");
    const { countdownOnScreen } = await recordOnce(async () => {
      // The main window (centred, 1280 × 820) is left alone: the clicks land on the bare screen around it.
      await sleep(600);
      for (const [x, y] of [
        [120, 120],
        [170, 150],
      ]) {
        app.x("xdotool", "mousemove", "--sync", String(x), String(y));
        app.x("xdotool", "mousedown", "1");
        await sleep(250);
        app.x("xdotool", "mouseup", "1");
        await sleep(400);
      }
      // Typing well after the clicks and far from them gives a zoom of its own.
      await sleep(3500);
      app.x("xdotool", "mousemove", "--sync", "1800", "1000");
      app.x("xdotool", "type", "--delay", "80", "hello velquin");
      await sleep(1500);
    });

    const project = await state("s.project");
    const dirty = await state("s.dirty");
    const projectPath = await state("s.projectPath");
    assert.equal(dirty, true);
    assert.equal(projectPath, null);
    assert.equal(project.recording.cursorReliable, true);
    const zooms = project.zoomSegments.map((z) => [z.startMs, z.endMs, z.cx, z.cy]);
    assert.equal(zooms.length, 2, `zoom segments: ${JSON.stringify(zooms)}`);
    // One zoom on the two clicks in the top-left corner of the 1920 × 1080 display, one where the typing happened.
    const [clicks, typing] = project.zoomSegments;
    assert.ok(clicks.cx < 0.2 && clicks.cy < 0.25, `first zoom at ${clicks.cx}, ${clicks.cy}`);
    assert.ok(typing.cx > 0.8 && typing.cy > 0.8, `second zoom at ${typing.cx}, ${typing.cy}`);
    assert.equal(project.camera, null);

    // The recording begins once the countdown is off the screen: its first
    // frame does not show the countdown's bright digit in the middle of the
    // display (mean grey about 80 there). The rest of the window tells
    // little: the countdown's dark layer over it is nearly the black of the
    // bare display that the first frame shows with the window minimized
    // (a mean difference of about 10 over the whole window).
    const firstFrameVsCountdown = windowDifference(grey(project.recording.videoPath), grey(countdownOnScreen), [880, 420, 1040, 600]);
    assert.ok(firstFrameVsCountdown > 25, `the recording's first frame shows the countdown (mean difference ${firstFrameVsCountdown.toFixed(1)} from it where its digit was)`);

    const folder = path.dirname(project.recording.videoPath);
    assert.match(path.basename(folder), /^rec-\d+$/);
    assert.deepEqual(
      fs.readdirSync(folder).filter((f) => ["recording.mp4", "cursor.json"].includes(f)).sort(),
      ["cursor.json", "recording.mp4"],
    );
    const video = probe(project.recording.videoPath);
    assert.equal(video.codec_name, "h264");
    assert.deepEqual([video.width, video.height], [1920, 1080]);
    const cursor = JSON.parse(fs.readFileSync(project.recording.cursorDataPath, "utf8"));
    assert.ok(cursor.clicks.length >= 2, `clicks: ${JSON.stringify(cursor.clicks)}`);
    assert.ok(cursor.keys.length >= 5, `keys: ${cursor.keys.length}`);
    await app.screenshot("editor");
  });

  test("a region drawn in the region window records just that region", async () => {
    // Home leaves the editor; the new recording is unsaved, so it asks first.
    // The click runs after the script has answered (a script call with a
    // dialog open is refused).
    await driver.executeScript(`setTimeout(() => document.querySelector('[data-testid="editor-home"]').click(), 200);`);
    const alert = await driver.wait(until.alertIsPresent(), 20000);
    assert.equal(await alert.getText(), "Discard unsaved changes to this project?");
    await alert.accept();
    await find(".source-tile.selected");
    await (await find("button.region-pick")).click();
    const region = await otherWindow();
    await driver.switchTo().window(region);
    await find(".region-hint");
    await app.screenshot("region");
    // The region window covers the whole 1920 × 1080 display: a drag over the middle quarter.
    app.x("xdotool", "mousemove", "--sync", "1440", "810");
    app.x("xdotool", "mousedown", "1");
    for (const [x, y] of [
      [1200, 700],
      [800, 400],
      [480, 270],
    ]) {
      app.x("xdotool", "mousemove", "--sync", String(x), String(y));
      await sleep(50);
    }
    app.x("xdotool", "mouseup", "1");
    await driver.switchTo().window(mainHandle);
    await waitFor("the region window to close", async () => (await driver.getAllWindowHandles()).length === 1);
    const hint = await driver.wait(until.elementLocated(By.xpath("//span[starts-with(normalize-space(), 'Region:')]")), 20000);
    assert.equal(await hint.getAttribute("textContent"), "Region: 50% × 50% of the display");

    await recordOnce(() => sleep(1500));
    const project = await state("s.project");
    const video = probe(project.recording.videoPath);
    assert.deepEqual([video.width, video.height], [960, 540]);
    assert.deepEqual([project.recording.width, project.recording.height], [960, 540]);
  });
});
