// The editor's live preview in the real program, on a frame-numbered
// recording made here (support/fixture.mjs): every frame the preview draws
// is read back from its canvas through the page's drawn-frame hook and its
// frame number decoded, so the tests see exactly which source frames were
// shown. Playback runs once with the video's per-frame callbacks and once
// without them (the mapped clock alone). A paused frame is compared with the
// frame the export renders for the same project and instant.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { binary, outDir, reloadPage, runAgainOnce, startDesktop, waitFor } from "./support/desktop.mjs";
import {
  BAND,
  BITS,
  decodeFrameNumber,
  extractFrame,
  frameAt,
  makeProject,
  makeRecording,
  sourceColorAt,
  zoomSegment,
} from "./support/fixture.mjs";

// The export's renderer of single frames, built next to the program.
const cli = path.join(path.dirname(binary), "velquin-cli");

/** Raw RGB pixels of a PNG file, through ffmpeg. */
function readPng(file) {
  const probe = JSON.parse(
    execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=width,height", "-of", "json", file], { encoding: "utf8" }),
  ).streams[0];
  const data = execFileSync("ffmpeg", ["-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], {
    maxBuffer: 1 << 28,
  });
  const at = (x, y) => {
    const cx = Math.min(probe.width - 1, Math.max(0, Math.round(x)));
    const cy = Math.min(probe.height - 1, Math.max(0, Math.round(y)));
    const i = (cy * probe.width + cx) * 3;
    return [data[i], data[i + 1], data[i + 2]];
  };
  return { width: probe.width, height: probe.height, at };
}

const maxDiff = (a, b) => Math.max(...a.map((v, i) => Math.abs(v - b[i])));
/**
 * How far `want` is from the nearest mix of the colours a and b: a pixel on an
 * edge is such a mix, and the two renderers may cover it a fraction of a pixel
 * differently.
 */
function mixDiff(want, a, b) {
  const d = b.map((v, i) => v - a[i]);
  const dd = d.reduce((sum, v) => sum + v * v, 0);
  const t = dd === 0 ? 0 : Math.min(1, Math.max(0, d.reduce((sum, v, i) => sum + v * (want[i] - a[i]), 0) / dd));
  return maxDiff(want, a.map((v, i) => v + t * d[i]));
}

describe("live preview", () => {
  let app;
  let driver;
  let recording;
  let folder;
  let shot = 0;

  const find = (css) => driver.wait(until.elementLocated(By.css(css)), 20000);
  const editor = (expr) =>
    driver.executeScript(`const s = window.__tools.editorStore.getState(); return ${expr};`);

  /**
   * Opens `project` in the editor the way the recorder screen opens a saved
   * project (load_project and load_cursor_data through the bridge), on a
   * freshly loaded page, with or without the video's per-frame callbacks, and
   * starts recording every drawn frame: its shown time, its decoded frame
   * number and how many times the screen video had started seeking by then.
   */
  async function open(project, { frameCallbacks = true } = {}) {
    const file = path.join(folder, "preview.screenproj");
    fs.writeFileSync(file, JSON.stringify(project, null, 2));
    await reloadPage(driver, '[data-testid="recorder-screen"]');
    const loaded = await app.bridge({ cmd: "load_project", args: { path: file } });
    assert.equal(loaded.err, undefined, `load_project: ${loaded.err}`);
    const cursor = await app.bridge({ cmd: "load_cursor_data", args: { path: project.recording.cursorDataPath } });
    assert.equal(cursor.err, undefined, `load_cursor_data: ${cursor.err}`);
    await driver.executeAsyncScript(
      `const [project, cursorData, path, frameCallbacks, decoderText, bits, band, done] = arguments;
       (async () => {
         window.__tools = await window.__velquinTest.previewTools();
         if (!frameCallbacks) delete HTMLVideoElement.prototype.requestVideoFrameCallback;
         const decode = new Function("return " + decoderText)();
         window.__drawn = [];
         window.__seeks = 0;
         window.__keep = null;
         // Read the number band of the finished frame (the card fills the canvas in these projects).
         window.__velquinPreviewDrawn = (canvas, ms) => {
           const w = canvas.width, h = canvas.height;
           const ctx = canvas.getContext("2d");
           const rows = {};
           const read = (fx, fy) => {
             const y = Math.min(h - 1, Math.floor(fy * h));
             if (!rows[y]) rows[y] = ctx.getImageData(0, y, w, 1).data;
             const i = Math.min(w - 1, Math.floor(fx * w)) * 4;
             return [rows[y][i], rows[y][i + 1], rows[y][i + 2]];
           };
           const entry = { ms, n: decode(read, bits, band), seeks: window.__seeks, playing: window.__tools.editorStore.getState().playing };
           window.__drawn.push(entry);
           if (window.__keep !== null && Math.abs(ms - window.__keep) < 0.5) window.__kept = { png: canvas.toDataURL("image/png"), w, h };
         };
         window.__velquinTest.appStore.getState().openEditor(project, { path, cursorData });
         done();
       })().catch((e) => done(String(e)));`,
      loaded.ok,
      cursor.ok,
      file,
      frameCallbacks,
      decodeFrameNumber.toString(),
      BITS,
      BAND,
    );
    await find('[data-testid="preview-canvas"]');
    const video = await find('[data-testid="preview-video"]');
    await driver.executeScript(
      `arguments[0].addEventListener("seeking", () => window.__seeks++);`,
      video,
    );
    return loaded.ok;
  }

  /** Seeks while paused and waits until the preview drew the frame at `ms`. */
  async function seekPaused(ms) {
    await driver.executeScript(`window.__drawn = []; window.__tools.editorStore.getState().seekTo(${ms});`);
    await waitFor(`a drawn frame at ${ms} ms`, () =>
      driver.executeScript(`return window.__drawn.some((d) => Math.abs(d.ms - ${ms}) < 0.5)`),
    );
  }

  /** Plays from `fromMs` until the preview stops by itself; the frames drawn meanwhile. */
  async function playThrough(fromMs, name) {
    await seekPaused(fromMs);
    // The paused picture is the frame at fromMs, not the one the video showed
    // before the seek (WebKit reports a seek made before it knew the file as
    // done while it still shows the file's first frame).
    const paused = await driver.executeScript(
      `return window.__drawn.filter((d) => Math.abs(d.ms - ${fromMs}) < 0.5).map((d) => d.n)`,
    );
    for (const n of paused) {
      assert.ok(n !== null && Math.abs(n - frameAt(fromMs)) <= 1, `the paused picture at ${fromMs} ms shows frame ${n}, not ${frameAt(fromMs)}: ${paused}`);
    }
    await driver.executeScript("window.__drawn = []; window.__seeks = 0;");
    // The play button, as a user starts playback: the page may start media
    // with sound only from a user's gesture.
    await (await find('[data-testid="transport-play"]')).click();
    await waitFor("playback to start", () => editor("s.playing"));
    // A screenshot while it plays, for a person to look at.
    await waitFor("a frame drawn while playing", () => driver.executeScript("return window.__drawn.length > 3"));
    await app.screenshot(`${++shot}-${name}`);
    // A starved page (a busy machine) draws few frames and its clock advances
    // at most 100 ms per frame: allow for that.
    try {
      await waitFor("playback to end", async () => !(await editor("s.playing")), 240000);
    } catch (e) {
      // What the media element and the clock were doing when playback stuck.
      const state = await driver.executeScript(`const v = document.querySelector('[data-testid="preview-video"]');
        const d = window.__drawn;
        return JSON.stringify({ t: v.currentTime, seeking: v.seeking, paused: v.paused, ended: v.ended, ready: v.readyState,
          network: v.networkState, rate: v.playbackRate, error: v.error && v.error.message, buffered: Array.from({ length: v.buffered.length }, (_, i) => [v.buffered.start(i), v.buffered.end(i)]),
          drawn: d.length, last: d.slice(-5) });`);
      throw new Error(`${e.message}; video: ${state}`);
    }
    // The end's own frame is drawn once the video has moved there.
    await waitFor("the frame at the end", () =>
      driver.executeScript("const d = window.__drawn; return d.length > 0 && !d[d.length - 1].playing"),
    );
    return driver.executeScript("return window.__drawn");
  }

  const setUp = async () => {
    app = await startDesktop({ name: "preview" });
    driver = app.driver;
    const settings = (await app.bridge({ cmd: "get_settings", args: {} })).ok;
    await app.bridge({ cmd: "save_settings", args: { newSettings: { ...settings, onboardingDone: true, hotkeysEnabled: false } } });
    // The media server serves files under the application data folder.
    const log = await app.bridge({ cmd: "diagnostics_log_path", args: {} });
    folder = path.join(path.dirname(log.ok), "recordings", "rec-1700000000");
    recording = await makeRecording(folder, { durationMs: 6000 });
  };

  before(setUp);

  /**
   * A case that runs once more on a freshly started program should WebKit's
   * web process crash under it (the program logs that and loads its page
   * again, but the WebDriver session ends with the old process, so the case
   * cannot go on). Any other failure stands, and so does a second one.
   */
  const once = runAgainOnce({
    excuse: () => (app.pageCrashed() ? "the page's web process crashed" : null),
    restart: async () => {
      await app.stop();
      await setUp();
    },
  });

  after(async () => {
    if (app) await app.stop();
  });

  for (const frameCallbacks of [true, false]) {
    const how = frameCallbacks ? "with the video's frame callbacks" : "without frame callbacks";

    test(`playback ends at the trim end (${how})`, once(async () => {
      const project = makeProject(recording, (p) => ({ ...p, trimStartMs: 500, trimEndMs: 3500 }));
      await open(project, { frameCallbacks });
      const drawn = await playThrough(500, `trim-${frameCallbacks ? "callbacks" : "mapped"}`);
      assert.equal(await editor("s.playing"), false);
      assert.equal(await editor("s.playheadMs"), 3500);
      const numbers = drawn.map((d) => d.n).filter((n) => n !== null);
      assert.ok(numbers.length >= 3, `decoded frames: ${JSON.stringify(drawn)}`);
      const last = numbers[numbers.length - 1];
      assert.ok(Math.abs(last - frameAt(3500)) <= 2, `last drawn frame ${last}, the trim end's is ${frameAt(3500)}`);
      const trace = JSON.stringify(drawn.map((d) => [Math.round(d.ms), d.n, d.playing ? 1 : 0]));
      for (const n of numbers) {
        assert.ok(n >= frameAt(500) - 2 && n <= frameAt(3500) + 1, `frame ${n} lies outside the trim; drawn [ms, frame, playing]: ${trace}`);
      }
      for (let i = 1; i < numbers.length; i++) {
        assert.ok(numbers[i] >= numbers[i - 1], `playback went back from frame ${numbers[i - 1]} to ${numbers[i]}`);
      }
    }));

    test(`crossing a cut seeks the video once and shows nothing inside the cut (${how})`, once(async () => {
      const cut = { id: "c1", startMs: 1500, endMs: 2500 };
      const project = makeProject(recording, (p) => ({ ...p, trimEndMs: 4000, cuts: [cut] }));
      await open(project, { frameCallbacks });
      const drawn = await playThrough(0, `cut-${frameCallbacks ? "callbacks" : "mapped"}`);
      assert.equal(await editor("s.playheadMs"), 4000);
      const playing = drawn.filter((d) => d.playing);
      const numbers = playing.map((d) => d.n).filter((n) => n !== null);
      // Inside = more than one frame away from both ends of the cut.
      const inside = numbers.filter((n) => n > frameAt(cut.startMs) + 1 && n < frameAt(cut.endMs) - 1);
      assert.deepEqual(inside, [], `frames drawn inside the cut: ${inside}`);
      assert.ok(numbers.some((n) => n < frameAt(cut.startMs)), `no frame before the cut: ${numbers}`);
      assert.ok(numbers.some((n) => n >= frameAt(cut.endMs)), `no frame after the cut: ${numbers}`);
      for (const d of playing) assert.ok(d.ms < cut.startMs || d.ms >= cut.endMs, `shown time ${d.ms} inside the cut`);
      // The screen video seeks once between the last frame before the cut and
      // the first after it, and not before. (Later seeks are not counted: on a
      // starved page the video can run past the trim end ahead of the clock,
      // which then seeks it back.)
      const trace = JSON.stringify(playing.map((d) => [Math.round(d.ms), d.seeks]));
      const before = playing.filter((d) => d.ms < cut.startMs);
      const firstAfter = playing.find((d) => d.ms >= cut.endMs);
      assert.equal(before[before.length - 1].seeks, 0, `seeks before the cut: ${trace}`);
      assert.equal(firstAfter.seeks, 1, `seeks across the cut: ${trace}`);
    }));
  }

  test("a paused preview frame and the exported frame agree on the card and the zoomed content", once(async () => {
    // A mild zoom off-centre: the magnified card covers the top left of the
    // frame and ends short of the right and bottom edges, where its rounded
    // corner, its shadow and the background show.
    const zoom = 1.15;
    const project = makeProject(recording, (p) => ({
      ...p,
      style: { ...p.style, paddingPct: 10, cornerRadiusPct: 3, shadow: 60, background: { kind: "solid", color: "#283850" } },
      zoomSegments: [zoomSegment("z1", 1000, 3000, zoom, 0.6, 0.6)],
    }));
    await open(project);
    const atMs = 2000;
    await driver.executeScript(`window.__keep = ${atMs}; window.__kept = null;`);
    await seekPaused(atMs);
    const kept = await waitFor("the kept preview frame", () => driver.executeScript("return window.__kept"));
    await app.screenshot(`${++shot}-compare`);

    const previewPng = path.join(outDir, "preview-compare-preview.png");
    fs.writeFileSync(previewPng, Buffer.from(kept.png.split(",")[1], "base64"));
    const source = extractFrame(recording.videoPath, frameAt(atMs), path.join(folder, "source.png"));
    const exportPng = path.join(outDir, "preview-compare-export.png");
    const projectFile = path.join(folder, "preview.screenproj");
    // Without cuts or speed changes and trimmed from 0, output time is source time.
    execFileSync(cli, ["frame", "--project", projectFile, "--source", source, "--t-ms", String(atMs), "--out", exportPng, "--size", `${kept.w}x${kept.h}`]);

    const preview = readPng(previewPng);
    const exported = readPng(exportPng);
    assert.deepEqual([exported.width, exported.height], [preview.width, preview.height]);
    const W = preview.width;
    const H = preview.height;
    // Probes: a grid over the whole frame, and every 4 px along the middle
    // row and column, which cross the card's right and bottom edges. Each
    // preview pixel must appear within 2 px of the same place in the export,
    // as an export pixel or, on an edge, as a mix of two neighbouring ones.
    const probes = [];
    for (let gy = 0; gy <= 16; gy++) for (let gx = 0; gx <= 24; gx++) probes.push([(gx / 24) * (W - 1), (gy / 16) * (H - 1)]);
    for (let x = 0; x < W; x += 4) probes.push([x, H / 2]);
    for (let y = 0; y < H; y += 4) probes.push([W / 2, y]);
    const misses = [];
    for (const [x, y] of probes) {
      const want = preview.at(x, y);
      let best = Infinity;
      for (let dy = -2; dy <= 2; dy++) {
        for (let dx = -2; dx <= 2; dx++) {
          const here = exported.at(x + dx, y + dy);
          best = Math.min(best, maxDiff(want, here));
          if (dx < 2) best = Math.min(best, mixDiff(want, here, exported.at(x + dx + 1, y + dy)));
          if (dy < 2) best = Math.min(best, mixDiff(want, here, exported.at(x + dx, y + dy + 1)));
        }
      }
      if (best > 24) misses.push(`(${Math.round(x)}, ${Math.round(y)}) preview ${want} export ${exported.at(x, y)}`);
    }
    assert.deepEqual(misses, []);
    // The probes saw what they are meant to see: the background in the
    // bottom right corner; in the middle the zoom's centre (0.6, 0.6) of the
    // source; a fifth of the width further right (a quarter of the
    // unmagnified card) the source a quarter of the window width further.
    assert.ok(maxDiff(preview.at(W - 3, H - 3), [0x28, 0x38, 0x50]) <= 6, `background ${preview.at(W - 3, H - 3)}`);
    const centre = preview.at(W / 2, H / 2);
    assert.ok(maxDiff(centre, sourceColorAt(0.6, 0.6)) <= 16, `zoomed centre ${centre}, tile ${sourceColorAt(0.6, 0.6)}`);
    const fx = 0.6 + 1 / zoom / 4;
    const right = preview.at(W / 2 + 0.2 * W, H / 2);
    assert.ok(maxDiff(right, sourceColorAt(fx, 0.6)) <= 16, `zoomed right ${right}, tile ${sourceColorAt(fx, 0.6)}`);
  }));
});
