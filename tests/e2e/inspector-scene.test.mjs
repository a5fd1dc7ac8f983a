// The Scene tab's background image in the real program: a solid-colour PNG
// made here is imported through "Import image…" and the native GTK open
// dialog (driven with xdotool, as a person would), the program stores its
// copy, and the live preview then paints that colour around the card.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { reloadPage, startDesktop, waitFor } from "./support/desktop.mjs";
import { makeProject, makeRecording } from "./support/fixture.mjs";

/** The preview's drawn frames and its video element's state, for a wait's report. */
const VIDEO_STATE = `const v = document.querySelector('[data-testid="preview-video"]');
  return [window.__corner, window.__draws, v && {
    src: v.currentSrc.replace(/^.*\\//, ""), readyState: v.readyState, networkState: v.networkState,
    error: v.error && v.error.message, currentTime: v.currentTime, duration: v.duration, seeking: v.seeking, paused: v.paused,
  }];`;

/** A strong colour no wallpaper, tile or default background uses. */
const COLOUR = [0xe0, 0x20, 0xd0];
const hex = COLOUR.map((c) => c.toString(16).padStart(2, "0")).join("");

describe("scene tab: background image", () => {
  let app;
  let driver;
  let folder;

  const find = (css) => driver.wait(until.elementLocated(By.css(css)), 20000);
  const button = (label) => driver.wait(until.elementLocated(By.xpath(`//button[normalize-space()='${label}']`)), 20000);
  const state = (expr) => driver.executeScript(`const s = window.__velquinTest.appStore.getState(); return ${expr};`);

  /** Picks `file` in the native open dialog: the location field takes a typed path. */
  async function answerOpenDialog(file, whileOpen) {
    const wid = await waitFor("the open dialog", () => {
      try {
        return app.x("xdotool", "search", "--onlyvisible", "--name", "^Open$").split("\n")[0];
      } catch {
        return null; // no such window yet
      }
    });
    app.x("xdotool", "windowfocus", "--sync", wid);
    app.x("xdotool", "key", "--clearmodifiers", "ctrl+l");
    app.x("xdotool", "type", "--delay", "5", file);
    if (whileOpen) await whileOpen();
    app.x("xdotool", "key", "Return");
    await waitFor("the open dialog to close", () => {
      try {
        app.x("xdotool", "search", "--onlyvisible", "--name", "^Open$");
        return false;
      } catch {
        return true;
      }
    });
  }

  before(async () => {
    app = await startDesktop({ name: "inspector-scene" });
    driver = app.driver;
    const settings = (await app.bridge({ cmd: "get_settings", args: {} })).ok;
    await app.bridge({ cmd: "save_settings", args: { newSettings: { ...settings, onboardingDone: true, hotkeysEnabled: false } } });
    const log = await app.bridge({ cmd: "diagnostics_log_path", args: {} });
    folder = path.join(path.dirname(log.ok), "recordings", "rec-1700000001");
    const recording = await makeRecording(folder, { durationMs: 2000 });
    // A wide padding leaves a broad band of background around the card.
    const project = makeProject(recording, (p) => ({
      ...p,
      style: { ...p.style, paddingPct: 15, background: { kind: "solid", color: "#202020" } },
    }));
    const file = path.join(folder, "scene.screenproj");
    fs.writeFileSync(file, JSON.stringify(project, null, 2));
    await reloadPage(driver, '[data-testid="recorder-screen"]');
    const loaded = await app.bridge({ cmd: "load_project", args: { path: file } });
    assert.equal(loaded.err, undefined, `load_project: ${loaded.err}`);
    await driver.executeScript(
      `window.__corner = null;
       // The colour near the top left corner of every drawn frame: background there.
       window.__draws = 0;
       window.__velquinPreviewDrawn = (canvas) => {
         window.__draws++;
         const ctx = canvas.getContext("2d");
         const d = ctx.getImageData(Math.round(canvas.width * 0.03), Math.round(canvas.height * 0.5), 1, 1).data;
         window.__corner = [d[0], d[1], d[2]];
       };
       window.__velquinTest.appStore.getState().openEditor(arguments[0], { path: arguments[1], cursorData: null });`,
      loaded.ok,
      file,
    );
    await find('[data-testid="preview-canvas"]');
    await find('[data-testid="scene-background"]');
  });

  after(async () => {
    if (app) await app.stop();
  });

  test("an image imported through the open dialog becomes the background the preview paints", async () => {
    const png = path.join(app.dir, `solid-${hex}.png`);
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `color=c=0x${hex}:s=640x360`, "-frames:v", "1", png]);
    // The paused preview paints once its video has loaded and shows the
    // playhead's frame; a busy machine may take a while. Should it never
    // come, the failure tells where the video stands.
    await waitFor("the solid background in the preview", async () => {
      const [c, n, video] = await driver.executeScript(VIDEO_STATE);
      if (c && c.every((v, i) => Math.abs(v - [0x20, 0x20, 0x20][i]) <= 6)) return true;
      throw new Error(`${n} frames drawn, background ${c}; the preview's video: ${JSON.stringify(video)}`);
    }, 60000);

    // "Image" takes the first built-in wallpaper; the import is one click further.
    await (await button("Image")).click();
    const wallpaper = await waitFor("a wallpaper as background", () => state("s.project.style.background.kind === 'image' && s.project.style.background.path"));
    await (await button("Import image…")).click();
    await answerOpenDialog(png, () => app.displayShot("open-dialog"));

    const stored = await waitFor("the imported image as background", async () => {
      const p = await state("s.project.style.background.path");
      return p !== wallpaper ? p : null;
    });
    // The program keeps its own copy; the original stays where it was.
    assert.notEqual(stored, png);
    assert.ok(fs.existsSync(stored), `stored copy ${stored}`);
    assert.ok(fs.existsSync(png));
    const custom = (await app.bridge({ cmd: "list_custom_backgrounds", args: {} })).ok;
    assert.deepEqual(custom.map((c) => c.path), [stored]);

    // The new thumbnail is the current one and the page shows no error.
    const active = await find(".bg-preset-wrap .bg-preset.active");
    assert.equal(await active.getAttribute("aria-label"), custom[0].name);
    assert.equal((await driver.findElements(By.css(".banner.error"))).length, 0);

    let corner = null;
    const near = (c) => c && c.every((v, i) => Math.abs(v - COLOUR[i]) <= 12);
    try {
      await waitFor(
        "the imported colour in the preview's background",
        async () => near((corner = await driver.executeScript("return window.__corner"))),
        30000,
      );
    } finally {
      await app.screenshot("imported");
    }
    assert.ok(near(corner), `background ${corner}`);
  });
});
