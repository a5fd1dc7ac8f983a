// A display recording never shows the program's own main window: the window
// leaves the screen before the capture starts and comes back at the stop.
// Run on a bare X server, where nothing can minimize a window, and under
// openbox. The desktop is painted one plain colour (xsetroot), so the
// recording's first frame can be read pixel by pixel where the window was.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { By, until } from "selenium-webdriver";
import path from "node:path";
import { outDir, reloadPage, startDesktop, waitFor } from "./support/desktop.mjs";

const DESKTOP = "#2e8b57";
const DESKTOP_RGB = [0x2e, 0x8b, 0x57];
const [W, H] = [1920, 1080];

/** The first frame of a picture or video as 1920 × 1080 RGB bytes. */
const rgb = (file) =>
  execFileSync("ffmpeg", ["-v", "error", "-i", file, "-frames:v", "1", "-s", `${W}x${H}`, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], {
    maxBuffer: 64 << 20,
  });

/** Whether pixel `i` (an index into W × H) shows the desktop's colour (the video's compression moves it a little). */
const isDesktop = (frame, i) => DESKTOP_RGB.every((c, k) => Math.abs(frame[i * 3 + k] - c) <= 24);

/** The pixels (every third one) where a shot of the display does not show the desktop: where the window is. */
function windowPixels(frame) {
  const out = [];
  for (let i = 0; i < W * H; i += 3) if (!isDesktop(frame, i)) out.push(i);
  return out;
}

/** The share of `pixels` that show the desktop in `frame`. */
const desktopShare = (frame, pixels) => pixels.filter((i) => isDesktop(frame, i)).length / pixels.length;

const settingsFor = (s) => ({ ...s, onboardingDone: true, countdownSecs: 0, captureCursor: false, hotkeysEnabled: false });

// [name, window manager]
const desktops = [
  ["on a bare X server", false],
  ["under openbox", true],
];

for (const [where, windowManager] of desktops) {
  describe(`the main window and a display recording ${where}`, () => {
    let app;
    let driver;
    let mainHandle;
    let windowArea;
    const find = (css) => driver.wait(until.elementLocated(By.css(css)), 20000);
    const visibility = () => driver.executeScript("return document.visibilityState");
    const shot = (file) => rgb(app.displayShot(file));

    before(async () => {
      app = await startDesktop({ name: `own-window-${windowManager ? "openbox" : "bare"}`, windowManager });
      driver = app.driver;
      mainHandle = await driver.getWindowHandle();
      app.x("xsetroot", "-solid", DESKTOP);
      const settings = (await app.bridge({ cmd: "get_settings", args: {} })).ok;
      await app.bridge({ cmd: "save_settings", args: { newSettings: settingsFor(settings) } });
      await reloadPage(driver, '[data-testid="record-button"]');
      // Where the window is: what a shot of the display shows in other colours than the desktop's.
      windowArea = await waitFor("the main window on the display", () => {
        const pixels = windowPixels(shot("window-shown"));
        return pixels.length > 20000 ? pixels : null;
      });
    });

    after(async () => {
      if (app) await app.stop();
    });

    test("minimize answers with the window off the screen, and unminimize brings it back", async () => {
      assert.deepEqual(await app.bridge({ shell: "minimize", label: "main" }), { ok: null });
      const share = desktopShare(shot("minimized"), windowArea);
      assert.ok(share > 0.97, `right after minimize answered, ${(share * 100).toFixed(1)} % of the window's area shows the desktop`);
      assert.equal(await visibility(), "hidden");
      assert.deepEqual(await app.bridge({ shell: "unminimize", label: "main" }), { ok: null });
      await waitFor("the page to be shown again", async () => (await visibility()) === "visible");
      await waitFor("the window back on the display", () => desktopShare(shot("unminimized"), windowArea) < 0.1);
    });

    test("the recording's first frame shows the desktop where the window was, and the stop brings the window back", async () => {
      const record = await find('[data-testid="record-button"]');
      await driver.wait(until.elementIsEnabled(record), 20000);
      // A WebDriver click waits for the view to answer its mouse events, and
      // a view that leaves the screen on the click may never answer: the
      // page gets the click as a script's.
      await driver.executeScript("arguments[0].click()", record);
      const controls = await waitFor("the controls window", async () =>
        (await driver.getAllWindowHandles()).find((h) => h !== mainHandle) ?? null);
      await driver.switchTo().window(controls);
      await find(".controls-widget");
      await waitFor("the time running in the controls bar", async () =>
        (await driver.findElement(By.css(".controls-time")).getAttribute("textContent")) !== "0:00");
      await driver.findElement(By.css('button[aria-label="Stop and edit"]')).click();
      await driver.switchTo().window(mainHandle);
      await find('[data-testid="editor-screen"]');

      const videoPath = await driver.executeScript("return window.__velquinTest.appStore.getState().project.recording.videoPath");
      const share = desktopShare(rgb(videoPath), windowArea);
      let kept = "";
      if (share <= 0.97) {
        // The frame itself, to see what covers the desktop.
        kept = path.join(outDir, `${app.name}-first-frame.png`);
        execFileSync("ffmpeg", ["-v", "error", "-y", "-i", videoPath, "-frames:v", "1", kept]);
        kept = ` (the frame: ${kept})`;
      }
      assert.ok(share > 0.97, `the recording's first frame shows the desktop on only ${(share * 100).toFixed(1)} % of the window's area${kept}`);

      await waitFor("the page to be shown again", async () => (await visibility()) === "visible");
      await waitFor("the window back on the display", () => desktopShare(shot("after-stop"), windowArea) < 0.5);
    });
  });
}
