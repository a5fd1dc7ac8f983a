// Browser cases of the editor's timeline, mounted alone over the page on the
// stub shell: silence cutting, presses that must not write, the trim handle,
// the range tool, block moves at the recording's end and the context menu.
import { check, checkEqual, DONE, recordingMeta, screensPath } from "./harness.mjs";

const DURATION = 25_000;

/** A 25 s recording with audio; `extra` replaces project fields. */
async function mountTimeline(open, extra = {}, answers = {}) {
  const page = await open("", { answers: { get_settings: DONE, ...answers } });
  await page.evaluate(
    async ({ recording, extra }) => {
      const t = window.__velquinTest;
      const project = t.newProject(recording);
      Object.assign(project, extra.project ?? {});
      const peaks = Array.from({ length: 1000 }, (_, i) => Math.abs(Math.sin(i / 9)) * (0.3 + 0.7 * Math.abs(Math.sin(i / 97))));
      const mod = await t.timeline();
      t.editorStore = mod.editorStore;
      t.appStore.setState({ project, cursorData: extra.cursorData ?? null, past: [], future: [] });
      mod.editorStore.getState().reset();
      mod.editorStore.getState().setPeaks(peaks);
      const host = document.createElement("div");
      host.style.cssText = "position:fixed;inset:0;z-index:500;background:var(--bg-app);display:flex;flex-direction:column;justify-content:flex-end";
      document.body.append(host);
      t.ui.createRoot(host).render(t.ui.React.createElement(mod.Timeline));
    },
    {
      recording: recordingMeta({ videoPath: "/rec/screen.mp4", width: 1920, height: 1080, durationMs: DURATION, hasAudio: true }),
      extra,
    },
  );
  await page.waitForSelector("[data-testid=timeline]");
  return page;
}

const project = (page) => page.evaluate(() => window.__velquinTest.appStore.getState().project);
const undoSteps = (page) => page.evaluate(() => window.__velquinTest.appStore.getState().past.length);
const editor = (page) =>
  page.evaluate(() => {
    const { playheadMs, playing, selectedKind, selectedId } = window.__velquinTest.editorStore.getState();
    return { playheadMs, playing, selectedKind, selectedId };
  });

/** The page x of a source time on the track, and the y of a lane's middle. */
async function trackGeometry(page) {
  const box = await page.locator("[data-testid=timeline-track]").boundingBox();
  const lane = async (cls) => {
    const b = await page.locator(`.${cls}`).boundingBox();
    return b.y + b.height / 2;
  };
  return { x: (ms) => box.x + (ms / DURATION) * box.width, y: { video: await lane("lane-video"), zoom: await lane("lane-zoom") }, box };
}

async function drag(page, from, to, steps = 8) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps });
  await page.mouse.up();
}

const zoom = (id, startMs, endMs, more = {}) => ({ id, startMs, endMs, zoom: 2, cx: 0.5, cy: 0.5, transitionMs: 300, mode: "fixed", keyframes: [], visualStyle: "standard", cinematic: null, ...more });

export const timelineCases = [
  [
    "timeline: ruler, lanes, blocks, click markers and the waveform render; a screenshot is taken",
    async ({ open }) => {
      const page = await mountTimeline(open, {
        project: {
          trimStartMs: 1500,
          trimEndMs: 23_000,
          cuts: [{ id: "c1", startMs: 9000, endMs: 10_500 }],
          speedSegments: [{ id: "s1", startMs: 12_000, endMs: 16_000, factor: 2, rampInMs: 300, rampOutMs: 300 }],
          zoomSegments: [zoom("z1", 3000, 7000, { mode: "follow", keyframes: [{ tMs: 5000, cx: 0.3, cy: 0.3 }] }), zoom("z2", 17_000, 20_000, { zoom: 1.5 })],
          annotations: [{ id: "a1", kind: "arrow", startMs: 4000, endMs: 8000, x: 0.1, y: 0.1, w: 0.2, h: 0.2, text: "", color: "#fff", size: 0.5 }],
          captions: [{ id: "k1", startMs: 11_000, endMs: 14_000, text: "Hello there", words: [] }],
        },
        cursorData: { samples: [], keys: [], scrolls: [], windows: [], clicks: [{ tMs: 3200, x: 0, y: 0, button: "left", isDrag: false, endTMs: null, endX: null, endY: null }, { tMs: 18_500, x: 0, y: 0, button: "left", isDrag: true, endTMs: 19_000, endX: 1, endY: 1 }] },
      });
      await page.evaluate(() => window.__velquinTest.editorStore.getState().select("zoom", "z1"));
      const seen = await page.evaluate(() => {
        const q = (s) => [...document.querySelectorAll(s)];
        const canvas = document.querySelector(".waveform");
        const ctx = canvas.getContext("2d");
        const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
        let painted = 0;
        for (let i = 3; i < data.length; i += 4) if (data[i] > 0) painted++;
        return {
          ticks: q(".ruler-tick").map((e) => e.textContent),
          lanes: q(".lane").map((e) => [e.className, e.getBoundingClientRect().height]),
          speedTitle: document.querySelector(".speed-block").title,
          speedLabel: document.querySelector(".speed-block .block-label").textContent,
          curveStart: document.querySelector(".speed-curve path").getAttribute("d").slice(0, 7),
          zoomTitles: q(".zoom-segment").map((e) => e.title),
          keyframes: q(".keyframe-dot").map((e) => e.title),
          markers: q(".click-marker").map((e) => [e.className, e.title]),
          overlayTitles: q(".overlay-block").map((e) => e.title),
          cutCount: document.querySelector("[data-testid=timeline-cut-count]").textContent,
          trimTitles: q(".trim-handle").map((e) => e.title),
          painted: painted / (canvas.width * canvas.height),
        };
      });
      checkEqual(seen.ticks, ["0:00", "0:05", "0:10", "0:15", "0:20", "0:25"], "ruler labels of 25 s");
      checkEqual(
        seen.lanes,
        [["lane lane-video", 28], ["lane lane-zoom", 38], ["lane lane-overlay", 26], ["lane lane-audio", 34]],
        "lanes and their heights",
      );
      checkEqual([seen.speedTitle, seen.speedLabel, seen.curveStart], ["2× speed (ramped) — drag to move", "2×", "M0.00 8"], "speed block");
      checkEqual(seen.zoomTitles, ["Zoom ×2.0 (follows cursor) — drag to move", "Zoom ×1.5 — drag to move"], "zoom titles");
      checkEqual(seen.keyframes, ["Pan keyframe at 0:05"], "keyframe dots of the selected zoom");
      checkEqual(seen.markers, [["click-marker", "Click at 0:03"], ["click-marker drag", "Drag at 0:18"]], "click markers");
      checkEqual(seen.overlayTitles, ["arrow", "Hello there"], "overlay blocks");
      checkEqual([seen.cutCount, seen.trimTitles], ["1 cut", ["Trim start", "Trim end"]], "cut count and trim handles");
      check(seen.painted > 0.2 && seen.painted < 0.95, `the waveform covers part of its lane (${seen.painted})`);
      await page.locator("[data-testid=timeline]").screenshot({ path: screensPath("timeline.png") });
    },
  ],
  ...[
    { answer: [[1000, 1900]], cuts: [[1180, 1720]], hint: "Cut 1 silent gap." },
    { answer: [[1000, 1700]], cuts: [], hint: "No silent gaps found." },
    // New cuts join an overlapping old one and keep the earlier cut's id.
    { answer: [[1000, 1900], [8000, 9000]], old: [{ id: "old", startMs: 1500, endMs: 2500 }], cuts: [[1180, 2500], [8180, 8820]], hint: "Cut 2 silent gaps." },
    { answer: { reject: "no audio stream" }, cuts: [], hint: "Couldn't analyze audio — is ffmpeg installed?" },
  ].map(({ answer, old = [], cuts, hint }) => [
    `timeline: Cut silences with ${JSON.stringify(answer)} leaves ${JSON.stringify(cuts)} and "${hint}"`,
    async ({ open }) => {
      const page = await mountTimeline(open, { project: { cuts: old } }, { detect_silence: answer });
      await page.click("[data-testid=timeline-cut-silences]");
      await page.waitForSelector("[data-testid=timeline-hint]");
      checkEqual(await page.textContent("[data-testid=timeline-hint]"), hint, "hint");
      checkEqual(await page.textContent("[data-testid=timeline-cut-silences]"), "Cut silences", "button label after the analysis");
      const p = await project(page);
      checkEqual(p.cuts.map((c) => [c.startMs, c.endMs]), cuts, "cuts");
      checkEqual(await undoSteps(page), JSON.stringify(p.cuts) === JSON.stringify(old) ? 0 : 1, "undo steps");
      check(!old.length || p.cuts[0].id !== "old", "the joined cut keeps the id of the earlier, new cut");
      const calls = await page.evaluate(() => window.__velquinStub.calls.filter((c) => c.cmd === "detect_silence").map((c) => c.args));
      checkEqual(calls, [{ path: "/rec/screen.mp4", thresholdDb: -38, minSilenceMs: 900 }], "detect_silence calls");
      // The failure is logged to the console on purpose.
      page.problems = page.problems.filter((p) => !p.includes("no audio stream"));
    },
  ]),
  [
    "timeline: pressing a cut that overlaps another writes nothing until the pointer moves; a move never leaves 0..duration",
    async ({ open }) => {
      const page = await mountTimeline(open, {
        project: {
          cuts: [
            { id: "wide", startMs: 0, endMs: 4000 },
            { id: "inner", startMs: 0, endMs: 1000 },
            { id: "late", startMs: 10_000, endMs: 12_000 },
            { id: "tail", startMs: 11_000, endMs: 11_500 },
          ],
        },
      });
      const before = await project(page);
      const g = await trackGeometry(page);
      // "tail" lies inside "late": its neighbour bound would push it to 12 000 at the press.
      await page.mouse.move(g.x(11_250), g.y.video);
      await page.mouse.down();
      checkEqual(await editor(page), { playheadMs: 0, playing: false, selectedKind: "cut", selectedId: "tail" }, "selection at the press");
      checkEqual(await undoSteps(page), 0, "undo steps while pressed");
      await page.mouse.up();
      const after = await project(page);
      check(after === before || JSON.stringify(after) === JSON.stringify(before), "the project is unchanged by a press and release");
      checkEqual(await undoSteps(page), 0, "undo steps after the release");

      // "wide" is followed by "inner" at 0: the bounds cross, yet the cut stays at 0.
      await drag(page, { x: g.x(3000), y: g.y.video }, { x: g.x(3600), y: g.y.video });
      const wide = (await project(page)).cuts.find((c) => c.id === "wide");
      checkEqual([wide.startMs, wide.endMs], [0, 4000], "the wide cut after a move against crossing bounds");
    },
  ],
  [
    "timeline: the start trim handle stops 200 ms before the end while the playhead follows the pointer",
    async ({ open }) => {
      const page = await mountTimeline(open, { project: { trimStartMs: 2000, trimEndMs: 10_000 } });
      await page.evaluate(() => window.__velquinTest.editorStore.getState().setPlaying(true));
      const g = await trackGeometry(page);
      await drag(page, { x: g.x(2000), y: g.y.video }, { x: g.x(15_000), y: g.y.video });
      const p = await project(page);
      checkEqual([p.trimStartMs, p.trimEndMs], [9800, 10_000], "trim range");
      const ed = await editor(page);
      check(Math.abs(ed.playheadMs - 15_000) < 40, `the playhead follows the pointer, at ${ed.playheadMs}`);
      checkEqual(ed.playing, false, "playback stopped");
      checkEqual(await undoSteps(page), 1, "one undo step for the drag");
    },
  ],
  [
    "timeline: the Cut range tool draws one cut, selects it and switches off; a click alone adds nothing",
    async ({ open }) => {
      const page = await mountTimeline(open);
      const g = await trackGeometry(page);
      const tool = "[data-testid=timeline-tool-cut]";
      await page.click(tool);
      checkEqual([await page.getAttribute(tool, "aria-pressed"), await page.getAttribute(tool, "class")], ["true", "primary"], "active tool button");
      check((await page.getAttribute("[data-testid=timeline-track]", "class")).includes("range-tool"), "track marked for the range tool");
      await drag(page, { x: g.x(8000), y: g.y.zoom }, { x: g.x(4000), y: g.y.zoom });
      const cuts = (await project(page)).cuts;
      checkEqual(cuts.length, 1, "cuts");
      check(Math.abs(cuts[0].startMs - 4000) < 40 && Math.abs(cuts[0].endMs - 8000) < 40, `cut ${cuts[0].startMs}–${cuts[0].endMs}`);
      checkEqual(await editor(page).then((e) => [e.selectedKind, e.selectedId]), ["cut", cuts[0].id], "selection");
      checkEqual([await page.getAttribute(tool, "aria-pressed"), await undoSteps(page)], ["false", 1], "tool off, one undo step");

      await page.click("[data-testid=timeline-tool-speed]");
      await page.locator("[data-testid=timeline]").screenshot({ path: screensPath("timeline-range-tool.png") });
      await page.mouse.click(g.x(15_000), g.y.zoom);
      const p = await project(page);
      checkEqual([p.speedSegments.length, p.cuts.length], [0, 1], "a click without moving adds no speed ramp");
      checkEqual(await page.getAttribute("[data-testid=timeline-tool-speed]", "aria-pressed"), "false", "speed tool off");
    },
  ],
  [
    "timeline: a zoom block moved past the end stops at the end with its keyframes",
    async ({ open }) => {
      const page = await mountTimeline(open, { project: { zoomSegments: [zoom("z1", 18_000, 22_000, { keyframes: [{ tMs: 19_000, cx: 0.2, cy: 0.2 }] })] } });
      const g = await trackGeometry(page);
      await drag(page, { x: g.x(20_000), y: g.y.zoom }, { x: g.box.x + g.box.width + 80, y: g.y.zoom });
      const z = (await project(page)).zoomSegments[0];
      checkEqual([z.startMs, z.endMs, z.keyframes.map((k) => k.tMs)], [21_000, 25_000, [22_000]], "zoom segment at the end");
      checkEqual(await undoSteps(page), 1, "one undo step for the drag");
    },
  ],
  [
    "timeline: a right click opens the menu at the pointer without a drag; its item removes the block; Esc closes it",
    async ({ open }) => {
      const page = await mountTimeline(open, {
        project: {
          zoomSegments: [zoom("z1", 3000, 7000)],
          speedSegments: [{ id: "s1", startMs: 12_000, endMs: 16_000, factor: 2, rampInMs: 300, rampOutMs: 300 }],
        },
      });
      await page.evaluate(() => window.__velquinTest.editorStore.getState().setPlaying(true));
      const g = await trackGeometry(page);
      await page.mouse.click(g.x(5000), g.y.zoom, { button: "right" });
      await page.waitForSelector("[data-testid=timeline-menu]");
      checkEqual(await page.textContent("[data-testid=timeline-menu] [role=menuitem]"), "Remove zoom", "menu item");
      checkEqual(await editor(page).then((e) => [e.selectedKind, e.selectedId, e.playing]), ["zoom", "z1", false], "selected, playback stopped");
      checkEqual(await undoSteps(page), 0, "nothing written by the right click");
      const menuBox = await page.locator("[data-testid=timeline-menu]").boundingBox();
      check(menuBox.y + menuBox.height <= 820 - 8 && menuBox.x >= 8, `the menu keeps clear of the window edges: ${JSON.stringify(menuBox)}`);
      await page.screenshot({ path: screensPath("timeline-menu.png") });
      await page.click("[data-testid=timeline-menu] [role=menuitem]");
      checkEqual((await project(page)).zoomSegments, [], "zoom segments after removal");
      checkEqual(await editor(page).then((e) => [e.selectedKind, e.selectedId]), [null, null], "selection cleared");
      checkEqual(await page.locator("[data-testid=timeline-menu]").count(), 0, "menu closed");

      await page.mouse.click(g.x(14_000), g.y.video, { button: "right" });
      await page.waitForSelector("[data-testid=timeline-menu]");
      checkEqual(await page.textContent("[data-testid=timeline-menu] [role=menuitem]"), "Remove speed ramp", "menu item of a speed ramp");
      const escSeen = await page.evaluate(() => {
        window.__escReached = false;
        window.addEventListener("keydown", (e) => e.key === "Escape" && (window.__escReached = true), { once: true });
        return true;
      });
      check(escSeen, "listener installed");
      await page.keyboard.press("Escape");
      checkEqual(await page.locator("[data-testid=timeline-menu]").count(), 0, "menu closed by Esc");
      checkEqual(await page.evaluate(() => window.__escReached), false, "Esc goes no further");
      checkEqual((await project(page)).speedSegments.length, 1, "the speed ramp stays");
      checkEqual(
        await page.evaluate(() => [...document.querySelectorAll(".speed-block.selected .ramp-handle")].map((e) => [e.className, e.title])),
        [["ramp-handle in", "Ramp in — 300 ms (drag)"], ["ramp-handle out", "Ramp out — 300 ms (drag)"]],
        "ramp handles of the selected speed ramp",
      );
      await page.locator("[data-testid=timeline]").screenshot({ path: screensPath("timeline-speed-selected.png") });
    },
  ],
];
