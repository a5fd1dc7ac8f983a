// Browser cases of the editor's live preview: a real VP9 recording made by
// ffmpeg, served by a small loopback server the way the program's media
// server serves it (token in the path, byte ranges, CORS), then the aim tool,
// keyframes, an annotation drag and a screenshot for a person to look at.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { check, checkEqual, DONE, recordingMeta, screensPath } from "./harness.mjs";

export const TOKEN = "0123456789abcdef0123456789abcdef";

/** A 320 × 180, 3 s, 30 fps VP9 clip of ffmpeg's moving test pattern. */
export function makeClip(dir) {
  const path = join(dir, "recording.webm");
  execFileSync(
    "ffmpeg",
    ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=3", "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "400k", "-pix_fmt", "yuv420p", path],
    { stdio: ["ignore", "ignore", "inherit"] },
  );
  return path;
}

/** GET "/" + token + "/" + the encoded path, with single byte ranges and CORS. */
export function serveMedia() {
  const server = createServer((req, res) => {
    const [, token, encoded] = new URL(req.url, "http://x").pathname.split("/");
    let file;
    try {
      file = decodeURIComponent(encoded ?? "");
      if (token !== TOKEN || !statSync(file).isFile()) throw new Error("no such file");
    } catch {
      res.writeHead(404, { "access-control-allow-origin": "*" });
      res.end();
      return;
    }
    const data = readFileSync(file);
    const headers = { "access-control-allow-origin": "*", "accept-ranges": "bytes", "content-type": "video/webm" };
    const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? "");
    if (range) {
      const start = range[1] === "" ? Math.max(0, data.length - Number(range[2])) : Number(range[1]);
      const end = range[1] !== "" && range[2] !== "" ? Math.min(Number(range[2]), data.length - 1) : data.length - 1;
      res.writeHead(206, { ...headers, "content-range": `bytes ${start}-${end}/${data.length}`, "content-length": end - start + 1 });
      res.end(req.method === "HEAD" ? undefined : data.subarray(start, end + 1));
      return;
    }
    res.writeHead(200, { ...headers, "content-length": data.length });
    res.end(req.method === "HEAD" ? undefined : data);
  });
  return new Promise((ok) => server.listen(0, "127.0.0.1", () => ok({ server, port: server.address().port })));
}

const ZOOM_ID = "zoom-1";

/**
 * Opens the editor on a project of the clip: a 16:9 output, no frame chrome,
 * one zoom segment over 1–2 s aimed at (0.3, 0.3), selected.
 */
async function openEditor(open, port, clip, extra = {}, answers = {}) {
  const page = await open("", { answers: { get_settings: DONE, media_server_info: { port, token: TOKEN }, ...answers } });
  await page.evaluate(
    ({ recording, zoomId, extra }) => {
      const t = window.__velquinTest;
      const project = t.newProject(recording);
      project.name = "Preview check";
      project.style = { ...project.style, frame: "none", background: { kind: "gradient", from: "#3b1d60", to: "#f0864a", angleDeg: 135 }, shadow: 60 };
      project.zoomSegments = [
        { id: zoomId, startMs: 1000, endMs: 2000, zoom: 2, cx: 0.3, cy: 0.3, transitionMs: 300, mode: "fixed", keyframes: [], visualStyle: "standard", cinematic: null },
      ];
      Object.assign(project, extra);
      t.appStore.getState().openEditor(project, { cursorData: null });
    },
    { recording: recordingMeta({ videoPath: clip, hasAudio: !!answers.preview_media?.soundPath }), zoomId: ZOOM_ID, extra },
  );
  await page.waitForSelector("[data-testid=preview-canvas]");
  await page.waitForFunction(() => !!window.__velquinTest.editorStore);
  return page;
}

/** 3 s of a 440 Hz tone, Opus in WebM: the recording's sound as the backend splits it off. */
function makeSound(dir) {
  const path = join(dir, "sound.webm");
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "libopus", path], {
    stdio: ["ignore", "ignore", "inherit"],
  });
  return path;
}

/** Seeks, and waits until the preview has drawn the frame of that time. */
async function seekAndDraw(page, ms) {
  await page.evaluate(
    (t) =>
      new Promise((ok) => {
        window.__velquinPreviewDrawn = (_canvas, shown) => {
          if (shown !== t) return;
          window.__velquinPreviewDrawn = undefined;
          ok();
        };
        window.__velquinTest.editorStore.getState().seekTo(t);
      }),
    ms,
  );
}

const canvasBox = (page) => page.locator("[data-testid=preview-canvas]").boundingBox();
const zoomSegment = (page) => page.evaluate((id) => window.__velquinTest.appStore.getState().project.zoomSegments.find((s) => s.id === id), ZOOM_ID);
const near = (a, b, eps = 0.01) => Math.abs(a - b) <= eps;

export function editorPreviewCases() {
  let dir = null;
  let media = null;
  let clip = null;
  const setUp = async () => {
    if (media) return;
    dir = mkdtempSync(join(tmpdir(), "velquin-preview-"));
    process.once("exit", tearDown);
    clip = makeClip(dir);
    media = await serveMedia();
  };
  const tearDown = () => {
    media?.server.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  };

  /** Plays from the start with the play button and gathers the shown time of every drawn frame until playback ends. */
  const playThrough = async (page, { starved = false } = {}) => {
    await seekAndDraw(page, 0);
    if (starved) {
      // A page too busy for more than one animation frame a second: the
      // clock then moves at most 100 ms per frame while the video plays on.
      await page.evaluate(() => {
        const raf = window.requestAnimationFrame.bind(window);
        window.requestAnimationFrame = (cb) => setTimeout(() => raf(cb), 1000);
        window.cancelAnimationFrame = (id) => clearTimeout(id);
      });
    }
    await page.evaluate(() => {
      window.__shown = [];
      window.__velquinPreviewDrawn = (_canvas, ms) => {
        window.__shown.push(ms);
        window.__soundProbe?.(ms); // the sound case's look at its element
      };
      // Whether the screen video was paused each time it began to seek, and
      // whether it was asked to play while a seek was still running.
      const video = document.querySelector("[data-testid=preview-video]");
      window.__seeks = [];
      window.__playsWhileSeeking = 0;
      video.addEventListener("seeking", () => window.__seeks.push({ paused: video.paused, t: video.currentTime }));
      video.addEventListener("play", () => {
        if (video.seeking) window.__playsWhileSeeking++;
      });
    });
    // The button's labels as they change (on a busy machine a short play may
    // be over before a look at the button could see it playing).
    await page.evaluate(() => {
      const button = document.querySelector("[data-testid=transport-play]");
      window.__labels = [];
      new MutationObserver(() => window.__labels.push(button.getAttribute("aria-label"))).observe(button, { attributes: true, attributeFilter: ["aria-label"] });
    });
    await page.click("[data-testid=transport-play]");
    await page.waitForFunction(() => window.__labels.includes("Pause"), null, { timeout: 60000 });
    await page.waitForFunction(() => !window.__velquinTest.editorStore.getState().playing, null, { timeout: 20000 });
    // The end's frame is drawn once the video has sought there.
    try {
      await page.waitForFunction(() => window.__shown.at(-1) === window.__velquinTest.editorStore.getState().playheadMs, null, { timeout: 60000 });
    } catch (err) {
      const state = await page.evaluate(() => {
        const v = document.querySelector("[data-testid=preview-video]");
        return {
          lastShown: window.__shown.slice(-5),
          playhead: window.__velquinTest.editorStore.getState().playheadMs,
          video: { currentTime: v.currentTime, duration: v.duration, paused: v.paused, ended: v.ended, seeking: v.seeking, readyState: v.readyState },
        };
      });
      throw new Error(`the end's frame was never drawn: ${JSON.stringify(state)}\n${err.message}`);
    }
    return page.evaluate(() => ({ shown: window.__shown, playhead: window.__velquinTest.editorStore.getState().playheadMs }));
  };
  // WebM frame times are whole milliseconds, so the first presented frame may
  // lie a fraction of a millisecond before the clock's own time of it.
  const nonDecreasing = (xs) => xs.every((x, i) => i === 0 || x > xs[i - 1] - 1);

  return [
    [
      "preview: the recording's sound on its own element follows the shown time across a cut, and the video stays muted",
      async ({ open }) => {
        await setUp();
        const sound = makeSound(dir);
        const page = await openEditor(open, media.port, clip, { cuts: [{ id: "cut-1", startMs: 1000, endMs: 2000 }] }, { preview_media: { picturePath: clip, soundPath: sound } });
        await page.waitForSelector("[data-testid=preview-sound]", { state: "attached" });
        await page.evaluate(() => {
          const el = document.querySelector("[data-testid=preview-sound]");
          const video = document.querySelector("[data-testid=preview-video]");
          window.__heard = [];
          window.__videoMuted = [];
          // The sound's time at each drawn frame while it plays (playThrough calls the probe).
          window.__soundProbe = (ms) => {
            window.__videoMuted.push(video.muted);
            if (!el.paused && !el.seeking) window.__heard.push([ms, el.currentTime * 1000]);
          };
        });
        const { playhead } = await playThrough(page);
        const { heard, videoMuted, soundPaused } = await page.evaluate(() => ({
          heard: window.__heard,
          videoMuted: window.__videoMuted,
          soundPaused: document.querySelector("[data-testid=preview-sound]").paused,
        }));
        checkEqual(playhead, 3000, "playhead at the end");
        check(heard.length >= 10, `frames drawn with the sound playing: ${heard.length}`);
        // Past the first frames after the start and after the cut (where it is sought), it keeps within 250 ms.
        const settled = heard.filter(([ms]) => (ms > 300 && ms < 1000) || ms > 2300);
        const far = settled.filter(([ms, t]) => Math.abs(t - ms) > 250);
        checkEqual(far, [], "shown time and sound time more than 250 ms apart");
        checkEqual(heard.filter(([, t]) => t > 1100 && t < 1900), [], "sound heard inside the cut");
        checkEqual([...new Set(videoMuted)], [true], "the video's own muting");
        checkEqual(soundPaused, true, "the sound paused at the end");
      },
    ],
    [
      "preview: without cuts the video is the clock and playback stops at the end",
      async ({ open }) => {
        await setUp();
        const page = await openEditor(open, media.port, clip);
        const { shown, playhead } = await playThrough(page);
        check(shown.length >= 10, `frames drawn while playing: ${shown.length}`);
        check(nonDecreasing(shown), `shown times never go back: ${shown.join(", ")}`);
        // Each shown time is a presented frame's time (30 fps), the last one the end.
        // (Chromium's frame callback has been seen to give a frame presented
        // just as playback starts a media time off the grid, 26.9 ms; the
        // frames after the first two are checked.)
        const offGrid = shown
          .slice(0, -1)
          .filter((ms) => ms > 2 * (1000 / 30))
          .filter((ms) => Math.abs(ms / (1000 / 30) - Math.round(ms / (1000 / 30))) > 0.05);
        checkEqual(offGrid, [], "shown times off the frame grid");
        checkEqual([shown.at(-1), playhead], [3000, 3000], "last shown time and playhead");
        checkEqual(await page.getAttribute("[data-testid=transport-play]", "aria-label"), "Play", "play button after the end");
      },
    ],
    [
      "preview: a cut is skipped by the output clock, and playback ends at the last kept moment",
      async ({ open }) => {
        await setUp();
        const page = await openEditor(open, media.port, clip, { cuts: [{ id: "cut-1", startMs: 1000, endMs: 2000 }] });
        const { shown, playhead } = await playThrough(page);
        check(nonDecreasing(shown), `shown times never go back: ${shown.join(", ")}`);
        const inCut = shown.filter((ms) => ms > 1000 && ms < 2000);
        checkEqual(inCut, [], "shown times inside the cut");
        check(shown.some((ms) => ms < 1000) && shown.some((ms) => ms >= 2000 && ms < 3000), `frames on both sides of the cut: ${shown.join(", ")}`);
        checkEqual([shown.at(-1), playhead], [3000, 3000], "last shown time and playhead");
      },
    ],
    [
      "preview: on a starved page the video runs ahead of the clock, and playback still ends at the last kept moment",
      async ({ open }) => {
        await setUp();
        // The trim ends before the file does, so the video can play past it.
        const page = await openEditor(open, media.port, clip, { cuts: [{ id: "cut-1", startMs: 1000, endMs: 2000 }], trimEndMs: 2600 });
        const { shown, playhead } = await playThrough(page, { starved: true });
        check(nonDecreasing(shown), `shown times never go back: ${shown.join(", ")}`);
        checkEqual(shown.filter((ms) => ms > 1000 && ms < 2000), [], "shown times inside the cut");
        checkEqual([shown.at(-1), playhead], [2600, 2600], "last shown time and playhead");
      },
    ],
    [
      "preview: the screen video is never sought while it plays: crossing a cut and a seek during playback pause it, seek, and play it again after the seek",
      async ({ open }) => {
        await setUp();
        const page = await openEditor(open, media.port, clip, { cuts: [{ id: "cut-1", startMs: 1000, endMs: 2000 }] });
        const { shown } = await playThrough(page);
        const crossing = await page.evaluate(() => ({ seeks: window.__seeks, plays: window.__playsWhileSeeking }));
        check(crossing.seeks.length >= 1, `the cut was crossed with a seek: ${JSON.stringify(crossing.seeks)}`);
        checkEqual(crossing.seeks.filter((x) => !x.paused), [], "seeks begun while the video played");
        checkEqual(crossing.plays, 0, "play requests while a seek ran");
        check(shown.some((ms) => ms >= 2000), `frames after the cut: ${shown.join(", ")}`);

        // A seek by the user while it plays: the same, and playback goes on from there.
        await seekAndDraw(page, 0);
        await page.click("[data-testid=transport-play]");
        await page.waitForFunction(() => window.__velquinTest.editorStore.getState().playheadMs > 200, null, { timeout: 60000 });
        await page.evaluate(() => {
          window.__seeks = [];
          window.__shown = [];
          window.__velquinPreviewDrawn = (_canvas, ms) => window.__shown.push(ms);
          window.__velquinTest.editorStore.getState().seekTo(2200);
        });
        await page.waitForFunction(() => window.__shown.some((ms) => ms > 2300), null, { timeout: 60000 });
        const user = await page.evaluate(() => ({ seeks: window.__seeks, plays: window.__playsWhileSeeking, playing: window.__velquinTest.editorStore.getState().playing }));
        check(user.seeks.length >= 1 && user.seeks.every((x) => x.paused), `the user's seek paused the video first: ${JSON.stringify(user.seeks)}`);
        checkEqual([user.plays, user.playing], [0, true], "no play request during the seek; still playing after it");
        await page.click("[data-testid=transport-play]");
      },
    ],
    [
      "preview: paused and unchanged, the preview schedules no animation frames; a selection change draws once more",
      async ({ open }) => {
        await setUp();
        const page = await openEditor(open, media.port, clip);
        await seekAndDraw(page, 500);
        // Counts the animation frames the page asks for over one second.
        const framesAsked = () =>
          page.evaluate(
            () =>
              new Promise((ok) => {
                const raf = window.requestAnimationFrame;
                let asked = 0;
                window.requestAnimationFrame = (cb) => {
                  asked++;
                  return raf.call(window, cb);
                };
                setTimeout(() => {
                  window.requestAnimationFrame = raf;
                  ok(asked);
                }, 1000);
              }),
          );
        await page.waitForTimeout(300);
        checkEqual(await framesAsked(), 0, "animation frames asked for by an idle paused preview");
        const drawn = page.evaluate(
          () =>
            new Promise((ok) => {
              window.__velquinPreviewDrawn = () => ok(true);
            }),
        );
        await page.evaluate((id) => window.__velquinTest.editorStore.getState().select("zoom", id), ZOOM_ID);
        check(await drawn, "a frame is drawn after the selection changed");
      },
    ],
    [
      "preview: the editor shows the recording on its card, and a screenshot is taken",
      async ({ open }) => {
        await setUp();
        const page = await openEditor(open, media.port, clip);
        await seekAndDraw(page, 500);
        const seen = await page.evaluate(() => {
          const canvas = document.querySelector("[data-testid=preview-canvas]");
          const ctx = canvas.getContext("2d");
          const px = (fx, fy) => [...ctx.getImageData(Math.floor(fx * canvas.width), Math.floor(fy * canvas.height), 1, 1).data];
          const content = [];
          for (let i = 1; i < 6; i++) for (let j = 1; j < 6; j++) content.push(px(0.1 + 0.8 * (i / 6), 0.5 + 0.3 * (j / 6 - 0.5)).slice(0, 3).join(","));
          const video = document.querySelector("[data-testid=preview-video]");
          const box = canvas.getBoundingClientRect();
          return {
            colours: new Set(content).size,
            corner: px(0.005, 0.005),
            ratio: box.width / box.height,
            videoHidden: getComputedStyle(video).opacity === "0" && video.getBoundingClientRect().width <= 1,
            classes: canvas.className,
            title: canvas.title,
          };
        });
        check(seen.colours >= 6, `the content shows the test pattern (${seen.colours} distinct colours)`);
        check(seen.corner[0] > 40 && seen.corner[2] > 60 && seen.corner[1] < seen.corner[2], `the corner shows the gradient background, got ${seen.corner}`);
        check(near(seen.ratio, 16 / 9, 0.01), `the canvas keeps the output's 16:9 shape, got ${seen.ratio}`);
        check(seen.videoHidden, "the screen video stays hidden");
        checkEqual([seen.classes, seen.title], ["preview-canvas", ""], "canvas class and tooltip without a selection");
        await page.screenshot({ path: screensPath("editor-preview.png") });
      },
    ],
    [
      "preview: a click at the content's centre aims the selected zoom at (0.5, 0.5); Shift-click adds a keyframe, a second within 120 ms replaces it",
      async ({ open }) => {
        await setUp();
        const page = await openEditor(open, media.port, clip);
        await page.evaluate((id) => window.__velquinTest.editorStore.getState().select("zoom", id), ZOOM_ID);
        await seekAndDraw(page, 200);
        const canvas = page.locator("[data-testid=preview-canvas]");
        checkEqual(
          [await canvas.getAttribute("class"), await canvas.getAttribute("title")],
          ["preview-canvas targeting", "Click to set the zoom target for the selected segment"],
          "aim class and tooltip",
        );
        const box = await canvasBox(page);
        const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
        const pastBefore = await page.evaluate(() => window.__velquinTest.appStore.getState().past.length);
        await page.mouse.click(centre.x, centre.y);
        let seg = await zoomSegment(page);
        check(near(seg.cx, 0.5) && near(seg.cy, 0.5), `aimed at ${seg.cx}, ${seg.cy}`);
        checkEqual(seg.keyframes, [], "keyframes after a plain click");
        checkEqual(await page.evaluate(() => window.__velquinTest.appStore.getState().past.length), pastBefore + 1, "undo steps of one aim");

        // A click on the background beside the card changes nothing.
        await page.mouse.click(box.x + 3, box.y + 3);
        checkEqual((await zoomSegment(page)).cx, seg.cx, "cx after a click on the background");

        // Inside the segment, zoomed 2× on its target (0.5, 0.5 since the click): the centre shows that point.
        await seekAndDraw(page, 1500);
        await page.keyboard.down("Shift");
        await page.mouse.click(centre.x, centre.y);
        await page.keyboard.up("Shift");
        seg = await zoomSegment(page);
        checkEqual(seg.keyframes.length, 1, "keyframes after a Shift-click");
        checkEqual(seg.keyframes[0].tMs, 1500, "keyframe time");
        check(near(seg.keyframes[0].cx, 0.5) && near(seg.keyframes[0].cy, 0.5), `keyframe point ${seg.keyframes[0].cx}, ${seg.keyframes[0].cy}`);

        await seekAndDraw(page, 1600);
        await page.mouse.click(centre.x + box.width / 4, centre.y);
        seg = await zoomSegment(page);
        checkEqual(
          seg.keyframes.map((k) => k.tMs),
          [1600],
          "a click within 120 ms of a keyframe replaces it (keyframes exist, so no Shift is needed)",
        );
        check(seg.keyframes[0].cx > 0.5, `the replacing keyframe lies right of the centre, got ${seg.keyframes[0].cx}`);
      },
    ],
    [
      "preview: dragging a rectangle places one annotation in one undo step for the whole drag",
      async ({ open }) => {
        await setUp();
        // A caption late in the clip gives the timeline its overlay lane from the
        // start, so the first annotation does not add the lane and move the
        // preview under the pointer in the middle of the drag.
        const page = await openEditor(open, media.port, clip, { captions: [{ id: "cap-1", startMs: 2500, endMs: 2900, text: "late", words: [] }] });
        await seekAndDraw(page, 400);
        await page.evaluate(() => window.__velquinTest.editorStore.getState().setTool("rect"));
        const canvas = page.locator("[data-testid=preview-canvas]");
        await page.waitForFunction(() => document.querySelector("[data-testid=preview-canvas]").title === "Drag to place the annotation");
        checkEqual(await canvas.getAttribute("class"), "preview-canvas targeting", "canvas class with a drawing tool");
        const box = await canvasBox(page);
        const past = () => page.evaluate(() => window.__velquinTest.appStore.getState().past.length);
        const before = await past();
        // Dragged up and to the left, in many small moves.
        await page.mouse.move(box.x + box.width * 0.7, box.y + box.height * 0.7);
        await page.mouse.down();
        await page.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.4, { steps: 12 });
        await page.mouse.up();
        const state = await page.evaluate(() => {
          const t = window.__velquinTest;
          const ed = t.editorStore.getState();
          return { annotations: t.appStore.getState().project.annotations, tool: ed.tool, selected: [ed.selectedKind, ed.selectedId] };
        });
        checkEqual(state.annotations.length, 1, "annotations");
        const a = state.annotations[0];
        checkEqual([a.kind, a.startMs, a.endMs, a.color, a.size, a.text], ["rect", 400, 3000, "#f9e2af", 0.5, ""], "the new annotation");
        check(near(a.x, 0.7) && near(a.y, 0.7) && near(a.w, -0.4) && near(a.h, -0.3), `box ${a.x}, ${a.y}, ${a.w}, ${a.h}`);
        checkEqual(state.selected, ["annotation", a.id], "selection");
        checkEqual(state.tool, "aim", "tool after the drag");
        checkEqual((await past()) - before, 2, "undo steps: the placement and the whole drag");
        const afterUndo = await page.evaluate(() => {
          const s = window.__velquinTest.appStore;
          s.getState().undo();
          const one = s.getState().project.annotations.map((x) => [x.w, x.h]);
          s.getState().undo();
          return [one, s.getState().project.annotations.length];
        });
        checkEqual(afterUndo, [[[0, 0]], 0], "one undo takes back the drag, a second the placement");
      },
    ],
  ];
}
