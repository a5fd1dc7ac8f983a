// Browser cases of the inspector's Motion and Audio tabs and of the selection
// pop-outs, in the whole editor on the stub shell: pan keyframes through the
// real button, the cinematic tilt surviving a switch to Standard, restoring a
// cut picked on the timeline, the rules that disable or hide controls, the
// music track, and screenshots of the tabs and every pop-out at two sizes.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { check, checkEqual, DONE, openSection, recordingMeta, screensPath } from "./harness.mjs";
import { makeClip, serveMedia, TOKEN } from "./editor-preview.cases.mjs";

const DURATION = 3000;

const zoom = (id, startMs, endMs, more = {}) => ({ id, startMs, endMs, zoom: 2, cx: 0.3, cy: 0.3, transitionMs: 300, mode: "fixed", keyframes: [], visualStyle: "standard", cinematic: null, ...more });
const cursorData = ({ samples = [{ tMs: 0, x: 0.6, y: 0.4 }], keys = [] } = {}) => ({ samples, clicks: [], keys, scrolls: [], windows: [] });

/** A short real sine tone, so the preview's music player finds a file to play. */
function makeTone(dir, name) {
  const path = join(dir, name);
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=2", "-c:a", "pcm_s16le", path], {
    stdio: ["ignore", "ignore", "inherit"],
  });
  return path;
}

const project = (page) => page.evaluate(() => window.__velquinTest.appStore.getState().project);
const undoSteps = (page) => page.evaluate(() => window.__velquinTest.appStore.getState().past.length);
const selection = (page) =>
  page.evaluate(() => {
    const { selectedKind, selectedId } = window.__velquinTest.editorStore.getState();
    return [selectedKind, selectedId];
  });
const select = (page, kind, id) => page.evaluate(([k, i]) => window.__velquinTest.editorStore.getState().select(k, i), [kind, id]);
const seek = (page, ms) => page.evaluate((t) => window.__velquinTest.editorStore.getState().seekTo(t), ms);
const popout = (page) => page.locator("[data-testid=selection-popout]");
const button = (scope, name) => scope.getByRole("button", { name, exact: true });
/** The label (slider or switch) whose text starts with `caption`. */
const control = (scope, caption) => scope.locator("label", { hasText: caption }).first();
const labelText = async (scope, caption) => (await control(scope, caption).textContent()).trim();

/** Moves a range input to `value` the way a drag does: the value, then an input event. */
async function setRange(scope, caption, value) {
  await control(scope, caption)
    .locator("input[type=range]")
    .evaluate((el, v) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, String(v));
      el.dispatchEvent(new Event("input", { bubbles: true }));
    }, value);
}

/** The disabled state of each input under the labels with these captions. */
const disabledStates = (scope, captions) => Promise.all(captions.map((c) => control(scope, c).locator("input").isDisabled()));

async function showTab(page, name) {
  await page.click(`.side-tab:has-text("${name}")`);
  await page.waitForSelector(`#side-tab-${name.toLowerCase()}[aria-selected=true]`);
}

/** Opens every closed section of the shown tab (for screenshots). */
async function openAllSections(page) {
  const heads = page.locator(".side-panel-content .inspector-section-head");
  for (let i = 0, n = await heads.count(); i < n; i++) await openSection(heads.nth(i));
}

/** Scrolls the inspector to its top or bottom. */
const scrollInspector = (page, where) =>
  page.evaluate((w) => {
    const side = document.querySelector("[data-testid=inspector]");
    side.scrollTop = w === "top" ? 0 : side.scrollHeight;
  }, where);

/** Nothing in the inspector runs out of it sideways. */
async function checkInspectorFits(page, what) {
  const over = await page.evaluate(() => {
    const side = document.querySelector("[data-testid=inspector]").getBoundingClientRect();
    return [...document.querySelectorAll("[data-testid=inspector] *")]
      .filter((el) => {
        const r = el.getBoundingClientRect();
        return r.width > 0 && (r.left < side.left - 0.5 || r.right > side.right + 0.5);
      })
      .map((el) => `${el.tagName.toLowerCase()}.${el.className?.baseVal ?? el.className}`)
      .slice(0, 5);
  });
  checkEqual(over, [], `${what}: elements sticking out of the inspector`);
}

export function inspectorMotionCases() {
  let dir = null;
  let media = null;
  let clip = null;
  let tone = null;
  let longTone = null;
  const setUp = async () => {
    if (media) return;
    dir = mkdtempSync(join(tmpdir(), "velquin-motion-"));
    process.once("exit", tearDown);
    clip = makeClip(dir);
    tone = makeTone(dir, "night drive.wav");
    longTone = makeTone(dir, "a rather long file name for a backing track of the walkthrough.wav");
    media = await serveMedia();
  };
  const tearDown = () => {
    media?.server.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  };

  /**
   * Opens the editor on a 3 s project of the served clip. `recording`
   * replaces recording fields, `extra` project fields; `cursor` is the loaded
   * cursor data (none by default).
   */
  async function openEditor(open, { recording = {}, extra = {}, cursor = null, config = {} } = {}) {
    await setUp();
    const page = await open("", { ...config, answers: { get_settings: DONE, media_server_info: { port: media.port, token: TOKEN }, ...(config.answers ?? {}) } });
    await page.evaluate(
      ({ recording, extra, cursor }) => {
        const t = window.__velquinTest;
        const p = t.newProject(recording);
        p.name = "Motion check";
        Object.assign(p, extra);
        t.appStore.getState().openEditor(p, { path: "/p/motion.screenproj", cursorData: cursor });
      },
      { recording: recordingMeta({ videoPath: clip, durationMs: DURATION, hasAudio: true, cursorReliable: true, ...recording }), extra, cursor },
    );
    await page.waitForSelector("[data-testid=editor-screen]");
    await page.waitForFunction(() => !!window.__velquinTest.editorStore);
    return page;
  }

  return [
    [
      "pop-outs: Pan keyframe adds at the playhead, replaces one within 120 ms, adds one 121 ms away, and does nothing on the segment's ends",
      async ({ open }) => {
        const page = await openEditor(open, { extra: { zoomSegments: [zoom("z1", 1000, 2500)] } });
        await select(page, "zoom", "z1");
        const pan = button(popout(page), "Pan keyframe");
        await pan.waitFor();
        // [playhead, keyframe times afterwards, undo steps afterwards]
        const steps = [
          [1000, [], 0],
          [2500, [], 0],
          [1500, [1500], 1],
          [1620, [1620], 2],
          [1741, [1620, 1741], 3],
        ];
        for (const [p, times, undo] of steps) {
          await seek(page, p);
          await pan.click();
          const seg = (await project(page)).zoomSegments[0];
          checkEqual(seg.keyframes.map((k) => k.tMs), times, `keyframes after a press at ${p} ms`);
          checkEqual(await undoSteps(page), undo, `undo steps after a press at ${p} ms`);
        }
        // The settled zoom at (0.3, 0.3) is what the preview shows, so that is the aim.
        const seg = (await project(page)).zoomSegments[0];
        checkEqual(seg.keyframes.map((k) => [k.cx, k.cy].map((v) => v.toFixed(6))), [["0.300000", "0.300000"], ["0.300000", "0.300000"]], "keyframe aims");
        checkEqual((await popout(page).locator(".keyframe-hint").allTextContents()).map((t) => t.trim()), ["0:01 → (0.30, 0.30)", "0:01 → (0.30, 0.30)"], "keyframe rows");
        check((await popout(page).textContent()).includes("2 keyframes"), "the keyframe count shows");
        await button(popout(page), "Remove keyframe").first().click();
        checkEqual((await project(page)).zoomSegments[0].keyframes.map((k) => k.tMs), [1741], "keyframes after removing the first");
        // The wording stays "keyframes" for one.
        check((await popout(page).textContent()).includes("1 keyframes"), "the count for one keyframe");
        await page.keyboard.press("Escape");
        await popout(page).waitFor({ state: "detached" });
        checkEqual(await selection(page), [null, null], "selection after Esc");
      },
    ],
    [
      "pop-outs: Cinematic → Standard → Cinematic restores the earlier tilt; a segment without tilt parameters shows and then writes the defaults",
      async ({ open }) => {
        // [what, stored style, stored tilt, tilt after the first visit's changes]
        const table = [
          ["never had a tilt", "standard", null, { direction: "left", intensity: 30, blur: false }],
          ["stored cinematic without parameters", "cinematic", null, { direction: "left", intensity: 30, blur: false }],
          ["stored tilt", "standard", { direction: "right", intensity: 10, blur: true }, { direction: "left", intensity: 30, blur: false }],
        ];
        for (const [what, style, tilt, changed] of table) {
          const page = await openEditor(open, { extra: { zoomSegments: [zoom("z1", 1000, 2000, { visualStyle: style, cinematic: tilt })] } });
          await select(page, "zoom", "z1");
          const pop = popout(page);
          await pop.waitFor();
          const seg = async () => (await project(page)).zoomSegments[0];
          if (style !== "cinematic") {
            check(!(await pop.getByRole("button", { name: "Tilt left" }).count()), `${what}: no tilt controls for a standard zoom`);
            await button(pop, "Cinematic").click();
            checkEqual((await seg()).cinematic, tilt ?? { direction: "right", intensity: 75, blur: true }, `${what}: tilt on switching to Cinematic`);
          }
          const shown = tilt ?? { direction: "right", intensity: 75, blur: true };
          checkEqual(await labelText(pop, "Intensity — "), `Intensity — ${shown.intensity}`, `${what}: intensity shown`);
          checkEqual(await button(pop, shown.direction === "left" ? "Tilt left" : "Tilt right").getAttribute("aria-pressed"), "true", `${what}: direction shown`);
          checkEqual(await control(pop, "Background blur").locator("input").isChecked(), shown.blur, `${what}: blur shown`);

          // The first change writes the whole shown tilt with that change.
          await setRange(pop, "Intensity — ", 30);
          checkEqual((await seg()).cinematic, { ...shown, intensity: 30 }, `${what}: tilt after the first change`);
          await button(pop, "Tilt left").click();
          if (shown.blur) await control(pop, "Background blur").click();
          checkEqual((await seg()).cinematic, changed, `${what}: tilt after the changes`);

          await button(pop, "Standard").click();
          checkEqual([(await seg()).visualStyle, (await seg()).cinematic], ["standard", changed], `${what}: Standard keeps the tilt`);
          check(!(await pop.getByRole("button", { name: "Tilt left" }).count()), `${what}: tilt controls hidden under Standard`);
          await button(pop, "Cinematic").click();
          checkEqual([(await seg()).visualStyle, (await seg()).cinematic], ["cinematic", changed], `${what}: Cinematic again`);
          checkEqual(await labelText(pop, "Intensity — "), "Intensity — 30", `${what}: the restored intensity shows`);
          checkEqual(await button(pop, "Tilt left").getAttribute("aria-pressed"), "true", `${what}: the restored direction shows`);
          await page.close();
        }
      },
    ],
    [
      "pop-outs: Restore on a cut picked on the timeline removes exactly that cut, as one undo step",
      async ({ open }) => {
        const cuts = [
          { id: "c1", startMs: 200, endMs: 600 },
          { id: "c2", startMs: 1200, endMs: 1700 },
          { id: "c3", startMs: 2300, endMs: 2700 },
        ];
        const page = await openEditor(open, { extra: { cuts } });
        checkEqual((await page.textContent("[data-testid=timeline-cut-count]")).trim(), "3 cuts", "cut count before");
        await page.click(".cut-block[data-id=c2]");
        checkEqual(await selection(page), ["cut", "c2"], "selection after clicking the cut");
        const pop = popout(page);
        checkEqual((await pop.locator(".popout-title").textContent()).trim(), "Removed range", "pop-out title");
        checkEqual(await pop.locator(".popout-close").getAttribute("title"), "Deselect (Esc)", "close button tooltip");
        await button(pop, "Restore").click();
        checkEqual((await project(page)).cuts, [cuts[0], cuts[2]], "cuts after Restore");
        checkEqual(await selection(page), [null, null], "selection after Restore");
        checkEqual(await popout(page).count(), 0, "pop-outs after Restore");
        checkEqual((await page.textContent("[data-testid=timeline-cut-count]")).trim(), "2 cuts", "cut count after");
        checkEqual(await undoSteps(page), 1, "undo steps");
        await page.evaluate(() => window.__velquinTest.appStore.getState().undo());
        checkEqual((await project(page)).cuts, cuts, "cuts after undo");
      },
    ],
    [
      "pop-outs: speed labels show the effective ramps, sliders stop at their limits; annotation and caption pop-outs edit their element",
      async ({ open }) => {
        const page = await openEditor(open, {
          extra: {
            speedSegments: [
              { id: "s1", startMs: 500, endMs: 2000, factor: 2, rampInMs: 1000, rampOutMs: 1000 },
              { id: "s2", startMs: 2000, endMs: 2600, factor: 0.5, rampInMs: 200, rampOutMs: 600 },
            ],
            annotations: [{ id: "a1", kind: "arrow", startMs: 0, endMs: 2000, x: 0.1, y: 0.1, w: 0.3, h: 0.2, text: "", color: "#ff5a1f", size: 1 }],
            captions: [{ id: "k1", startMs: 0, endMs: 1000, text: "hello world", words: [{ startMs: 0, endMs: 400, text: "hello" }, { startMs: 500, endMs: 1000, text: "world" }] }],
          },
        });
        // [segment, ramp-in label, ramp-out label, ramp-in slider max and value, ramp-out slider max and value]
        const table = [
          ["s1", "Ramp in — 750 ms", "Ramp out — 750 ms", ["500", "500"], ["500", "500"]],
          ["s2", "Ramp in — 150 ms", "Ramp out — 450 ms", ["0", "0"], ["400", "400"]],
        ];
        for (const [id, rin, rout, inSlider, outSlider] of table) {
          await select(page, "speed", id);
          const pop = popout(page);
          await pop.locator(".speed-curve-preview path").waitFor();
          checkEqual([await labelText(pop, "Ramp in — "), await labelText(pop, "Ramp out — ")], [rin, rout], `${id}: ramp labels`);
          const slider = (c) => control(pop, c).locator("input").evaluate((el) => [el.max, el.value]);
          checkEqual([await slider("Ramp in — "), await slider("Ramp out — ")], [inSlider, outSlider], `${id}: ramp sliders`);
        }
        // Moving the ramp-in below the stored ramp-out's limit lets both play in full.
        await select(page, "speed", "s1");
        await setRange(popout(page), "Ramp in — ", 300);
        checkEqual((await project(page)).speedSegments[0].rampInMs, 300, "ramp-in written");
        checkEqual([await labelText(popout(page), "Ramp in — "), await labelText(popout(page), "Ramp out — ")], ["Ramp in — 300 ms", "Ramp out — 1.00 s"], "ramp labels after the move");
        await setRange(popout(page), "Speed — ", 1.5);
        checkEqual(await labelText(popout(page), "Speed — "), "Speed — 1.50×", "speed label");

        await select(page, "annotation", "a1");
        const ann = popout(page);
        checkEqual((await ann.locator(".popout-title").textContent()).trim(), "Selected arrow", "annotation title");
        checkEqual(await ann.locator("input[type=text]").count(), 0, "text fields of an arrow");
        checkEqual(await control(ann, "Stroke — ").locator("input").evaluate((el) => [el.min, el.max]), ["0.2", "2"], "stroke slider range");

        await select(page, "caption", "k1");
        await popout(page).locator("input[type=text]").fill("hi there");
        const cap = (await project(page)).captions[0];
        checkEqual([cap.text, cap.words.map((w) => w.text)], ["hi there", ["hello", "world"]], "caption after editing its text");
        await button(popout(page), "Delete caption").click();
        checkEqual([(await project(page)).captions.length, await selection(page)], [0, [null, null]], "after deleting the caption");
      },
    ],
    [
      "audio: recorded-audio controls follow Mute and the audio track; the music offset runs to 1000 ms for a short output",
      async ({ open }) => {
        await setUp();
        // [what, has audio, muted, disabled: Volume, Mute, Noise reduction, hint shown]
        const table = [
          ["audio, not muted", true, false, [false, false, false], false],
          ["audio, muted", true, true, [true, false, false], false],
          ["no audio", false, false, [true, true, true], true],
        ];
        const captions = ["Volume — ", "Mute", "Noise reduction (applied at export)"];
        for (const [what, hasAudio, muted, disabled, hint] of table) {
          const page = await openEditor(open, { recording: { hasAudio }, extra: { audio: { micVolume: 1, micMuted: muted, noiseReduction: false, music: null } } });
          await showTab(page, "Audio");
          const panel = page.locator(".side-panel-content");
          checkEqual(await disabledStates(panel, captions), disabled, `${what}: disabled controls`);
          // A disabled slider looks dimmed, as a disabled switch does.
          const volumeLook = await control(panel, "Volume — ").locator("input").evaluate((el) => getComputedStyle(el).opacity);
          checkEqual(volumeLook, disabled[0] ? "0.45" : "1", `${what}: the volume slider's opacity`);
          checkEqual(await panel.getByText("This recording has no audio track.").count(), hint ? 1 : 0, `${what}: no-audio hint`);
          if (hasAudio && !muted) {
            await control(panel, "Mute").click();
            checkEqual(await disabledStates(panel, captions), [true, false, false], `${what}: after pressing Mute`);
            checkEqual((await project(page)).audio.micMuted, true, `${what}: stored mute`);
          }
          await page.close();
        }

        // [what, trim end, music offset slider max]
        const lengths = [
          ["0.6 s output", 600, "1000"],
          ["3 s output", 3000, "3000"],
        ];
        for (const [what, trimEndMs, max] of lengths) {
          const page = await openEditor(open, { extra: { trimEndMs }, config: { openDialogResult: tone } });
          await showTab(page, "Audio");
          const panel = page.locator(".side-panel-content");
          await openSection(panel.locator(".inspector-section-head", { hasText: "Music" }));
          await button(panel, "Add music track…").click();
          await panel.getByText("night drive.wav").waitFor();
          checkEqual((await project(page)).audio.music, { path: tone, volume: 0.3, muted: false, offsetMs: 0 }, `${what}: new music track`);
          const dialogs = await page.evaluate(() => window.__velquinStub.calls.filter((c) => c.kind === "openDialog").map((c) => c.options));
          checkEqual(dialogs, [{ multiple: false, filters: [{ name: "Audio", extensions: ["mp3", "m4a", "aac", "wav", "ogg", "flac"] }] }], `${what}: dialog options`);
          checkEqual(await control(panel, "Start offset — ").locator("input").evaluate((el) => el.max), max, `${what}: offset slider max`);
          await setRange(panel, "Start offset — ", 900);
          checkEqual(await labelText(panel, "Start offset — "), "Start offset — 0.9s", `${what}: offset label`);
          await button(panel, "Remove").click();
          checkEqual((await project(page)).audio.music, null, `${what}: music after Remove`);
          await page.close();
        }

        const cancelled = await openEditor(open, { config: { openDialogResult: null } });
        await showTab(cancelled, "Audio");
        await openSection(cancelled.locator(".inspector-section-head", { hasText: "Music" }));
        await button(cancelled.locator(".side-panel-content"), "Add music track…").click();
        await cancelled.waitForFunction(() => window.__velquinStub.calls.some((c) => c.kind === "openDialog"));
        checkEqual([(await project(cancelled)).audio.music, await undoSteps(cancelled)], [null, 0], "a cancelled dialog changes nothing");
      },
    ],
    [
      "motion: click effects exist only for a reliable cursor track; controls follow the cursor data and the drawn cursor",
      async ({ open }) => {
        const effects = ["Click ripples", "Springy press scale on clicks", "Click sound"];
        // [what, reliable, captured, cursor data, cursor on, shown effects, disabled: Draw, Size, Smoothing, Hide idle, theme buttons, hints]
        const table = [
          ["reliable, samples, drawn", true, false, cursorData(), true, effects, [false, false, false, false, false], []],
          ["reliable, samples, not drawn", true, true, cursorData(), false, effects, [false, true, false, true, true], ["captured"]],
          ["unreliable, samples", false, false, cursorData(), true, [], [false, false, false, false, false], []],
          ["no cursor data", false, false, null, false, [], [true, true, true, true, true], ["none"]],
        ];
        for (const [what, cursorReliable, cursorCaptured, data, enabled, shown, disabled, hints] of table) {
          const page = await openEditor(open, { recording: { cursorReliable, cursorCaptured }, cursor: data });
          await page.evaluate((on) => window.__velquinTest.appStore.getState().updateProject((p) => ({ ...p, cursor: { ...p.cursor, enabled: on } })), enabled);
          await showTab(page, "Motion");
          const panel = page.locator(".side-panel-content");
          await openSection(panel.locator(".inspector-section-head", { hasText: "Style" }));
          const present = [];
          for (const e of effects) if (await control(panel, e).count()) present.push(e);
          checkEqual(present, shown, `${what}: click effect switches`);
          const states = await disabledStates(panel, ["Draw smoothed cursor", "Size — ×", "Smoothing — ", "Hide cursor when idle"]);
          states.push(await button(panel, "Ring").isDisabled());
          checkEqual(states, disabled, `${what}: disabled controls`);
          const hintTexts = await panel.locator(".hint").allTextContents();
          const seen = [];
          if (hintTexts.some((t) => t.startsWith("The system cursor is baked"))) seen.push("captured");
          if (hintTexts.includes("No cursor data was available for this recording.")) seen.push("none");
          checkEqual(seen, hints, `${what}: hints`);
          if (cursorReliable && enabled) {
            checkEqual(await control(panel, "Springy press scale on clicks").locator("input").isDisabled(), false, `${what}: springy enabled with the cursor on`);
          }
          if (cursorReliable && !enabled) {
            checkEqual(await control(panel, "Springy press scale on clicks").locator("input").isDisabled(), true, `${what}: springy disabled with the cursor off`);
          }
          await page.close();
        }

        // The keystroke overlay: offered with key presses, and kept once on without them.
        const page = await openEditor(open, { cursor: cursorData({ keys: [{ tMs: 100, key: "a", shift: false, ctrl: false, alt: false, meta: false }] }) });
        await showTab(page, "Motion");
        const panel = page.locator(".side-panel-content");
        await openSection(panel.locator(".inspector-section-head", { hasText: "Style" }));
        await control(panel, "Keystroke overlay").click();
        checkEqual([(await project(page)).showKeystrokes, await undoSteps(page)], [true, 1], "overlay switched on");
        await page.evaluate(() => window.__velquinTest.appStore.setState({ cursorData: null }));
        checkEqual(await control(panel, "Keystroke overlay").count(), 1, "overlay switch stays while it is on, without key presses");
        await control(panel, "Keystroke overlay").click();
        checkEqual(await control(panel, "Keystroke overlay").count(), 0, "overlay switch gone once off, without key presses");
      },
    ],
    [
      "inspector-motion: screenshots of the Motion and Audio tabs and every pop-out at 1280×800 and 1600×1000, nothing sticking out",
      async ({ open }) => {
        await setUp();
        const page = await openEditor(open, {
          recording: { cursorCaptured: true },
          cursor: cursorData({ keys: [{ tMs: 100, key: "a", shift: false, ctrl: false, alt: false, meta: false }] }),
          extra: {
            zoomSegments: [
              zoom("z1", 500, 2500, { keyframes: [{ tMs: 900, cx: 0.42, cy: 0.61 }, { tMs: 1800, cx: 0.7, cy: 0.35 }], visualStyle: "cinematic", cinematic: { direction: "left", intensity: 60, blur: true } }),
            ],
            speedSegments: [{ id: "s1", startMs: 600, endMs: 2100, factor: 2.5, rampInMs: 400, rampOutMs: 1250 }],
            cuts: [{ id: "c1", startMs: 2400, endMs: 2700 }],
            annotations: [{ id: "a1", kind: "text", startMs: 0, endMs: 2000, x: 0.1, y: 0.1, w: 0.3, h: 0.1, text: "Look here", color: "#ff5a1f", size: 5 }],
            captions: [{ id: "k1", startMs: 0, endMs: 1000, text: "Welcome to the walkthrough", words: [] }],
            audio: { micVolume: 1.2, micMuted: false, noiseReduction: true, music: { path: longTone, volume: 0.3, muted: false, offsetMs: 1200 } },
          },
        });
        for (const [w, h] of [
          [1280, 800],
          [1600, 1000],
        ]) {
          await page.setViewportSize({ width: w, height: h });
          for (const tab of ["Motion", "Audio"]) {
            await select(page, null, null);
            await showTab(page, tab);
            await openAllSections(page);
            await page.evaluate(() => new Promise((r) => setTimeout(r, 350)));
            await checkInspectorFits(page, `${tab} at ${w}×${h}`);
            await scrollInspector(page, "top");
            await page.screenshot({ path: screensPath(`inspector-${tab.toLowerCase()}-${w}x${h}.png`) });
            await scrollInspector(page, "bottom");
            await page.screenshot({ path: screensPath(`inspector-${tab.toLowerCase()}-${w}x${h}-end.png`) });
          }
          await showTab(page, "Motion");
          for (const [kind, id] of [
            ["zoom", "z1"],
            ["speed", "s1"],
            ["cut", "c1"],
            ["annotation", "a1"],
            ["caption", "k1"],
          ]) {
            await select(page, kind, id);
            await popout(page).waitFor();
            await page.evaluate(() => new Promise((r) => setTimeout(r, 350)));
            await checkInspectorFits(page, `${kind} pop-out at ${w}×${h}`);
            await scrollInspector(page, "top");
            await page.locator("[data-testid=inspector]").screenshot({ path: screensPath(`popout-${kind}-${w}x${h}.png`) });
            if (kind === "zoom") {
              await button(popout(page), "Delete segment").scrollIntoViewIfNeeded();
              await page.locator("[data-testid=inspector]").screenshot({ path: screensPath(`popout-${kind}-${w}x${h}-end.png`) });
            }
          }
          await page.screenshot({ path: screensPath(`popout-inspector-${w}x${h}.png`) });
        }
      },
    ],
  ];
}
