// Browser cases of the export dialog on the stub shell: the dialog is mounted
// over the editor on its own, the stub answers the save dialog and the
// commands, and the cases deliver `export://progress` events as the backend
// would send them.
import { check, checkEqual, DONE, recordingMeta, screensPath } from "./harness.mjs";

const PROGRESS = "export://progress";
const LONG_PATH = "/home/someone/Videos/exports/2026/december/customer-demos/Demo- take 2-3.mp4";

/**
 * Opens the editor on a 1920 × 1080 project and mounts the dialog over it.
 * `window.__closed` counts onClose calls (each one unmounts the dialog, as
 * the editor does); `window.__progressListeners` counts live subscriptions.
 */
async function openDialog(open, { answers = {}, saveDialogResult = LONG_PATH, name = "Demo: take 2/3", style = {}, exportSettings = {} } = {}) {
  const page = await open("", { answers: { get_settings: DONE, ...answers }, saveDialogResult });
  await page.evaluate(
    ({ name, style, exportSettings, recording }) => {
      const t = window.__velquinTest;
      const stub = window.__velquinStub;
      window.__progressListeners = 0;
      const listen = stub.listen.bind(stub);
      stub.listen = async (event, handler) => {
        const stop = await listen(event, handler);
        if (event !== "export://progress") return stop;
        window.__progressListeners++;
        let live = true;
        return () => {
          if (live) window.__progressListeners--;
          live = false;
          stop();
        };
      };
      const project = t.newProject(recording);
      project.name = name;
      Object.assign(project.style, style);
      Object.assign(project.export, exportSettings);
      t.appStore.getState().openEditor(project, { cursorData: null });
    },
    {
      name,
      style,
      exportSettings,
      recording: recordingMeta({ videoPath: "/home/someone/rec-1/recording.mp4", width: 1920, height: 1080, durationMs: 4000, hasAudio: true }),
    },
  );
  await mount(page);
  return page;
}

async function mount(page) {
  await page.evaluate(async () => {
    const t = window.__velquinTest;
    const ExportDialog = await t.exportDialog();
    const host = document.createElement("div");
    document.body.append(host);
    const root = t.ui.createRoot(host);
    window.__closed ??= 0;
    root.render(
      t.ui.React.createElement(ExportDialog, {
        onClose: () => {
          window.__closed++;
          root.unmount();
          host.remove();
        },
      }),
    );
  });
  await page.waitForSelector("[data-testid=export-dialog]");
  await page.waitForFunction(() => window.__progressListeners === 1);
}

const deliver = (page, payload) => page.evaluate(([e, p]) => window.__velquinStub.deliver(e, p), [PROGRESS, payload]);
const event = (phase, frame = 0, totalFrames = 0, message = null) => ({ phase, frame, totalFrames, message });
const invokes = (page, cmd) => page.evaluate((c) => window.__velquinStub.calls.filter((x) => x.kind === "invoke" && x.cmd === c).map((x) => x.args), cmd);
const EXPORT_COMMANDS = ["export_video", "cancel_export", "copy_file_to_clipboard", "reveal_in_folder"];
/** The dialog's own commands called so far (the page's start-up calls left out). */
const commandNames = (page) =>
  page.evaluate((names) => window.__velquinStub.calls.filter((x) => x.kind === "invoke" && names.includes(x.cmd)).map((x) => x.cmd), EXPORT_COMMANDS);
const project = (page) => page.evaluate(() => window.__velquinTest.appStore.getState().project);
const body = (page) => page.getAttribute("[data-testid=export-dialog]", "data-body");
const closed = (page) => page.evaluate(() => window.__closed);
const button = (page, name) => page.getByRole("button", { name, exact: true });
/** The select of the field whose own text is `label`. */
const select = (page, label) =>
  page.locator(`xpath=//*[@data-testid="export-dialog"]//label[contains(@class,"field")][normalize-space(text()[1])="${label}"]//select`);
const texts = (page, selector) => page.locator(`[data-testid=export-dialog] ${selector}`).allTextContents();

/** What the busy body shows: its line, the bar's value and fill, the readout. */
function busyView(page) {
  return page.evaluate(() => {
    const dialog = document.querySelector("[data-testid=export-dialog]");
    const bar = dialog.querySelector(".progress-track[role=progressbar]");
    return {
      text: dialog.querySelector("[data-testid=export-progress-text]")?.textContent ?? null,
      value: bar?.getAttribute("aria-valuenow") ?? null,
      name: bar?.getAttribute("aria-label") ?? null,
      fill: dialog.querySelector(".progress-fill")?.style.width ?? null,
      lcd: dialog.querySelector(".lcd")?.textContent ?? null,
      buttons: [...dialog.querySelectorAll("button")].map((b) => b.textContent),
    };
  });
}

/** Clicks the overlay's top left corner, outside the dialog box. */
const clickOverlay = (page) => page.locator("[data-testid=export-overlay]").click({ position: { x: 8, y: 8 } });

/** Waits for the banner texts to read `expected`. */
async function banners(page, expected, kind = "error") {
  await page.waitForFunction(
    ([k, e]) => JSON.stringify([...document.querySelectorAll(`[data-testid=export-dialog] .banner.${k}`)].map((b) => b.textContent)) === JSON.stringify(e),
    [kind, expected],
  );
}

export const exportCases = [
  [
    "export: the form shows the presets and options, and its controls write the project",
    async ({ open }) => {
      const page = await openDialog(open, { style: { aspect: "auto", autoReframe: false }, exportSettings: { bitrateKbps: 8000 } });
      checkEqual(await page.locator("#export-dialog-title").textContent(), "Render output", "title");
      checkEqual(await page.getAttribute("[data-testid=export-dialog]", "aria-labelledby"), "export-dialog-title", "labelled by the title");
      checkEqual(await page.getAttribute("[data-testid=export-dialog]", "role"), "dialog", "role");
      checkEqual(await texts(page, ".bracket-label"), ["Export", "Social presets", "Delivery", "Quality", "Encoder"], "section labels");
      checkEqual(await texts(page, ".preview-tile-label"), ["YouTube", "Shorts / Reels", "Square", "GIF"], "tiles");
      checkEqual(await texts(page, ".preview-tile .hint"), ["MP4 · 1080p", "MP4 · 1080p", "MP4 · 1080p", "GIF · 720p"], "tile hints");
      const frames = await page.$$eval("[data-testid=export-dialog] .preset-frame-box", (els) => els.map((e) => [e.offsetWidth, e.offsetHeight]));
      checkEqual(frames, [[34, 19], [15, 27], [24, 24], [34, 22]], "tile frames");
      // Three tiles on the first row, the fourth alone below.
      const tops = await page.$$eval("[data-testid=export-dialog] .preview-tile", (els) => els.map((e) => Math.round(e.getBoundingClientRect().top)));
      check(tops[0] === tops[1] && tops[1] === tops[2] && tops[3] > tops[0], `tile rows: ${tops}`);
      const options = await page.$$eval("[data-testid=export-dialog] label.field", (els) =>
        els.map((l) => [l.firstChild.textContent, [...l.querySelectorAll("option")].map((o) => o.textContent)]),
      );
      checkEqual(
        options,
        [
          ["Format", ["MP4 (H.264)", "WebM (VP9)", "GIF"]],
          ["Resolution", ["720p", "1080p", "4K", "Source size"]],
          ["Frame rate", ["15 fps", "24 fps", "30 fps", "60 fps"]],
          ["Quality", ["High", "Medium", "Low (smaller file)"]],
          ["Bitrate", ["Auto (quality-based)", "4 Mbps", "8 Mbps", "16 Mbps", "30 Mbps"]],
          ["Encoder", ["Auto (hardware if available)", "Hardware", "Software (libx264)"]],
          ["Speed", ["Best quality (slow)", "Balanced", "Fast draft"]],
        ],
        "fields and their choices",
      );
      checkEqual(await page.locator("[data-testid=export-output-hint]").textContent(), "Output: 1920×1080 · auto aspect", "output hint");
      checkEqual(await select(page, "Quality").isDisabled(), true, "quality off while a bitrate is set");
      checkEqual(await select(page, "Speed").evaluate((el) => el.closest("label").title), "Applies to the software encoder", "speed tooltip");
      check(await page.locator("[data-testid=export-dialog] label.field.wide").textContent().then((t) => t.startsWith("Format")), "format spans both columns");
      await page.screenshot({ path: screensPath("export-form.png") });
      await page.locator("[data-testid=export-dialog]").evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
      await page.screenshot({ path: screensPath("export-form-end.png") });

      // Square on an automatic aspect with a bitrate: one undo step, reframing on.
      const before = await page.evaluate(() => window.__velquinTest.appStore.getState().past.length);
      await button(page, "Square MP4 · 1080p").click();
      let p = await project(page);
      checkEqual([p.style.aspect, p.style.autoReframe, p.export.resolution, p.export.fps, p.export.format, p.export.bitrateKbps], ["1:1", true, "1080p", 30, "mp4", null], "after Square");
      checkEqual(await page.$$eval("[data-testid=export-dialog] .preview-tile", (els) => els.map((e) => e.getAttribute("aria-pressed"))), ["false", "false", "true", "false"], "pressed tiles");
      checkEqual(await page.locator("[data-testid=export-output-hint]").textContent(), "Output: 1080×1080 · 1:1 canvas", "hint after Square");
      checkEqual(await select(page, "Quality").isDisabled(), false, "quality back on without a bitrate");

      await button(page, "GIF GIF · 720p").click();
      p = await project(page);
      checkEqual([p.style.aspect, p.style.autoReframe, p.export.resolution, p.export.fps, p.export.format], ["auto", true, "720p", 15, "gif"], "after GIF");
      checkEqual(await page.evaluate(() => window.__velquinTest.appStore.getState().past.length) - before, 2, "one undo step per preset");
      checkEqual([await select(page, "Quality").isDisabled(), await select(page, "Bitrate").isDisabled()], [true, true], "quality and bitrate off for GIF");
      checkEqual(await texts(page, ".bracket-label"), ["Export", "Social presets", "Delivery", "Quality"], "no encoder section for GIF");
      checkEqual(
        await page.locator("[data-testid=export-output-hint]").textContent(),
        "Output: 1280×720 · auto aspect · no audio, quality/bitrate set by GIF palette",
        "GIF hint",
      );
      checkEqual(await button(page, "Export GIF…").count(), 1, "export button names the format");

      // WebM hides the encoder, but what is stored goes along untouched.
      await select(page, "Format").selectOption("webm");
      await page.waitForSelector("text=Export WEBM…");
      checkEqual(await texts(page, ".bracket-label"), ["Export", "Social presets", "Delivery", "Quality"], "no encoder section for WebM");
      await select(page, "Format").selectOption("mp4");
      await select(page, "Encoder").selectOption("hardware");
      checkEqual(await select(page, "Speed").isDisabled(), true, "speed off with the hardware encoder");
      await select(page, "Encoder").selectOption("software");
      checkEqual(await select(page, "Speed").isDisabled(), false, "speed on with the software encoder");

      await select(page, "Bitrate").selectOption({ label: "16 Mbps" });
      checkEqual([(await project(page)).export.bitrateKbps, await select(page, "Quality").isDisabled()], [16000, true], "a chosen bitrate");
      await select(page, "Bitrate").selectOption({ label: "Auto (quality-based)" });
      checkEqual([(await project(page)).export.bitrateKbps, await select(page, "Quality").isDisabled()], [null, false], "bitrate back to auto");

      // Three option changes in a row are one undo step.
      const run = await page.evaluate(() => {
        const store = window.__velquinTest.appStore;
        store.setState({ lastEditKey: null });
        const start = store.getState().project.export;
        const pick = (label, value) => {
          const el = [...document.querySelectorAll("[data-testid=export-dialog] label.field")].find((l) => l.firstChild.textContent === label).querySelector("select");
          el.value = value;
          el.dispatchEvent(new Event("change", { bubbles: true }));
        };
        const past = store.getState().past.length;
        pick("Resolution", "4k");
        pick("Frame rate", "60");
        pick("Quality", "high");
        const changed = store.getState().project.export;
        const steps = store.getState().past.length - past;
        store.getState().undo();
        return { steps, changed: [changed.resolution, changed.fps, changed.quality], undone: store.getState().project.export, start };
      });
      checkEqual(run.changed, ["4k", 60, "high"], "three changes");
      checkEqual(run.steps, 1, "undo steps of three option changes");
      checkEqual(run.undone, run.start, "one undo restores all three");
      checkEqual(await commandNames(page), [], "no command called by the form");
    },
  ],
  [
    "export: in a 1280 × 820 window the form fits without scrolling and every choice of every select shows whole",
    async ({ open }) => {
      // [what, project export settings] (an error banner on top may still make it scroll)
      const table = [
        ["MP4 with the encoder section", { format: "mp4", encoder: "software", speed: "quality" }],
        ["WebM", { format: "webm" }],
        ["GIF", { format: "gif" }],
      ];
      for (const [what, exportSettings] of table) {
        const page = await openDialog(open, { exportSettings });
        const seen = await page.evaluate(() => {
          const dialog = document.querySelector("[data-testid=export-dialog]");
          const ctx = document.createElement("canvas").getContext("2d");
          const cut = [];
          for (const sel of dialog.querySelectorAll("select")) {
            const css = getComputedStyle(sel);
            ctx.font = `${css.fontWeight} ${css.fontSize} ${css.fontFamily}`;
            const room = sel.clientWidth - parseFloat(css.paddingLeft) - parseFloat(css.paddingRight);
            for (const o of sel.options) if (ctx.measureText(o.textContent).width > room) cut.push(`${o.textContent} (${Math.ceil(ctx.measureText(o.textContent).width)} > ${room})`);
          }
          const r = dialog.getBoundingClientRect();
          // The frames' shape, free of the dialog's entry scale.
          const frames = [...dialog.querySelectorAll(".preset-frame")].map((f) => Math.round((f.offsetWidth / f.offsetHeight) * 100) / 100);
          return { scrolls: dialog.scrollHeight > dialog.clientHeight, heights: [dialog.scrollHeight, dialog.clientHeight], inside: r.top >= 0 && r.bottom <= innerHeight, cut, frames };
        });
        checkEqual(seen.cut, [], `${what}: choices cut off`);
        checkEqual(seen.frames, [1.6, 1.6, 1.6, 1.6], `${what}: width to height of the preset frames (16 : 10)`);
        check(!seen.scrolls && seen.inside, `${what}: the dialog scrolls or leaves the window ${JSON.stringify(seen)}`);
        await page.close();
      }
    },
  ],
  [
    "export: save dialog, progress from preparing to done, then Copy file and Show in folder",
    async ({ open }) => {
      const page = await openDialog(open);
      await button(page, "Export MP4…").click();
      await page.waitForFunction(() => window.__velquinStub.calls.some((c) => c.cmd === "export_video"));
      const dialogs = await page.evaluate(() => window.__velquinStub.calls.filter((c) => c.kind === "saveDialog").map((c) => c.options));
      checkEqual(dialogs, [{ defaultPath: "Demo- take 2-3.mp4", filters: [{ name: "MP4 video", extensions: ["mp4"] }] }], "save dialog options");
      const [sent] = await invokes(page, "export_video");
      checkEqual(sent, { request: { project: await project(page), outputPath: LONG_PATH } }, "export request");
      checkEqual(await body(page), "form", "the form stays until the first event");

      await deliver(page, event("preparing"));
      await page.waitForSelector("[data-body=busy]");
      checkEqual(await busyView(page), { text: "preparing", value: "0", name: "Export progress", fill: "0%", lcd: "0%", buttons: ["Cancel"] }, "preparing");
      await clickOverlay(page);
      checkEqual(await closed(page), 0, "the overlay does not close a busy dialog");
      checkEqual(await body(page), "busy", "still busy after a click on the overlay");

      await deliver(page, event("rendering", 30, 120));
      await page.waitForFunction(() => document.querySelector("[data-testid=export-progress-text]")?.textContent === "Rendering frame 30 / 120");
      checkEqual(await busyView(page), { text: "Rendering frame 30 / 120", value: "25", name: "Export progress", fill: "25%", lcd: "25%", buttons: ["Cancel"] }, "rendering");
      await deliver(page, event("rendering", 79, 120));
      await page.waitForFunction(() => document.querySelector(".progress-track")?.getAttribute("aria-valuenow") === "66");
      // The fill eases to its width: let it arrive before the picture.
      await page.evaluate(() => Promise.all(document.querySelector(".progress-fill").getAnimations().map((a) => a.finished)));
      await page.screenshot({ path: screensPath("export-busy.png") });

      await deliver(page, event("finalizing", 120, 120));
      await page.waitForFunction(() => document.querySelector("[data-testid=export-progress-text]")?.textContent === "finalizing");
      checkEqual((await busyView(page)).value, "100", "finalizing after a whole render");

      await deliver(page, event("done", 120, 120));
      await page.waitForSelector("[data-body=done]");
      await banners(page, [` Exported to ${LONG_PATH}`], "ok");
      checkEqual(await page.getAttribute(".export-done-path", "title"), LONG_PATH, "the whole path as tooltip");
      // A path too long for its line keeps its end in view.
      const cut = await page.evaluate(() => {
        const el = document.querySelector(".export-done-path");
        const inner = el.querySelector("bdi").getBoundingClientRect();
        const box = el.getBoundingClientRect();
        return { overflows: el.scrollWidth > el.clientWidth, endShown: Math.abs(inner.right - box.right) < 2, startCut: inner.left < box.left - 10 };
      });
      checkEqual(cut, { overflows: true, endShown: true, startCut: true }, "long path cut at its start");
      checkEqual(await texts(page, "button"), ["Copy file", "Show in folder", "Done"], "done actions");

      await button(page, "Copy file").click();
      await page.waitForSelector("text=Copied — paste the file anywhere.");
      checkEqual(await invokes(page, "copy_file_to_clipboard"), [{ path: LONG_PATH }], "copy_file_to_clipboard");
      await button(page, "Show in folder").click();
      await page.waitForFunction(() => window.__velquinStub.calls.some((c) => c.cmd === "reveal_in_folder"));
      checkEqual(await invokes(page, "reveal_in_folder"), [{ path: LONG_PATH }], "reveal_in_folder");
      await page.screenshot({ path: screensPath("export-done.png") });

      await button(page, "Done").click();
      checkEqual([await closed(page), await page.evaluate(() => window.__progressListeners)], [1, 0], "Done closes and the subscription ends");
      await deliver(page, event("rendering", 1, 2)); // nobody listens any more

      // Reopening starts again: no progress, no path.
      await mount(page);
      checkEqual(await body(page), "form", "a reopened dialog shows the form");
      checkEqual(await page.locator("[data-testid=export-dialog] .banner").count(), 0, "no banner after reopening");
    },
  ],
  [
    "export: Cancel calls cancel_export and the dialog stays busy until the cancelled event",
    async ({ open }) => {
      const page = await openDialog(open, { exportSettings: { format: "webm" } });
      await button(page, "Export WEBM…").click();
      await page.waitForFunction(() => window.__velquinStub.calls.some((c) => c.cmd === "export_video"));
      await deliver(page, event("rendering", 10, 0));
      await page.waitForSelector("[data-body=busy]");
      checkEqual(await busyView(page), { text: "Rendering frame 10 / 0", value: "0", name: "Export progress", fill: "0%", lcd: "0%", buttons: ["Cancel"] }, "no total yet");
      await button(page, "Cancel").click();
      await page.waitForFunction(() => window.__velquinStub.calls.some((c) => c.cmd === "cancel_export"));
      checkEqual(await invokes(page, "cancel_export"), [{}], "cancel_export");
      checkEqual(await body(page), "busy", "still busy after Cancel");
      await deliver(page, event("finalizing", 40, 150));
      await page.waitForFunction(() => document.querySelector(".progress-track")?.getAttribute("aria-valuenow") === "27");
      checkEqual((await busyView(page)).text, "finalizing", "finalizing after a cancel");

      await deliver(page, event("cancelled", 40, 150));
      await page.waitForSelector("[data-body=form]");
      checkEqual(await page.locator("[data-testid=export-dialog] .banner").count(), 0, "no message after a cancel");
      // Clicks inside the box stay inside; the overlay closes an idle dialog.
      await page.locator("#export-dialog-title").click();
      checkEqual(await closed(page), 0, "a click inside the box");
      await clickOverlay(page);
      checkEqual([await closed(page), await page.evaluate(() => window.__progressListeners)], [1, 0], "the overlay closes an idle dialog");
    },
  ],
  [
    "export: failures show their text: the error event, a refused export_video, a failed copy",
    async ({ open }) => {
      const page = await openDialog(open, {
        answers: { copy_file_to_clipboard: { reject: "copying to the clipboard: xclip not found" } },
        saveDialogResult: "/tmp/out.mp4",
      });
      await button(page, "Export MP4…").click();
      await page.waitForFunction(() => window.__velquinStub.calls.some((c) => c.cmd === "export_video"));
      await deliver(page, event("rendering", 5, 50));
      await page.waitForSelector("[data-body=busy]");
      await deliver(page, event("error", 5, 50, "rendering frame 5: decoding source: ffmpeg exited with status 1"));
      await page.waitForSelector("[data-body=form]");
      await banners(page, ["rendering frame 5: decoding source: ffmpeg exited with status 1"]);
      await deliver(page, event("error", 5, 50));
      await banners(page, ["Export failed"]);
      check(await select(page, "Format").isEnabled(), "options stay editable after a failure");

      // Dismissing the save dialog changes nothing and calls nothing.
      const calls = (await commandNames(page)).length;
      await page.evaluate(() => (window.__velquinStub.saveDialogResult = null));
      await button(page, "Export MP4…").click();
      await page.waitForFunction(() => window.__velquinStub.calls.filter((c) => c.kind === "saveDialog").length === 2);
      await page.waitForTimeout(100); // nothing may follow the dismissed dialog
      checkEqual((await commandNames(page)).length, calls, "commands after a dismissed save dialog");
      await banners(page, ["Export failed"]);
      await page.evaluate(() => (window.__velquinStub.saveDialogResult = "/tmp/out.mp4"));

      // The backend refuses a second export: its text, and the form stays.
      await page.evaluate(() => window.__velquinStub.setAnswer("export_video", { reject: "an export is already running" }));
      await button(page, "Export MP4…").click();
      // The chosen path clears the last run's progress, and with it its failure.
      await banners(page, ["an export is already running"]);
      checkEqual(await body(page), "form", "the form stays after a refusal");
      await page.screenshot({ path: screensPath("export-refused.png") });

      // A failed copy puts the rejection in the hint line.
      await page.evaluate(() => window.__velquinStub.setAnswer("export_video", null));
      await button(page, "Export MP4…").click();
      await page.waitForFunction(() => window.__velquinStub.calls.filter((c) => c.cmd === "export_video").length === 3);
      await deliver(page, event("done", 50, 50));
      await page.waitForSelector("[data-body=done]");
      await button(page, "Copy file").click();
      await page.waitForSelector("[data-testid=export-dialog] .hint >> text=copying to the clipboard: xclip not found");
      checkEqual(await page.locator("[data-testid=export-dialog] .banner.error").count(), 0, "no error banner once done");
    },
  ],
];
