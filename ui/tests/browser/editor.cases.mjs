// Browser cases of the editor screen around the preview: playback from the
// trim start, saving with and without a file, the recovery copy, a save that
// answers late, the inspector's tabs and width, the shortcuts, leaving the
// editor, and screenshots of the whole screen at two window sizes.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { check, checkEqual, DONE, lastingAnimations, recordingMeta, screensPath } from "./harness.mjs";
import { makeClip, serveMedia, TOKEN } from "./editor-preview.cases.mjs";

const ZOOM_ID = "zoom-1";

const state = (page) => page.evaluate(() => window.__velquinTest.appStore.getState());
const invokes = (page, cmd) => page.evaluate((c) => window.__velquinStub.calls.filter((x) => x.kind === "invoke" && x.cmd === c).map((x) => x.args), cmd);
const stubCalls = (page, kind) => page.evaluate((k) => window.__velquinStub.calls.filter((x) => x.kind === k), kind);
const editName = (page, name) => page.evaluate((n) => window.__velquinTest.appStore.getState().updateProject((p) => ({ ...p, name: n }), "name"), name);
const sideWidth = (page) => page.evaluate(() => Math.round(document.querySelector("[data-testid=inspector]").getBoundingClientRect().width));
const storedWidth = (page) => page.evaluate(() => localStorage.getItem("velquin.editor.sideWidth"));
const pause = (page, ms) => page.evaluate((t) => new Promise((r) => setTimeout(r, t)), ms);

export function editorCases() {
  let dir = null;
  let media = null;
  let clip = null;
  const setUp = async () => {
    if (media) return;
    dir = mkdtempSync(join(tmpdir(), "velquin-editor-"));
    process.once("exit", tearDown);
    clip = makeClip(dir);
    media = await serveMedia();
  };
  const tearDown = () => {
    media?.server.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  };

  /**
   * Opens the editor on a 3 s project of the served clip, with one zoom
   * segment; `path` opens it as a saved file (clean), none as a fresh
   * recording (dirty). `before` runs in the page before the first render.
   */
  async function openEditor(open, { path = null, extra = {}, config = {}, hasAudio = false, before } = {}) {
    await setUp();
    const page = await open("", { ...config, answers: { get_settings: DONE, media_server_info: { port: media.port, token: TOKEN }, ...(config.answers ?? {}) } }, { before });
    await page.evaluate(
      ({ recording, path, extra, zoomId }) => {
        const t = window.__velquinTest;
        const project = t.newProject(recording);
        project.name = "Editor check";
        project.zoomSegments = [
          { id: zoomId, startMs: 1000, endMs: 2000, zoom: 2, cx: 0.3, cy: 0.3, transitionMs: 300, mode: "fixed", keyframes: [], visualStyle: "standard", cinematic: null },
        ];
        Object.assign(project, extra);
        t.appStore.getState().openEditor(project, { path, cursorData: null });
      },
      { recording: recordingMeta({ videoPath: clip, hasAudio }), path, extra, zoomId: ZOOM_ID },
    );
    await page.waitForSelector("[data-testid=editor-screen]");
    await page.waitForFunction(() => !!window.__velquinTest.editorStore);
    return page;
  }

  return [
    [
      "editor: the idle editor runs no endless animation",
      async ({ open }) => {
        const page = await openEditor(open, { path: "/p/a.screenproj" });
        await pause(page, 300);
        checkEqual(await lastingAnimations(page), [], "animations running longer than 12 s");
      },
    ],
    [
      "editor: Space starts playback at the trim start when the playhead lies before it, not while typing in the name",
      async ({ open }) => {
        const page = await openEditor(open, { path: "/p/a.screenproj", extra: { trimStartMs: 1200 } });
        await page.evaluate(() => {
          const ed = window.__velquinTest.editorStore;
          window.__starts = [];
          ed.subscribe((s, prev) => s.playing && !prev.playing && window.__starts.push(s.playheadMs));
          ed.getState().seekTo(300);
        });
        await page.focus("[data-testid=project-name]");
        await page.keyboard.press("Space");
        checkEqual(await page.evaluate(() => window.__starts), [], "playback starts from a Space typed in the name");
        await page.evaluate(() => document.activeElement.blur());
        await page.keyboard.press("Space");
        await page.waitForFunction(() => window.__starts.length > 0);
        checkEqual(await page.evaluate(() => window.__starts), [1200], "playhead when playback started");
        checkEqual(await page.getAttribute("[data-testid=transport-play]", "aria-label"), "Pause", "play button while playing");
        await page.keyboard.press("Space");
        await page.waitForFunction(() => !window.__velquinTest.editorStore.getState().playing);
      },
    ],
    [
      "editor: saving a new project asks for a file under the cleaned name, then saves without asking; cancel and failures keep it unsaved",
      async ({ open }) => {
        // [what, dialog answer, save_project answer, how to save, saved path or null, error banner text or null]
        const table = [
          ["Ctrl+S, dialog answered", "/home/me/a-b-c.screenproj", null, "shortcut", "/home/me/a-b-c.screenproj", null],
          ["Save button, dialog answered", "/home/me/x.screenproj", null, "button", "/home/me/x.screenproj", null],
          ["dialog cancelled", null, null, "shortcut", null, null],
          ["save_project rejects", "/ro/a-b-c.screenproj", { reject: "failed to write /ro/a-b-c.screenproj: Permission denied" }, "button", null, "failed to write /ro/a-b-c.screenproj: Permission denied"],
        ];
        for (const [what, dialog, answer, how, savedPath, error] of table) {
          const page = await openEditor(open, { config: { saveDialogResult: dialog, answers: answer ? { save_project: answer } : {} } });
          await editName(page, "a/b:c");
          await page.evaluate(() => document.activeElement?.blur());
          if (how === "shortcut") await page.keyboard.press("Control+s");
          else await page.click("[data-testid=editor-save]");
          await page.waitForFunction(() => window.__velquinStub.calls.some((c) => c.kind === "saveDialog"));
          checkEqual(
            (await stubCalls(page, "saveDialog")).map((c) => c.options),
            [{ defaultPath: "a-b-c.screenproj", filters: [{ name: "Velquin project", extensions: ["screenproj"] }] }],
            `${what}: save dialog options`,
          );
          if (error) await page.waitForSelector("[data-testid=save-error]");
          else if (savedPath) await page.waitForFunction(() => !window.__velquinTest.appStore.getState().dirty);
          else await pause(page, 100);
          const s = await state(page);
          checkEqual([s.projectPath, s.dirty], [savedPath, savedPath === null], `${what}: path and unsaved flag`);
          checkEqual(await page.locator("[data-testid=dirty-dot]").count(), savedPath ? 0 : 1, `${what}: unsaved mark`);
          const banner = (await page.locator("[data-testid=save-error]").count()) ? await page.textContent("[data-testid=save-error]") : null;
          checkEqual(banner, error, `${what}: error banner`);
          const saves = await invokes(page, "save_project");
          checkEqual(saves.map((a) => [a.path, a.project.name]), dialog ? [[dialog, "a/b:c"]] : [], `${what}: save_project calls`);
          checkEqual((await invokes(page, "clear_recovery")).length, savedPath ? 1 : 0, `${what}: clear_recovery calls`);
          if (!savedPath) continue;

          // Saved once: the next save writes to the same file without a dialog, by either way of saving.
          await editName(page, "second");
          if (how === "shortcut") await page.click("[data-testid=editor-save]");
          else await page.keyboard.press("Control+s");
          await page.waitForFunction(() => !window.__velquinTest.appStore.getState().dirty);
          checkEqual((await stubCalls(page, "saveDialog")).length, 1, `${what}: dialogs after the second save`);
          checkEqual((await invokes(page, "save_project")).map((a) => [a.path, a.project.name]), [[savedPath, "a/b:c"], [savedPath, "second"]], `${what}: both saves`);
        }
      },
    ],
    [
      "editor: one recovery copy 1500 ms after the last of two quick edits, and none after a save",
      async ({ open }) => {
        const page = await openEditor(open, { path: "/p/a.screenproj" });
        await pause(page, 1800);
        checkEqual((await invokes(page, "save_recovery")).length, 0, "recovery copies of a clean project");
        await editName(page, "first");
        await pause(page, 300);
        await editName(page, "second");
        await page.waitForFunction(() => window.__velquinStub.calls.some((c) => c.cmd === "save_recovery"));
        await pause(page, 1800);
        checkEqual((await invokes(page, "save_recovery")).map((a) => a.project.name), ["second"], "recovery copies after two edits");

        // An edit followed at once by a save: the save cancels the pending copy.
        await editName(page, "third");
        await page.click("[data-testid=editor-save]");
        await page.waitForFunction(() => !window.__velquinTest.appStore.getState().dirty);
        await pause(page, 1800);
        checkEqual((await invokes(page, "save_recovery")).length, 1, "recovery copies after a save");
      },
    ],
    [
      "editor: an edit made while a save is under way stays unsaved",
      async ({ open }) => {
        const page = await openEditor(open, { path: "/p/a.screenproj" });
        await page.evaluate(() => {
          window.__velquinStub.setAnswer("save_project", () => new Promise((ok) => (window.__finishSave = () => ok(null))));
        });
        await editName(page, "saved name");
        await page.click("[data-testid=editor-save]");
        await page.waitForFunction(() => typeof window.__finishSave === "function");
        await editName(page, "later name");
        await page.evaluate(() => window.__finishSave());
        await page.waitForFunction(() => window.__velquinStub.calls.filter((c) => c.cmd === "save_project").length === 1);
        await pause(page, 100);
        const s = await state(page);
        checkEqual([s.project.name, s.projectPath, s.dirty], ["later name", "/p/a.screenproj", true], "name, path and unsaved flag after the save");
        checkEqual(await page.locator("[data-testid=dirty-dot]").count(), 1, "unsaved mark");
        checkEqual((await invokes(page, "clear_recovery")).length, 0, "the recovery copy of the later edit is kept");
        checkEqual((await invokes(page, "save_project"))[0].project.name, "saved name", "the saved project");
      },
    ],
    [
      "editor: the inspector's tabs are a tab list; arrows, Home and End move the selection and the focus",
      async ({ open }) => {
        const page = await openEditor(open, { path: "/p/a.screenproj" });
        const tabs = () =>
          page.evaluate(() => ({
            list: [document.querySelector(".side-tabs").getAttribute("role"), document.querySelector(".side-tabs").getAttribute("aria-label")],
            tabs: [...document.querySelectorAll(".side-tab")].map((b) => [b.id, b.getAttribute("role"), b.getAttribute("aria-selected"), b.tabIndex, b.getAttribute("aria-controls"), b.textContent]),
            panel: [...document.querySelectorAll("[role=tabpanel]")].map((p) => [p.id, p.getAttribute("aria-labelledby")]),
            focused: document.activeElement?.id ?? null,
            autoZoom: !!document.querySelector("#side-tabpanel .inspector-section"),
          }));
        let seen = await tabs();
        checkEqual(seen.list, ["tablist", "Inspector categories"], "tab bar");
        checkEqual(
          seen.tabs,
          [
            ["side-tab-scene", "tab", "true", 0, "side-tabpanel", "Scene"],
            ["side-tab-motion", "tab", "false", -1, "side-tabpanel", "Motion"],
            ["side-tab-audio", "tab", "false", -1, "side-tabpanel", "Audio"],
            ["side-tab-overlays", "tab", "false", -1, "side-tabpanel", "Overlays"],
          ],
          "tabs at the start",
        );
        checkEqual(seen.panel, [["side-tabpanel", "side-tab-scene"]], "tab panel");
        await page.focus("#side-tab-scene");
        // [key, selected and focused tab after it]
        const steps = [
          ["ArrowRight", "motion"],
          ["ArrowDown", "audio"],
          ["End", "overlays"],
          ["ArrowRight", "scene"],
          ["ArrowLeft", "overlays"],
          ["Home", "scene"],
          ["ArrowUp", "overlays"],
          ["Enter", "overlays"],
        ];
        for (const [key, tab] of steps) {
          await page.keyboard.press(key);
          seen = await tabs();
          const selected = seen.tabs.filter((t) => t[2] === "true").map((t) => t[0]);
          checkEqual([selected, seen.focused, seen.panel[0][1]], [[`side-tab-${tab}`], `side-tab-${tab}`, `side-tab-${tab}`], `after ${key}`);
        }
        await page.click("#side-tab-motion");
        seen = await tabs();
        check(seen.autoZoom, "the Motion tab holds the auto-zoom section");
      },
    ],
    [
      "editor: the inspector width opens clamped from storage, follows drags, arrows and double-click, and is remembered",
      async ({ open }) => {
        // [stored value, width at opening]; the first row opens a fresh page,
        // the others leave the editor and open it again in the same page
        // (the width is read each time the editor screen is built).
        const rows = [["250", 300], ["700", 600], ["wide", 360], [null, 360], ["480", 480]];
        const store = (value) => (value === null ? 'localStorage.removeItem("velquin.editor.sideWidth")' : `localStorage.setItem("velquin.editor.sideWidth", ${JSON.stringify(value)})`);
        const first = await openEditor(open, { path: "/p/a.screenproj", before: store(rows[0][0]) });
        for (const [i, [stored, width]] of rows.entries()) {
          if (i > 0) {
            await first.evaluate(() => {
              window.__project = window.__velquinTest.appStore.getState().project;
              window.__velquinTest.appStore.getState().closeEditor();
            });
            await first.waitForSelector("[data-testid=editor-screen]", { state: "detached" });
            await first.evaluate((script) => {
              new Function(script)();
              window.__velquinTest.appStore.getState().openEditor(window.__project, { path: "/p/a.screenproj", cursorData: null });
            }, store(stored));
            await first.waitForSelector("[data-testid=editor-screen]");
          }
          checkEqual(await sideWidth(first), width, `width opened from ${stored}`);
        }
        await first.close();
        // Pages of one case share their storage: start this one without a width.
        const page = await openEditor(open, { path: "/p/a.screenproj", before: 'localStorage.removeItem("velquin.editor.sideWidth")' });
        const handle = page.locator("[data-testid=side-resize-handle]");
        checkEqual(
          await handle.evaluate((h) => [h.getAttribute("role"), h.getAttribute("aria-orientation"), h.getAttribute("aria-valuenow"), h.getAttribute("aria-valuemin"), h.getAttribute("aria-valuemax"), h.tabIndex, h.title]),
          ["separator", "vertical", "360", "300", "600", 0, "Drag to resize · double-click to reset"],
          "the handle's roles",
        );
        const box = await handle.boundingBox();
        const x = box.x + box.width / 2;
        const y = box.y + box.height / 2;
        await page.mouse.move(x, y);
        await page.mouse.down();
        await page.mouse.move(x - 60, y, { steps: 3 });
        checkEqual([await sideWidth(page), await storedWidth(page)], [420, null], "width and storage during a drag");
        check(await handle.evaluate((h) => h.classList.contains("dragging")), "the handle shows the drag");
        await page.mouse.move(x - 900, y, { steps: 3 });
        await page.mouse.up();
        checkEqual([await sideWidth(page), await storedWidth(page)], [600, "600"], "a drag past the widest stops at 600 and is stored at its end");

        // [key, width after it]
        await handle.focus();
        const keys = [
          ["ArrowRight", 584],
          ["Alt+ArrowRight", 536],
          ["ArrowLeft", 552],
          ["ArrowUp", 552],
        ];
        for (const [key, w] of keys) {
          await page.keyboard.press(key);
          checkEqual([await sideWidth(page), await storedWidth(page)], [w, String(w)], `after ${key}`);
        }
        await handle.dblclick();
        checkEqual([await sideWidth(page), await storedWidth(page)], [360, "360"], "after a double click");
        await page.mouse.move(x, y);
        await page.mouse.down();
        await page.mouse.move(x + 400, y, { steps: 3 });
        await page.mouse.up();
        checkEqual([await sideWidth(page), await storedWidth(page)], [300, "300"], "a drag past the narrowest stops at 300");
      },
    ],
    [
      "editor: Delete removes the selected block as one step, Escape clears the selection even in the name field, Ctrl+Z and Ctrl+Shift+Z",
      async ({ open }) => {
        const page = await openEditor(open, { path: "/p/a.screenproj" });
        const history = () => page.evaluate(() => {
          const s = window.__velquinTest.appStore.getState();
          const ed = window.__velquinTest.editorStore.getState();
          return { zooms: s.project.zoomSegments.length, past: s.past.length, future: s.future.length, selected: [ed.selectedKind, ed.selectedId], tool: ed.tool };
        });
        await page.keyboard.press("Delete");
        checkEqual(await history(), { zooms: 1, past: 0, future: 0, selected: [null, null], tool: "aim" }, "Delete with nothing selected");

        await page.evaluate((id) => window.__velquinTest.editorStore.getState().select("zoom", id), ZOOM_ID);
        await page.keyboard.press("Backspace");
        checkEqual(await history(), { zooms: 0, past: 1, future: 0, selected: [null, null], tool: "aim" }, "Backspace with a zoom selected");
        check(!(await page.isDisabled("[aria-label=Undo]")) && (await page.isDisabled("[aria-label=Redo]")), "undo enabled, redo disabled");
        await page.keyboard.press("Control+z");
        checkEqual(await history(), { zooms: 1, past: 0, future: 1, selected: [null, null], tool: "aim" }, "after Ctrl+Z");
        await page.keyboard.press("Control+Shift+Z");
        checkEqual(await history(), { zooms: 0, past: 1, future: 0, selected: [null, null], tool: "aim" }, "after Ctrl+Shift+Z");

        await page.evaluate((id) => {
          const ed = window.__velquinTest.editorStore.getState();
          ed.select("zoom", id);
          ed.setTool("rect");
        }, ZOOM_ID);
        await page.click("[data-testid=project-name]");
        await page.keyboard.press("End");
        await page.keyboard.type("!");
        await page.keyboard.press("Escape");
        checkEqual((await history()).selected.concat((await history()).tool), [null, null, "aim"], "selection and tool after Escape in the field");
        checkEqual(
          await page.evaluate(() => [document.activeElement?.dataset.testid, document.activeElement?.value]),
          ["project-name", "Editor check!"],
          "the field keeps its focus and text",
        );
        const before = await history();
        await page.keyboard.press("Control+z");
        checkEqual((await history()).past, before.past, "Ctrl+Z in the name field leaves the project history alone");
        const titles = await page.evaluate(() => [document.querySelector("[aria-label=Undo]").title, document.querySelector("[aria-label=Redo]").title]);
        checkEqual(titles, ["Undo (Ctrl+Z)", "Redo (Ctrl+Shift+Z)"], "undo and redo tooltips");
      },
    ],
    [
      "editor: Home asks before dropping unsaved changes; a clean project leaves at once and its recovery copy is cleared",
      async ({ open }) => {
        // [what, opened with a file, confirm answer, asked, editor left]
        const table = [
          ["dirty, declined", null, false, true, false],
          ["dirty, accepted", null, true, true, true],
          ["clean", "/p/a.screenproj", false, false, true],
        ];
        for (const [what, path, answer, asked, left] of table) {
          const page = await openEditor(open, { path, config: { confirmResult: answer } });
          await page.click("[data-testid=editor-home]");
          if (left) await page.waitForSelector("[data-testid=recorder-screen]");
          else await pause(page, 100);
          const confirms = (await stubCalls(page, "confirm")).map((c) => c.message);
          checkEqual(confirms, asked ? ["Discard unsaved changes to this project?"] : [], `${what}: confirmation`);
          checkEqual([(await state(page)).screen, (await invokes(page, "clear_recovery")).length], left ? ["recorder", 1] : ["editor", 0], `${what}: screen and clear_recovery`);
          await page.close();
        }
      },
    ],
    [
      "editor: the waveform's peaks are asked only for a recording with audio",
      async ({ open }) => {
        for (const hasAudio of [true, false]) {
          const page = await openEditor(open, { path: "/p/a.screenproj", hasAudio, config: { answers: { audio_peaks: [0.1, 0.5, 0.2] } } });
          if (hasAudio) await page.waitForFunction(() => window.__velquinTest.editorStore.getState().peaks !== null);
          else await pause(page, 200);
          checkEqual((await invokes(page, "audio_peaks")).map((a) => [a.path, a.buckets]), hasAudio ? [[clip, 1000]] : [], `audio ${hasAudio}: audio_peaks calls`);
          checkEqual(await page.evaluate(() => window.__velquinTest.editorStore.getState().peaks), hasAudio ? [0.1, 0.5, 0.2] : null, `audio ${hasAudio}: peaks`);
          await page.close();
        }
      },
    ],
    [
      "editor: Space, Ctrl+Z, Ctrl+Shift+Z, Ctrl+S and Delete still act with a slider or a switch of the inspector focused",
      async ({ open }) => {
        // [the control used, then left focused; its inspector tab]
        const table = [
          ["slider", ".side-panel-content input[type=range]:not(:disabled):visible", "scene"],
          ["switch", ".side-panel-content input[type=checkbox]:not(:disabled):visible", "audio"],
        ];
        for (const [what, selector, tab] of table) {
          const page = await openEditor(open, { path: "/p/a.screenproj", hasAudio: true, config: { answers: { audio_peaks: [0.5] } } });
          await page.click(`#side-tab-${tab}`);
          const control = page.locator(selector).first();
          if (what === "slider") {
            await control.focus();
            await page.keyboard.press("ArrowRight");
          } else await control.click();
          const look = () =>
            page.evaluate(() => {
              const s = window.__velquinTest.appStore.getState();
              const ed = window.__velquinTest.editorStore.getState();
              const el = document.activeElement;
              return { past: s.past.length, future: s.future.length, zooms: s.project.zoomSegments.length, playing: ed.playing, focused: el?.type ?? el?.tagName, checked: el?.checked ?? null };
            });
          const used = await look();
          checkEqual([used.past, used.focused], [1, what === "slider" ? "range" : "checkbox"], `${what}: one edit, the control focused`);
          await page.keyboard.press("Control+z");
          checkEqual((await look()).past, 0, `${what}: Ctrl+Z`);
          await page.keyboard.press("Control+Shift+Z");
          checkEqual([(await look()).past, (await look()).future], [1, 0], `${what}: Ctrl+Shift+Z`);
          await page.keyboard.press("Space");
          const played = await look();
          checkEqual([played.playing, played.checked], [true, used.checked], `${what}: Space plays and leaves the control as it was`);
          await page.keyboard.press("Space");
          checkEqual((await look()).playing, false, `${what}: Space pauses`);
          await page.evaluate((id) => window.__velquinTest.editorStore.getState().select("zoom", id), ZOOM_ID);
          await page.keyboard.press("Delete");
          checkEqual((await look()).zooms, 0, `${what}: Delete removes the selected zoom`);
          await page.keyboard.press("Control+s");
          await page.waitForFunction(() => window.__velquinStub.calls.some((c) => c.cmd === "save_project"));
          checkEqual((await invokes(page, "save_project")).map((a) => a.path), ["/p/a.screenproj"], `${what}: Ctrl+S saves`);
          await page.close();
        }
      },
    ],
    [
      "editor: the next project's timeline never shows the previous recording's waveform; no peaks leave the lane empty",
      async ({ open }) => {
        // [what the second project's audio_peaks answers]
        const table = [[{ reject: "ffmpeg exited with status 1" }], [[]]];
        for (const [second] of table) {
          const page = await openEditor(open, {
            hasAudio: true,
            config: { answers: { audio_peaks: new Array(200).fill(1) } },
            before: () => {
              // Bars drawn on each waveform canvas, counted per canvas.
              const fill = CanvasRenderingContext2D.prototype.fillRect;
              CanvasRenderingContext2D.prototype.fillRect = function (...args) {
                if (this.canvas.classList.contains("waveform")) this.canvas.__bars = (this.canvas.__bars ?? 0) + 1;
                return fill.apply(this, args);
              };
            },
          });
          await page.waitForFunction(() => (document.querySelector(".waveform")?.__bars ?? 0) > 0);
          await page.evaluate((answer) => {
            const t = window.__velquinTest;
            const next = { ...t.appStore.getState().project, name: "Second" };
            window.__velquinStub.setAnswer("audio_peaks", answer);
            t.appStore.getState().closeEditor();
            window.__next = next;
          }, second);
          await page.waitForSelector("[data-testid=editor-screen]", { state: "detached" });
          await page.evaluate(() => window.__velquinTest.appStore.getState().openEditor(window.__next, { path: "/p/second.screenproj", cursorData: null }));
          await page.waitForSelector(".waveform");
          await page.waitForFunction(() => window.__velquinStub.calls.filter((c) => c.cmd === "audio_peaks").length === 2);
          await pause(page, 300);
          const seen = await page.evaluate(() => {
            const canvas = document.querySelector(".waveform");
            const data = canvas.width && canvas.height ? canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data : [];
            let inked = 0;
            for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) inked++;
            return { bars: canvas.__bars ?? 0, inked, peaks: window.__velquinTest.editorStore.getState().peaks };
          });
          checkEqual(seen, { bars: 0, inked: 0, peaks: Array.isArray(second) ? [] : null }, `after ${JSON.stringify(second)}: the second project's waveform`);
          await page.close();
        }

        // Peaks that go away on the same timeline clear what it drew.
        const page = await openEditor(open, { hasAudio: true, config: { answers: { audio_peaks: new Array(200).fill(1) } } });
        await page.waitForFunction(() => window.__velquinTest.editorStore.getState().peaks !== null);
        await page.evaluate(() => window.__velquinTest.editorStore.getState().setPeaks(null));
        const inked = await page.evaluate(() => {
          const canvas = document.querySelector(".waveform");
          const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
          let n = 0;
          for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) n++;
          return n;
        });
        checkEqual(inked, 0, "pixels left on the waveform after its peaks went away");
      },
    ],
    [
      "editor: a project whose recording is gone says so at once, with the recording's path",
      async ({ open }) => {
        // [file_exists answer, banner text or null]
        const table = [
          [false, `recording file not found: ${"/home/me/Videos/rec-1/recording.mp4"}`],
          [true, null],
          [{ reject: "Command file_exists not found" }, null],
        ];
        for (const [answer, text] of table) {
          const page = await open("", { answers: { get_settings: DONE, file_exists: answer } });
          await page.evaluate((recording) => {
            const t = window.__velquinTest;
            t.appStore.getState().openEditor(t.newProject(recording), { path: "/p/moved.screenproj", cursorData: null });
          }, recordingMeta({ videoPath: "/home/me/Videos/rec-1/recording.mp4" }));
          await page.waitForSelector("[data-testid=editor-screen]");
          await page.waitForFunction(() => window.__velquinStub.calls.some((c) => c.cmd === "file_exists"));
          if (text) await page.waitForSelector("[data-testid=recording-missing]");
          else await pause(page, 200);
          const shown = (await page.locator("[data-testid=recording-missing]").count()) ? await page.textContent("[data-testid=recording-missing]") : null;
          checkEqual(shown, text, `file_exists answering ${JSON.stringify(answer)}`);
          checkEqual(await invokes(page, "file_exists"), [{ path: "/home/me/Videos/rec-1/recording.mp4" }], "the path asked about");
          if (answer === false) await page.screenshot({ path: screensPath("editor-recording-missing.png") });
          await page.close();
        }
      },
    ],
    [
      "editor: the toolbar, preview, inspector and footer sit side by side without overlap; screenshots at two sizes",
      async ({ open }) => {
        const page = await openEditor(open, { extra: { cuts: [{ id: "cut-1", startMs: 2000, endMs: 2500 }] } });
        await page.click("#side-tab-motion");
        for (const [w, h] of [
          [1280, 800],
          [1600, 1000],
        ]) {
          await page.setViewportSize({ width: w, height: h });
          await pause(page, 300);
          const boxes = await page.evaluate(() => {
            const box = (sel) => {
              const r = document.querySelector(sel).getBoundingClientRect();
              return { l: Math.round(r.left), t: Math.round(r.top), r: Math.round(r.right), b: Math.round(r.bottom) };
            };
            return {
              toolbar: box(".editor-toolbar"),
              preview: box("[data-testid=preview]"),
              inspector: box("[data-testid=inspector]"),
              footer: box(".editor-footer"),
              exportButton: box("[data-testid=editor-export]"),
              clock: document.querySelector("[data-testid=transport-clock]").textContent,
            };
          });
          const { toolbar, preview, inspector, footer, exportButton } = boxes;
          const what = `${w}x${h}`;
          check(toolbar.b <= preview.t && toolbar.b <= inspector.t, `${what}: toolbar above the main row ${JSON.stringify(boxes)}`);
          check(preview.r <= inspector.l, `${what}: preview left of the inspector ${JSON.stringify(boxes)}`);
          check(preview.b <= footer.t && inspector.b <= footer.t, `${what}: main row above the footer ${JSON.stringify(boxes)}`);
          check(footer.b <= h && exportButton.r <= w && inspector.r <= w, `${what}: everything inside the window ${JSON.stringify(boxes)}`);
          check(preview.b - preview.t >= 200, `${what}: the preview keeps room ${JSON.stringify(boxes)}`);
          checkEqual(boxes.clock, "0:00.0 / 0:02.5(src 0:00.0)", `${what}: clock with a cut`);
          await page.screenshot({ path: screensPath(`editor-${what}.png`) });
        }
        await page.click("[data-testid=editor-export]");
        await page.waitForSelector("[data-testid=export-dialog]");
        await page.screenshot({ path: screensPath("editor-export-open.png") });
        await page.click("[data-testid=export-dialog] >> text=Close");
        await page.waitForSelector("[data-testid=export-dialog]", { state: "detached" });
      },
    ],
    [
      "editor: both trim handles are grabbed at the track's ends, where a new project has them",
      async ({ open }) => {
        const page = await openEditor(open, { hasAudio: true });
        const track = await page.evaluate(() => {
          const r = document.querySelector("[data-testid=timeline-track]").getBoundingClientRect();
          return { l: r.left, r: r.right, y: r.top + r.height / 2, w: r.width };
        });
        // [handle, press x (on the track's outermost pixel), release at this fraction, the trim field, its value after]
        const table = [
          ["Trim start", track.l + 0.5, 0.3, "trimStartMs", 900],
          ["Trim end", track.r - 0.5, 0.7, "trimEndMs", 2100],
        ];
        for (const [title, x, to, field, want] of table) {
          const hit = await page.evaluate(([px, py]) => document.elementFromPoint(px, py)?.getAttribute("title") ?? null, [x, track.y]);
          checkEqual(hit, title, `${title}: what lies under the pointer at the track's end`);
          await page.mouse.move(x, track.y);
          await page.mouse.down();
          await page.mouse.move(track.l + to * track.w, track.y, { steps: 4 });
          await page.mouse.up();
          const got = (await state(page)).project[field];
          check(Math.abs(got - want) <= 10, `${title}: ${field} after the drag: expected about ${want}, got ${got}`);
        }
        await page.screenshot({ path: screensPath("editor-trimmed.png") });
      },
    ],
    [
      "editor: no empty band for an absent overlay lane; with an annotation tool chosen the first annotation changes no size",
      async ({ open }) => {
        for (const hasAudio of [false, true]) {
          const page = await openEditor(open, { hasAudio });
          const sizes = () =>
            page.evaluate(() => {
              const size = (sel) => {
                const r = document.querySelector(sel).getBoundingClientRect();
                return [Math.round(r.width), Math.round(r.height)];
              };
              const track = document.querySelector(".timeline-track");
              const lanes = [...track.querySelectorAll(".lane")];
              return {
                footer: size(".editor-footer"),
                preview: size("[data-testid=preview]"),
                lanes: lanes.length,
                band: track.clientHeight - lanes.reduce((sum, l) => sum + l.offsetHeight, 0),
              };
            });
          const plain = await sizes();
          checkEqual([plain.lanes, plain.band], [hasAudio ? 3 : 2, 0], `audio ${hasAudio}: lanes and room left over in the track without overlays`);
          // The user picks the rectangle tool: the lane's room is made ready before the drag that places the first one.
          await page.evaluate(() => window.__velquinTest.editorStore.getState().setTool("rect"));
          await page.waitForSelector(".timeline-track.overlay-ready");
          const ready = await sizes();
          await page.evaluate(() =>
            window.__velquinTest.appStore.getState().updateProject((p) => ({
              ...p,
              annotations: [{ id: "a-1", kind: "text", text: "Hi", startMs: 500, endMs: 1500, x: 0.1, y: 0.1, w: 0.3, h: 0.1, color: "#ff8636", size: 1 }],
            })),
          );
          await page.waitForSelector(".lane-overlay .overlay-block");
          const after = await sizes();
          checkEqual([after.lanes, after.band], [plain.lanes + 1, 0], `audio ${hasAudio}: lanes and room left over after the first annotation`);
          checkEqual([after.footer, after.preview], [ready.footer, ready.preview], `audio ${hasAudio}: footer and preview sizes while the annotation appears`);
          if (hasAudio) await page.screenshot({ path: screensPath("editor-overlay-lane.png") });
          await page.close();
        }
      },
    ],
    [
      "editor: the waveform stands on the ruler's time scale",
      async ({ open }) => {
        const page = await openEditor(open, { hasAudio: true, config: { answers: { audio_peaks: new Array(300).fill(0.8) } } });
        await page.waitForFunction(() => window.__velquinTest.editorStore.getState().peaks !== null);
        const seen = await page.evaluate(() => {
          const ruler = document.querySelector(".timeline-ruler").getBoundingClientRect();
          const wave = document.querySelector(".waveform").getBoundingClientRect();
          const block = document.querySelector(".zoom-segment").getBoundingClientRect();
          const duration = window.__velquinTest.appStore.getState().project.recording.durationMs;
          // [time, where the ruler puts it, where the waveform draws it]
          return [0, 1000, duration].map((t) => [t, ruler.left + (t / duration) * ruler.width, wave.left + (t / duration) * wave.width]).concat([["zoom block start", block.left, wave.left + (1000 / duration) * wave.width]]);
        });
        for (const [t, onRuler, onWave] of seen) check(Math.abs(onRuler - onWave) <= 1.5, `${t}: ruler at ${onRuler.toFixed(1)} px, waveform at ${onWave.toFixed(1)} px`);
      },
    ],
    [
      "editor: the project-name field is 260 px wide for every name and shows a default name whole",
      async ({ open }) => {
        const page = await openEditor(open);
        await page.setViewportSize({ width: 1280, height: 820 });
        // [name, must be shown whole]
        const table = [
          ["Recording 2026-12-15 05-40", true],
          ["Recording 12/15/2026, 5:55:58 AM", true],
          ["Recording 12/28/2026, 12:58:58 PM", true],
          ["A project name far too long for any toolbar to show whole, typed by someone who likes words", false],
        ];
        for (const [name, whole] of table) {
          await editName(page, name);
          const seen = await page.evaluate(() => {
            const field = document.querySelector("[data-testid=project-name]");
            const exportRight = document.querySelector("[data-testid=editor-export]").getBoundingClientRect().right;
            const undoLeft = document.querySelector(".toolbar-group").getBoundingClientRect().left;
            const r = field.getBoundingClientRect();
            return { cut: field.scrollWidth > field.clientWidth, width: Math.round(r.width), right: r.right, undoLeft, exportRight };
          });
          if (whole) check(!seen.cut, `"${name}" is cut off in a ${seen.width} px field`);
          checkEqual(seen.width, 260, `"${name}": the field's width`);
          check(seen.right <= seen.undoLeft && seen.exportRight <= 1280, `"${name}": the toolbar overflows ${JSON.stringify(seen)}`);
        }
        await editName(page, table[0][0]);
        await page.screenshot({ path: screensPath("editor-toolbar-name.png"), clip: { x: 0, y: 0, width: 1280, height: 64 } });
      },
    ],
  ];
}
