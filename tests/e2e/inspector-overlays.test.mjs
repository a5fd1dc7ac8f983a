// The inspector's Overlays tab in the real program: "Auto-generate" runs the
// backend's transcription (with a stand-in whisper-cli on PATH that writes
// whisper.cpp's JSON) and fills the timeline's caption lane; "Detect
// sensitive info" runs the on-device text scan (the real Tesseract) over a
// recording that shows an e-mail address and adds a blur region over it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { reloadPage, startDesktop, waitFor } from "./support/desktop.mjs";
import { makeProject } from "./support/fixture.mjs";

const W = 1280;
const H = 720;
const DURATION_MS = 2000;
const EMAIL = "ops@example.org";
const FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

/** A white screen showing EMAIL in large black letters, with a tone as its sound. */
function makeScreenRecording(folder) {
  const videoPath = path.join(folder, "screen.mp4");
  const textFile = path.join(folder, "line.txt");
  fs.writeFileSync(textFile, EMAIL);
  execFileSync("ffmpeg", [
    "-v", "error", "-y",
    "-f", "lavfi", "-i", `color=c=white:s=${W}x${H}:d=${DURATION_MS / 1000}:r=10`,
    "-f", "lavfi", "-i", `sine=frequency=300:sample_rate=48000:duration=${DURATION_MS / 1000}`,
    "-vf", `drawtext=fontfile=${FONT}:textfile=${textFile}:fontcolor=black:fontsize=64:x=220:y=300`,
    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", videoPath,
  ]);
  return videoPath;
}

/** The box of the dark pixels of the video's first frame, in fractions of the frame. */
function inkBox(videoPath) {
  const px = execFileSync("ffmpeg", ["-v", "error", "-i", videoPath, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"], {
    maxBuffer: 1 << 26,
  });
  let x0 = W, y0 = H, x1 = -1, y1 = -1;
  for (let y = 0; y < H; y++)
    for (let x = 0; x < W; x++)
      if (px[y * W + x] < 128) {
        x0 = Math.min(x0, x);
        x1 = Math.max(x1, x);
        y0 = Math.min(y0, y);
        y1 = Math.max(y1, y);
      }
  assert.ok(x1 >= 0, "the frame shows no text");
  return { x: x0 / W, y: y0 / H, w: (x1 + 1 - x0) / W, h: (y1 + 1 - y0) / H };
}

/** A stand-in whisper.cpp: checks its arguments and writes a fixed transcript. */
function standInWhisper(bin) {
  fs.mkdirSync(bin, { recursive: true });
  const file = path.join(bin, "whisper-cli");
  fs.writeFileSync(
    file,
    `#!/bin/sh
[ "$1" = -m ] && [ "$3" = -f ] && [ -s "$4" ] && [ "$7" = -of ] || exit 9
cat > "$8.json" <<'JSON'
{"transcription":[
 {"offsets":{"from":0,"to":900},"text":" Hello there","tokens":[
   {"text":" Hel","offsets":{"from":0,"to":200}},{"text":"lo","offsets":{"from":200,"to":400}},
   {"text":" there","offsets":{"from":450,"to":900}}]},
 {"offsets":{"from":900,"to":1600},"text":" Bye now","tokens":[{"text":" Bye","offsets":{"from":900,"to":1200}},{"text":" now","offsets":{"from":1250,"to":1600}}]}]}
JSON
`,
  );
  fs.chmodSync(file, 0o755);
}

describe("the inspector's Overlays tab", () => {
  let app;
  let driver;
  let folder;
  let videoPath;

  const find = (css) => driver.wait(until.elementLocated(By.css(css)), 20000);
  const state = (expr) => driver.executeScript(`const p = window.__velquinTest.appStore.getState().project; return ${expr};`);
  /** Opens the tab's section titled `title` (all but Annotations start closed) and waits until it has opened. */
  const openSection = async (title) => {
    await find("#side-tabpanel .inspector-section-head");
    const found = await driver.executeScript(
      `const head = [...document.querySelectorAll("#side-tabpanel .inspector-section-head")]
         .find((h) => h.querySelector(".inspector-section-title").textContent === arguments[0]);
       if (!head) return false;
       if (head.getAttribute("aria-expanded") !== "true") head.click();
       return true;`,
      title,
    );
    assert.ok(found, `no section ${title}`);
    await waitFor(`the section ${title} to open`, () =>
      driver.executeScript(
        `const head = [...document.querySelectorAll("#side-tabpanel .inspector-section-head")]
           .find((h) => h.querySelector(".inspector-section-title").textContent === arguments[0]);
         const clip = head.parentElement.querySelector(".inspector-section-body-clip");
         const inner = clip.firstElementChild;
         return head.getAttribute("aria-expanded") === "true" && clip.getBoundingClientRect().height >= inner.getBoundingClientRect().height - 1;`,
        title,
      ),
    );
  };

  /** Clicks the element once it is in view and nothing lies over its middle. */
  const press = async (css) => {
    const el = await find(css);
    await waitFor(`${css} to be clickable`, () =>
      driver.executeScript(
        `const el = arguments[0];
         el.scrollIntoView({ block: "center" });
         const r = el.getBoundingClientRect();
         const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
         return r.height > 0 && !!hit && el.contains(hit);`,
        el,
      ),
    );
    await el.click();
  };

  before(async () => {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), "velquin-overlays-"));
    standInWhisper(path.join(folder, "bin"));
    fs.writeFileSync(path.join(folder, "model.bin"), "stand-in model");
    // The program inherits these: it finds the stand-in on PATH.
    process.env.PATH = `${path.join(folder, "bin")}:${process.env.PATH}`;
    process.env.SCREEN_RECORDER_WHISPER_MODEL = path.join(folder, "model.bin");
    delete process.env.SCREEN_RECORDER_WHISPER;

    app = await startDesktop({ name: "overlays" });
    driver = app.driver;
    const settings = (await app.bridge({ cmd: "get_settings", args: {} })).ok;
    await app.bridge({ cmd: "save_settings", args: { newSettings: { ...settings, onboardingDone: true, hotkeysEnabled: false } } });
    // The media server serves files under the application data folder: the recording goes there.
    const log = await app.bridge({ cmd: "diagnostics_log_path", args: {} });
    const recordingDir = path.join(path.dirname(log.ok), "recordings", "rec-1700000001");
    fs.mkdirSync(recordingDir, { recursive: true });
    videoPath = makeScreenRecording(recordingDir);
    fs.writeFileSync(path.join(recordingDir, "cursor.json"), JSON.stringify({ samples: [], clicks: [], keys: [], scrolls: [], windows: [] }));
    // Reload so the page reads the saved settings; wait for the new page, not the old one.
    await reloadPage(driver, '[data-testid="recorder-screen"]');

    const project = makeProject({
      videoPath,
      cursorDataPath: path.join(path.dirname(videoPath), "cursor.json"),
      width: W,
      height: H,
      fps: 10,
      durationMs: DURATION_MS,
      hasAudio: true,
      cursorReliable: false,
      cursorCaptured: false,
    });
    const file = path.join(path.dirname(videoPath), "overlays.screenproj");
    fs.writeFileSync(file, JSON.stringify(project, null, 2));
    const loaded = await app.bridge({ cmd: "load_project", args: { path: file } });
    assert.equal(loaded.err, undefined, `load_project: ${loaded.err}`);
    await driver.executeScript(
      "window.__velquinTest.appStore.getState().openEditor(arguments[0], { path: arguments[1], cursorData: null });",
      loaded.ok,
      file,
    );
    await find('[data-testid="editor-screen"]');
    // The editor may still be settling in: wait until the tab takes a click.
    await press("#side-tab-overlays");
    await find('[data-testid="annotation-tools"]');
  });

  after(async () => {
    await app?.stop();
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });

  test("Auto-generate transcribes the recording into the caption lane of the timeline", async () => {
    await openSection("Captions");
    await press('[data-testid="caption-generate"]');
    await waitFor(
      "two caption blocks on the timeline",
      async () => {
        const error = await driver.executeScript('return document.querySelector("#side-tabpanel .banner.error")?.textContent ?? null');
        if (error) throw new Error(`the transcription failed: ${error}`);
        return (await driver.findElements(By.css(".lane-overlay .overlay-block.caption"))).length === 2;
      },
      60000,
    );
    const captions = await state("p.captions.map((c) => [c.startMs, c.endMs, c.text, c.words.map((w) => w.text)])");
    assert.deepEqual(captions, [
      [0, 900, "Hello there", ["Hello", "there"]],
      [900, 1600, "Bye now", ["Bye", "now"]],
    ]);
    assert.ok(await state("p.captions.every((c) => !c.id.startsWith('cap-'))"), "the captions got fresh ids");
    const button = await find('[data-testid="caption-generate"]');
    assert.equal((await button.getText()).trim(), "Auto-generate");
    const rows = await driver.executeScript(
      `return [...document.querySelectorAll('[data-testid="caption-list"] .overlay-row-text')].map((r) => r.textContent)`,
    );
    assert.deepEqual(rows, ["Hello there", "Bye now"]);
  });

  test("Detect sensitive info blurs the e-mail address the recording shows", async () => {
    await openSection("Privacy blur");
    await press('[data-testid="blur-scan"]');
    await waitFor("a blur region", async () => (await state("p.blurRegions.length")) > 0, 120000);
    await waitFor("the scan's note", async () => {
      const hints = await driver.findElements(By.css("#side-tabpanel .hint"));
      return (await Promise.all(hints.map((h) => h.getText()))).includes("Added 1 region.");
    });
    const [region] = await state("p.blurRegions");
    const ink = inkBox(videoPath);
    // The region covers the letters (OCR boxes may be a few pixels tight) and not much more.
    const overlapW = Math.min(region.x + region.w, ink.x + ink.w) - Math.max(region.x, ink.x);
    const overlapH = Math.min(region.y + region.h, ink.y + ink.h) - Math.max(region.y, ink.y);
    const covered = (Math.max(0, overlapW) * Math.max(0, overlapH)) / (ink.w * ink.h);
    assert.ok(covered > 0.9, `region ${JSON.stringify(region)} covers ${covered.toFixed(2)} of the text at ${JSON.stringify(ink)}`);
    assert.ok(region.w < ink.w * 1.6 && region.h < ink.h * 3, `region ${JSON.stringify(region)} is far larger than the text ${JSON.stringify(ink)}`);
    assert.ok(region.startMs <= 0 + 500 && region.endMs >= DURATION_MS - 500, `region times ${region.startMs}..${region.endMs}`);
    await driver.executeScript('document.querySelector("[data-testid=blur-list]").scrollIntoView({ block: "center" })');
    await app.screenshot("tab");
  });
});
