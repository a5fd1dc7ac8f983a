// Browser cases of the recording flow: countdown, start, the controls bar,
// stop into the editor, discard, hot keys, the region picker, the camera clip
// and the banners, on the stub shell with Chromium's stand-in camera and
// microphone.
import { check, checkEqual, deadline, screensPath } from "./harness.mjs";

const SETTINGS = {
  defaultFps: 30,
  defaultQuality: "medium",
  countdownSecs: 3,
  hotkeysEnabled: true,
  captureCursor: true,
  onboardingDone: true,
  diagnostics: false,
};
const TARGETS = [
  { id: 1, kind: "display", title: "" },
  { id: 2, kind: "display", title: "Second screen" },
  { id: 42, kind: "window", title: "Editor — notes.txt" },
];
const META = {
  videoPath: "/data/recordings/rec-1700000000/recording.mp4",
  cursorDataPath: "/data/recordings/rec-1700000000/cursor.json",
  width: 1920,
  height: 1080,
  fps: 30,
  durationMs: 8000,
  hasAudio: true,
  cursorReliable: true,
  cursorCaptured: true,
};
const CURSOR = {
  samples: [
    { tMs: 0, x: 0.5, y: 0.5 },
    { tMs: 4000, x: 0.2, y: 0.3 },
  ],
  clicks: [{ tMs: 3000, x: 0.2, y: 0.3, button: "left", kind: "click", durationMs: 90 }],
  keys: [],
  scrolls: [],
  windows: [],
};

/** Keeps the expanded recorder layout, as a user who chose it. */
const EXPANDED = () => localStorage.setItem("velquin.recorder.expanded", "1");

/** Opens the main window on the recorder with a scripted recording backend. */
async function openRecorder(open, { settings = SETTINGS, answers = {}, before, waitSelected = true } = {}) {
  const page = await open(
    "",
    {
      answers: {
        get_settings: settings,
        list_capture_targets: TARGETS,
        load_cursor_data: CURSOR,
        get_display_bounds: { x: 0, y: 0, w: 1920, h: 1080 },
        ...answers,
      },
    },
    { before: before ? [EXPANDED, ...[before].flat()] : EXPANDED },
  );
  await page.evaluate((meta) => {
    const stub = window.__velquinStub;
    window.__rec = { status: "idle", elapsedMs: 0 };
    stub.setAnswer("start_recording", () => void (window.__rec = { status: "recording", elapsedMs: 1200 }));
    stub.setAnswer("stop_recording", () => ((window.__rec = { status: "idle", elapsedMs: 0 }), meta));
    stub.setAnswer("cancel_recording", () => void (window.__rec = { status: "idle", elapsedMs: 0 }));
    stub.setAnswer("pause_recording", () => void (window.__rec.status = "paused"));
    stub.setAnswer("resume_recording", () => void (window.__rec.status = "recording"));
    stub.setAnswer("get_recording_state", () => window.__rec);
    stub.setAnswer("append_camera_file", ({ headers }) => `${decodeURIComponent(headers["x-recording-dir"])}/camera.${headers["x-camera-ext"]}`);
  }, META);
  if (waitSelected) await page.waitForSelector(".source-tile.selected");
  return page;
}

/** The calls that make up the flow: commands (not the polls), raw uploads, window operations and new windows. */
const flowCalls = (page, from = 0) =>
  page.evaluate(
    (start) =>
      window.__velquinStub.calls.slice(start).flatMap((c) => {
        if (c.kind === "invoke") return c.cmd === "get_recording_state" ? [] : [c.cmd];
        if (c.kind === "invokeRaw") return [`${c.cmd} x-first=${c.headers["x-first"]}`];
        if (c.kind === "window") return ["innerSize", "scaleFactor"].includes(c.op) ? [] : [`${c.label}.${c.op}`];
        if (c.kind === "createWindow") return [`open ${c.label}`];
        return [];
      }),
    from,
  );
const callCount = (page) => page.evaluate(() => window.__velquinStub.calls.length);
const invokes = (page, cmd) =>
  page.evaluate((c) => window.__velquinStub.calls.filter((x) => x.kind === "invoke" && x.cmd === c).map((x) => x.args), cmd);
const deliver = (page, event, payload) => page.evaluate(([e, p]) => window.__velquinStub.deliver(e, p), [event, payload]);
const sleep = (page, ms) => page.evaluate((t) => new Promise((r) => setTimeout(r, t)), ms);
const phaseOf = (page) =>
  page.evaluate(() => (document.querySelector("[data-testid=recording-live]") ? "recording" : document.querySelector("[data-testid=countdown]") ? "countdown" : "idle"));

async function startNow(page) {
  await page.evaluate(() => {
    const s = window.__velquinTest.appStore.getState();
    s.setSettings({ ...s.settings, countdownSecs: 0 });
  });
  await page.click("[data-testid=record-button]");
  await page.waitForSelector("[data-testid=recording-live]");
  await page.waitForFunction(() => window.__velquinStub.calls.some((c) => c.kind === "window" && c.op === "minimize"));
}

export const recordingCases = [
  [
    "recording: the countdown shows 3, 2, 1, then start_recording gets exactly the screen's options",
    async ({ open }) => {
      const page = await openRecorder(open);
      // A region chosen on display 1 stays when display 2 is picked; the frame rate and the switches are read at the start.
      await deliver(page, "region://selected", { x: 0.25, y: 0.1, w: 0.5, h: 0.4 });
      await page.waitForSelector("text=Region: 50% × 40% of the display");
      await page.locator(".source-tile", { hasText: "Second screen" }).click();
      await page.selectOption("label.field:has-text('Frame rate') select", "60");
      await page.getByRole("switch", { name: "Microphone" }).click();
      await page.evaluate(() => {
        window.__shown = [];
        new MutationObserver(() => {
          const n = document.querySelector(".countdown-number")?.textContent;
          if (n && window.__shown[window.__shown.length - 1] !== n) window.__shown.push(n);
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      await page.click("[data-testid=record-button]");
      await page.waitForSelector(".countdown-overlay");
      checkEqual(await page.textContent("[data-testid=record-button]"), "Get ready…", "record button during the countdown");
      checkEqual(await invokes(page, "start_recording"), [], "nothing is sent during the countdown");
      await page.screenshot({ path: screensPath("recorder-countdown.png") });
      await page.waitForSelector("[data-testid=recording-live]", { timeout: deadline(6000) });
      checkEqual(await page.evaluate(() => window.__shown), ["3", "2", "1"], "numbers shown");
      checkEqual(
        await invokes(page, "start_recording"),
        [
          {
            options: {
              targetId: 2,
              targetKind: "display",
              fps: 60,
              captureMicrophone: false,
              captureSystemAudio: false,
              region: { x: 0.25, y: 0.1, w: 0.5, h: 0.4 },
              quality: "medium",
              captureCursor: true,
            },
          },
        ],
        "start options",
      );
      await page.waitForFunction(() => window.__velquinStub.calls.some((c) => c.kind === "window" && c.op === "minimize"));
      // The main window is off the screen before the capture starts: the
      // recording's first frames show the display, not the recorder.
      const ops = await flowCalls(page);
      const from = ops.indexOf("main.minimize");
      checkEqual(ops.slice(from).filter((c) => !c.startsWith("main.set") && c !== "main.center"), ["main.minimize", "start_recording", "open controls"], "the start");
      const controls = await page.evaluate(() => window.__velquinStub.calls.find((c) => c.kind === "createWindow").options);
      checkEqual([controls.url, controls.width, controls.height, controls.focus], ["index.html?win=controls", 320, 56, false], "controls window");
      await page.screenshot({ path: screensPath("recorder-recording.png") });
    },
  ],
  [
    "recording: Esc or a click on the overlay cancels the countdown and nothing is ever sent",
    async ({ open, context }) => {
      for (const how of ["Escape", "click"]) {
        // The page's timers stand from the record click until the test moves
        // them, so the cancel comes within the countdown however slow the
        // machine. The overlay's own animation never stands still, so its
        // click does not wait for it to.
        await context.clock.install({ time: new Date("2026-01-01T00:00:00Z") });
        const page = await openRecorder(open);
        await page.clock.pauseAt(new Date("2026-01-01T01:00:00Z"));
        await page.click("[data-testid=record-button]");
        await page.waitForSelector(".countdown-overlay");
        if (how === "Escape") await page.keyboard.press("Escape");
        else await page.click(".countdown-overlay", { position: { x: 40, y: 40 }, force: true });
        await page.waitForSelector(".countdown-overlay", { state: "detached" });
        // Longer than the whole countdown: a timer left running would start now.
        await page.clock.runFor(3500);
        checkEqual(await invokes(page, "start_recording"), [], `start_recording after cancelling with ${how}`);
        checkEqual(await phaseOf(page), "idle", `phase after ${how}`);
        check(await page.isEnabled("[data-testid=record-button]"), "the record button is usable again");
        await page.close();
      }
    },
  ],
  [
    "recording: a window recording starts without a region and leaves the main window in place",
    async ({ open }) => {
      const page = await openRecorder(open);
      await deliver(page, "region://selected", { x: 0.1, y: 0.1, w: 0.5, h: 0.5 });
      await page.locator(".window-item", { hasText: "Editor" }).click();
      await page.evaluate(() => {
        const s = window.__velquinTest.appStore.getState();
        s.setSettings({ ...s.settings, countdownSecs: 0 });
      });
      await page.click("[data-testid=record-button]");
      await page.waitForSelector("[data-testid=recording-live]");
      await page.waitForFunction(() => window.__velquinStub.calls.some((c) => c.kind === "createWindow"));
      const [args] = await invokes(page, "start_recording");
      checkEqual([args.options.targetKind, args.options.targetId, args.options.region], ["window", 42, null], "window start");
      checkEqual((await flowCalls(page)).includes("main.minimize"), false, "main window minimised");
    },
  ],
  [
    "recording: hot keys and controls events act only while the recorder screen is shown",
    async ({ open }) => {
      const page = await openRecorder(open, { settings: { ...SETTINGS, countdownSecs: 0 } });
      await page.evaluate(() => window.__velquinTest.appStore.getState().openSettings());
      await page.waitForSelector(".settings-card");
      const mark = await callCount(page);
      for (const e of ["hotkey://record", "hotkey://pause", "hotkey://cancel", "controls://stop", "controls://cancel"]) await deliver(page, e);
      await sleep(page, 300);
      const sent = (await flowCalls(page, mark)).filter((c) => /recording|^open /.test(c));
      checkEqual(sent, [], "calls while the settings screen is shown");

      await page.click("button:has-text('Done')");
      await page.waitForSelector(".source-tile.selected");
      await deliver(page, "hotkey://record");
      await page.waitForSelector("[data-testid=recording-live]");
      // Pause toggles through the backend's state, in any phase of the screen.
      await deliver(page, "hotkey://pause");
      await page.waitForFunction(() => window.__rec.status === "paused");
      await deliver(page, "hotkey://pause");
      await page.waitForFunction(() => window.__rec.status === "recording");
      checkEqual((await invokes(page, "pause_recording")).length + (await invokes(page, "resume_recording")).length, 2, "pause and resume");
      // Stop by hot key; a stop from the controls window and the hot key
      // again, while the first stop waits for its answer, do nothing more.
      await page.evaluate(() => {
        const stub = window.__velquinStub;
        for (const e of ["hotkey://record", "controls://stop", "hotkey://record", "hotkey://cancel"]) stub.deliver(e);
      });
      await page.waitForFunction(() => window.__velquinTest.appStore.getState().screen === "editor");
      checkEqual((await invokes(page, "stop_recording")).length, 1, "stop_recording calls");
      checkEqual((await invokes(page, "start_recording")).length, 1, "start_recording calls");
      checkEqual((await invokes(page, "cancel_recording")).length, 0, "cancel_recording calls");
    },
  ],
  [
    "recording: stop closes the controls, brings the window back, uploads the camera clip, reads the cursor and opens the editor",
    async ({ open }) => {
      const page = await openRecorder(open, { settings: { ...SETTINGS, countdownSecs: 0 } });
      await page.getByRole("switch", { name: "Camera" }).click();
      await page.waitForSelector("video.camera-preview");
      await page.waitForFunction(() => document.querySelector("video.camera-preview").readyState >= 2);
      await page.screenshot({ path: screensPath("recorder-camera.png") });
      // The backend takes a while to see the first screen frame; the camera already records.
      await page.evaluate(() => {
        const stub = window.__velquinStub;
        const started = stub.answers.start_recording;
        stub.setAnswer("start_recording", () => new Promise((r) => setTimeout(() => r(started()), 400)));
      });
      const clickedAt = await page.evaluate(() => performance.now());
      await startNow(page);
      const liveAt = await page.evaluate(() => performance.now());
      // Two one-second pieces at least, so the second upload is a continuation.
      await sleep(page, 2200);
      const mark = await callCount(page);
      await deliver(page, "controls://stop");
      await page.waitForFunction(() => window.__velquinTest.appStore.getState().screen === "editor");
      const all = await flowCalls(page, mark);
      const calls = all.slice(0, all.indexOf("load_cursor_data") + 1).filter((c) => c !== "main.setResizable" && c !== "main.setSize" && c !== "main.center" && c !== "main.setMinSize");
      const uploads = calls.filter((c) => c.startsWith("append_camera_file"));
      check(uploads.length >= 2, `uploads: ${uploads.join(", ")}`);
      checkEqual(
        calls,
        ["stop_recording", "controls.close", "main.unminimize", "main.setFocus", ...uploads, "load_cursor_data"],
        "stop sequence",
      );
      checkEqual(uploads, ["append_camera_file x-first=1", ...uploads.slice(1).map(() => "append_camera_file x-first=0")], "first flags");
      const headers = await page.evaluate(() => window.__velquinStub.calls.filter((c) => c.kind === "invokeRaw").map((c) => c.headers));
      const ext = await page.evaluate(() => (MediaRecorder.isTypeSupported("video/mp4") ? "mp4" : "webm"));
      for (const h of headers) {
        checkEqual([h["x-recording-dir"], h["x-camera-ext"]], [encodeURIComponent("/data/recordings/rec-1700000000"), ext], "upload headers");
      }
      const state = await page.evaluate(() => {
        const s = window.__velquinTest.appStore.getState();
        return { dirty: s.dirty, path: s.projectPath, camera: s.project.camera, zooms: s.project.zoomSegments.length, clicks: s.cursorData.clicks.length };
      });
      checkEqual([state.dirty, state.path, state.zooms, state.clicks], [true, null, 1, 1], "the unsaved project with its generated zoom");
      checkEqual(state.camera.path, `/data/recordings/rec-1700000000/camera.${ext}`, "camera path");
      // The clip began before start_recording was sent, which took 400 ms to answer: it starts that much before the recording,
      // and no earlier than the click on Record (however slowly a busy machine got from there to the live recording).
      const span = Math.ceil(liveAt - clickedAt) + 50;
      check(state.camera.offsetMs <= -400 && state.camera.offsetMs > -span, `camera offset ${state.camera.offsetMs}, the click ${span} ms before the live recording`);
      check(state.camera.durationMs >= 2000, `camera duration ${state.camera.durationMs}`);
      checkEqual(await page.evaluate(() => window.__velquinStub.windows.get("main").minimized), false, "main window restored");
    },
  ],
  [
    "recording: discard cancels, closes the controls and brings the window back without a refresh",
    async ({ open }) => {
      const page = await openRecorder(open, { settings: { ...SETTINGS, countdownSecs: 0 } });
      await startNow(page);
      const refreshes = (await invokes(page, "check_permissions")).length;
      const mark = await callCount(page);
      await deliver(page, "hotkey://cancel");
      await page.waitForSelector(".source-tile.selected");
      checkEqual(await flowCalls(page, mark), ["cancel_recording", "controls.close", "main.unminimize", "main.setFocus"], "discard sequence");
      checkEqual((await invokes(page, "check_permissions")).length, refreshes, "no refresh after a discard");
    },
  ],
  [
    "recording: a refused start and a failed stop show the backend's text",
    async ({ open }) => {
      const startText = "screen capture did not start (no frames after 15s) — check the Screen Recording permission";
      const page = await openRecorder(open, { settings: { ...SETTINGS, countdownSecs: 0 } });
      await page.evaluate((t) => window.__velquinStub.setAnswer("start_recording", { reject: t }), startText);
      await page.click("[data-testid=record-button]");
      await page.waitForSelector(".banner.error");
      checkEqual(await page.textContent(".banner.error"), startText, "start error");
      checkEqual((await flowCalls(page)).filter((c) => c.startsWith("open ")), [], "no controls window after a refused start");
      // The window that left the screen for the capture comes back.
      await page.waitForFunction(() => window.__velquinStub.calls.some((c) => c.kind === "window" && c.op === "setFocus"));
      const refused = await flowCalls(page);
      checkEqual(refused.slice(refused.indexOf("main.minimize")).filter((c) => c !== "main.center" && !/^main\.set(Size|MinSize|Position|Resizable)$/.test(c)), ["main.minimize", "start_recording", "main.unminimize", "main.setFocus"], "a refused start");
      checkEqual(await page.evaluate(() => window.__velquinStub.windows.get("main").minimized), false, "main window minimised after a refused start");

      await page.evaluate(() => window.__velquinStub.setAnswer("start_recording", () => void (window.__rec = { status: "recording", elapsedMs: 0 })));
      await page.click("[data-testid=record-button]");
      await page.waitForSelector("[data-testid=recording-live]");
      check(!(await page.isVisible(".banner.error")), "a new record request clears the banner");
      await page.evaluate(() => window.__velquinStub.setAnswer("stop_recording", { reject: "no recording in progress" }));
      const refreshes = (await invokes(page, "check_permissions")).length;
      await page.click("button:has-text('Stop recording')");
      await page.waitForSelector(".banner.error");
      checkEqual(await page.textContent(".banner.error"), "no recording in progress", "stop error");
      await page.waitForFunction((n) => window.__velquinStub.calls.filter((c) => c.cmd === "check_permissions").length > n, refreshes);
      check((await flowCalls(page)).includes("controls.close"), "controls closed after a failed stop");
    },
  ],
  [
    "recording: the controls bar shows the time, pauses and resumes, and its stop reaches the main window",
    async ({ open }) => {
      const main = await openRecorder(open, { settings: { ...SETTINGS, countdownSecs: 0 } });
      await startNow(main);
      const bar = await open("?win=controls", { answers: { get_recording_state: { status: "recording", elapsedMs: 65_400 } } });
      await bar.setViewportSize({ width: 320, height: 56 });
      await bar.waitForFunction(() => document.querySelector(".controls-time").textContent === "1:05");
      checkEqual(await bar.getAttribute("button[aria-label=Pause]", "title"), "Pause (Ctrl+Shift+P)", "pause tooltip");
      await bar.screenshot({ path: screensPath("controls-bar.png"), omitBackground: true });
      await bar.click("button[aria-label=Pause]");
      await bar.evaluate(() => window.__velquinStub.setAnswer("get_recording_state", { status: "paused", elapsedMs: 66_000 }));
      await bar.waitForSelector("button[aria-label=Resume]");
      check(await bar.isVisible(".controls-dot.paused"), "paused light");
      await bar.click("button[aria-label=Resume]");
      const sent = await bar.evaluate(() => window.__velquinStub.calls.filter((c) => c.kind === "invoke" && c.cmd !== "get_recording_state").map((c) => c.cmd));
      checkEqual(sent.filter((c) => c.endsWith("_recording")), ["pause_recording", "resume_recording"], "bar commands");
      await bar.click("button[aria-label='Stop and edit']");
      await main.waitForFunction(() => window.__velquinTest.appStore.getState().screen === "editor");
      checkEqual(await bar.evaluate(() => window.__velquinStub.calls.some((c) => c.kind === "window" && c.op === "close")), false, "the bar never closes itself");
    },
  ],
  [
    "region picker: a drag sends fractions of the window and closes it; 1.99 % is ignored; Esc cancels",
    async ({ open }) => {
      const main = await openRecorder(open);
      await main.click("button.region-pick");
      await main.waitForFunction(() => window.__velquinStub.calls.some((c) => c.kind === "createWindow" && c.label === "region"));
      const opened = await main.evaluate(() => window.__velquinStub.calls.find((c) => c.kind === "createWindow").options);
      checkEqual([opened.url, opened.x, opened.y, opened.width, opened.height, opened.focus], ["index.html?win=region", 0, 0, 1920, 1080, true], "region window");
      const linuxFullscreen = await invokes(main, "fullscreen_window_on_display");
      checkEqual(linuxFullscreen, [{ label: "region", x: 0, y: 0 }], "fullscreen on the chosen monitor");

      const picker = await open("?win=region");
      await picker.waitForSelector(".region-hint");
      await picker.screenshot({ path: screensPath("region-idle.png") });
      const size = await picker.evaluate(() => [innerWidth, innerHeight]);
      // Synthetic pointer events carry fractional positions: a drag of 1.99 % of the width.
      const dragBy = (w, h) =>
        picker.evaluate(
          ([dw, dh]) => {
            const layer = document.querySelector(".region-picker");
            const at = (type, x, y) => layer.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX: x, clientY: y, pointerId: 1, button: 0 }));
            at("pointerdown", 100, 100);
            at("pointermove", 100 + dw, 100 + dh);
            at("pointerup", 100 + dw, 100 + dh);
          },
          [w, h],
        );
      await dragBy(size[0] * 0.0199, size[1] * 0.5);
      await dragBy(size[0] * 0.5, size[1] * 0.0199);
      await picker.mouse.click(300, 300);
      await sleep(picker, 200);
      checkEqual(await picker.evaluate(() => window.__velquinStub.calls.filter((c) => c.kind === "emit" || c.kind === "window").length), 0, "small drags send nothing");
      check(await picker.isVisible(".region-hint"), "the picker waits again");

      await picker.mouse.move(960, 410);
      await picker.mouse.down();
      await picker.mouse.move(500, 300, { steps: 4 });
      await picker.mouse.move(320, 205, { steps: 4 });
      checkEqual(await picker.textContent(".region-dims"), "640 × 205", "size label in CSS pixels");
      checkEqual(await picker.locator(".region-dim").count(), 4, "dim panes around the box");
      await picker.screenshot({ path: screensPath("region-drag.png") });
      await picker.mouse.up();
      await main.waitForSelector("text=Region: 50% × 25% of the display");
      const emitted = await picker.evaluate(() => window.__velquinStub.calls.filter((c) => c.kind === "emit" || c.kind === "window").map((c) => [c.event ?? c.op, c.payload ?? null]));
      checkEqual(emitted, [["region://selected", { x: 0.25, y: 0.25, w: 0.5, h: 0.25 }], ["close", null]], "sent then closed");

      const again = await open("?win=region");
      await again.waitForSelector(".region-hint");
      await again.keyboard.press("Escape");
      await again.waitForFunction(() => window.__velquinStub.calls.some((c) => c.kind === "window" && c.op === "close"));
      checkEqual(await again.evaluate(() => window.__velquinStub.calls.filter((c) => c.kind === "emit").map((c) => c.event)), ["region://cancelled"], "Esc");
      await sleep(main, 200);
      check(await main.isVisible("text=Region: 50% × 25% of the display"), "a cancel keeps the region");
    },
  ],
  [
    "recorder: the Linux banners and the camera texts",
    async ({ open }) => {
      const page = await openRecorder(open, {
        answers: { check_permissions: { screenRecording: false, microphone: true }, ffmpeg_status: { available: false, path: null, version: null } },
        waitSelected: false,
      });
      await page.waitForSelector(".banner.warn");
      const banners = await page.locator(".banner.warn").allTextContents();
      checkEqual(
        banners,
        [
          "No screen-sharing service found. Recording needs xdg-desktop-portal with a ScreenCast backend (preinstalled on GNOME and KDE) and PipeWire.",
          "ffmpeg was not found — recording needs it. Install with brew install ffmpeg (macOS), sudo apt install ffmpeg (Ubuntu/Debian) or from https://ffmpeg.org (Windows), then restart the app.",
        ],
        "Linux banners",
      );
      checkEqual(await page.locator(".banner.warn button").count(), 0, "no Grant access button on Linux");
      checkEqual(await page.textContent(".sys-audio-unavailable"), "Unavailable — no PipeWire" + "How to enable", "system audio row");
      check(await page.isDisabled("[data-testid=record-button]"), "record disabled");

      const refused = await openRecorder(open, {
        before: () => {
          navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException("denied", "NotAllowedError"));
        },
      });
      await refused.getByRole("switch", { name: "Camera" }).click();
      await refused.waitForSelector("text=Camera unavailable — check the system camera permission for this app.");
      await refused.waitForSelector(".mic-meter.muted .mic-meter-note");
      checkEqual(await refused.textContent(".mic-meter-note"), "Allow microphone access to preview the level.", "meter note");

      const noRecorder = await openRecorder(open, { settings: { ...SETTINGS, countdownSecs: 0 }, before: () => void delete window.MediaRecorder });
      await noRecorder.getByRole("switch", { name: "Camera" }).click();
      await noRecorder.waitForSelector("video.camera-preview");
      await noRecorder.click("[data-testid=record-button]");
      await noRecorder.waitForSelector("[data-testid=recording-live]");
      checkEqual((await invokes(noRecorder, "start_recording")).length, 1, "the screen recording still starts");
      await noRecorder.getByRole("button", { name: "Discard" }).click();
      checkEqual(await noRecorder.textContent(".banner.warn"), "This webview cannot record video (no MediaRecorder support).", "no recorder text");
    },
  ],
  [
    "recorder: the microphone meter holds the microphone only while idle",
    async ({ open }) => {
      const page = await openRecorder(open, {
        settings: { ...SETTINGS, countdownSecs: 0 },
        before: () => {
          window.__mics = [];
          const ask = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
          navigator.mediaDevices.getUserMedia = async (c) => {
            const s = await ask(c);
            if (c.audio) window.__mics.push(...s.getAudioTracks());
            return s;
          };
        },
      });
      await page.waitForFunction(() => window.__mics.some((t) => t.readyState === "live"));
      await page.screenshot({ path: screensPath("recorder-idle.png") });
      await page.click("[data-testid=record-button]");
      await page.waitForSelector("[data-testid=recording-live]");
      await page.waitForFunction(() => window.__mics.every((t) => t.readyState === "ended"));
      await page.getByRole("button", { name: "Discard" }).click();
      await page.waitForSelector(".mic-meter");
      await page.waitForFunction(() => window.__mics.some((t) => t.readyState === "live"));
    },
  ],
  [
    "recorder: the microphone meter draws its level with a transform, never a change of layout",
    async ({ open }) => {
      const page = await openRecorder(open);
      // Chromium's stand-in microphone beeps: wait for a level above silence.
      await page.waitForFunction(() => Number(document.querySelector(".mic-meter")?.dataset.level) > 0, null, { timeout: deadline(20000) });
      const seen = await page.evaluate(() => {
        const mask = document.querySelector(".mic-meter-mask");
        const track = document.querySelector(".mic-meter-track");
        const style = getComputedStyle(mask);
        return {
          level: Number(document.querySelector(".mic-meter").dataset.level),
          inline: { width: mask.style.width, transform: mask.style.transform },
          // The properties that take time to change (a zero duration changes at once).
          transitions: style.transitionProperty
            .split(",")
            .map((p, i, all) => [p.trim(), style.transitionDuration.split(",")[i % all.length]?.trim() ?? "0s"])
            .filter(([, d]) => parseFloat(d) > 0)
            .map(([p]) => p),
          width: mask.offsetWidth,
          trackWidth: track.offsetWidth,
        };
      });
      // What may change at a level: the mask's transform (and its opacity), nothing the layout depends on.
      const layoutFree = ["transform", "opacity"];
      check(seen.transitions.every((p) => layoutFree.includes(p)), `the mask's transitions: ${seen.transitions.join(", ")}`);
      checkEqual(seen.inline.width, "", "the mask's own width");
      checkEqual(seen.width, seen.trackWidth, "the mask's layout width (the whole track)");
      // The seen level and the transform were read at once: the mask covers what the level leaves unlit.
      checkEqual(seen.inline.transform, `scaleX(${Math.round((1 - seen.level) * 100) / 100})`, "the mask's transform at the seen level");
    },
  ],
  [
    "recorder: opening a project, a recent card and the recovery copy go through the page's migration",
    async ({ open }) => {
      const old = { version: 1, name: "Old demo", recording: { ...META, cursorCaptured: undefined }, zoomSegments: [{ id: "z", startMs: 0, endMs: 1000, zoom: 2, cx: 0.5, cy: 0.5, transitionMs: 400 }] };
      for (const how of ["dialog", "recent", "restore"]) {
        const page = await openRecorder(open, {
          answers: {
            load_project: old,
            load_recovery: how === "restore" ? old : null,
            list_recent_projects: [{ path: "/p/demo.screenproj", name: "Old demo", savedAtMs: 0 }],
          },
        });
        await page.evaluate(() => (window.__velquinStub.openDialogResult = "/p/picked.screenproj"));
        if (how === "dialog") await page.click("button:has-text('Open project…')");
        if (how === "recent") await page.click(".recent-card");
        if (how === "restore") {
          await page.waitForSelector("text=An unsaved session from a previous run was recovered (“Old demo”).");
          await page.click(".banner button:has-text('Restore')");
        }
        await page.waitForFunction(() => window.__velquinTest.appStore.getState().screen === "editor");
        const s = await page.evaluate(() => {
          const st = window.__velquinTest.appStore.getState();
          return { path: st.projectPath, dirty: st.dirty, keys: Object.keys(st.project).length, version: st.project.version, mode: st.project.zoomSegments[0].mode, captured: st.project.recording.cursorCaptured };
        });
        const path = { dialog: "/p/picked.screenproj", recent: "/p/demo.screenproj", restore: null }[how];
        checkEqual(s, { path, dirty: path === null, keys: 21, version: 2, mode: "fixed", captured: true }, `project opened by ${how}`);
        if (how === "dialog") {
          const dialog = await page.evaluate(() => window.__velquinStub.calls.find((c) => c.kind === "openDialog").options);
          checkEqual(dialog.filters, [{ name: "Velquin project", extensions: ["screenproj"] }], "dialog filter");
        }
        if (how === "restore") await page.waitForFunction(() => window.__velquinStub.calls.some((c) => c.cmd === "clear_recovery"));
        await page.close();
      }
    },
  ],
  [
    "recorder: with a recovered session pending, opening another project asks first; a new recording keeps the session for later",
    async ({ open }) => {
      const recovered = { version: 2, name: "Unsaved work", recording: META };
      const other = { version: 2, name: "Other", recording: META };
      // How the editor is reached, the answer given, and what must follow.
      const table = [
        ["recent card", "Restore", { name: "Unsaved work", path: null, held: false, clears: 1, banner: false }],
        ["recent card", "Discard", { name: "Other", path: "/p/other.screenproj", held: false, clears: 1, banner: false }],
        ["recent card", "Keep for later", { name: "Other", path: "/p/other.screenproj", held: true, clears: 0, banner: true }],
        ["open dialog", "Keep for later", { name: "Other", path: "/p/picked.screenproj", held: true, clears: 0, banner: true }],
        ["recording", null, { name: "", path: null, held: true, clears: 0, banner: true }],
      ];
      for (const [how, answer, want] of table) {
        const what = `${how}, ${answer ?? "no question"}`;
        const page = await openRecorder(open, {
          answers: {
            load_project: other,
            load_recovery: recovered,
            list_recent_projects: [{ path: "/p/other.screenproj", name: "Other", savedAtMs: 0 }],
          },
        });
        await page.waitForSelector("text=An unsaved session from a previous run was recovered (“Unsaved work”).");
        await page.evaluate(() => (window.__velquinStub.openDialogResult = "/p/picked.screenproj"));
        if (how === "recent card") await page.click(".recent-card");
        if (how === "open dialog") await page.click("button:has-text('Open project…')");
        if (how === "recording") {
          await startNow(page);
          await deliver(page, "controls://stop");
        } else {
          const ask = page.getByTestId("recovery-ask");
          await ask.waitFor();
          if (how === "recent card" && answer === "Restore") await page.screenshot({ path: screensPath("recorder-recovery-ask.png") });
          checkEqual(await ask.locator("h2").textContent(), "Restore the unsaved session first?", `${what}: question`);
          checkEqual(await ask.locator("button").allTextContents(), ["Keep for later", "Discard", "Restore"], `${what}: answers`);
          checkEqual(await page.evaluate(() => window.__velquinTest.appStore.getState().screen), "recorder", `${what}: nothing opened while asking`);
          await ask.getByRole("button", { name: answer, exact: true }).click();
        }
        await page.waitForFunction(() => window.__velquinTest.appStore.getState().screen === "editor");
        const s = await page.evaluate(() => {
          const st = window.__velquinTest.appStore.getState();
          return { name: st.project.name, path: st.projectPath, held: st.recoveryHeld };
        });
        checkEqual(s, { name: want.name === "" ? s.name : want.name, path: want.path, held: want.held }, `${what}: the editor`);
        await sleep(page, 100);
        checkEqual((await invokes(page, "clear_recovery")).length, want.clears, `${what}: clear_recovery calls`);
        if (want.held) {
          // Leaving the editor keeps the copy: the banner is back.
          await page.evaluate(() => window.__velquinTest.appStore.getState().markSaved("/p/saved.screenproj"));
          await page.click("[data-testid=editor-home]");
          await page.waitForSelector("text=An unsaved session from a previous run was recovered (“Unsaved work”).");
          checkEqual((await invokes(page, "clear_recovery")).length, 0, `${what}: clear_recovery calls after Home`);
        }
        await page.close();
      }
    },
  ],
  [
    "recording: start_recording is sent only once the countdown's removal has been painted",
    async ({ open }) => {
      const page = await openRecorder(open, { settings: { ...SETTINGS, countdownSecs: 1 } });
      await page.evaluate(() => {
        // Frames drawn so far, and the count when the overlay left the page.
        window.__frames = 0;
        const tick = () => {
          window.__frames++;
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
        window.__removedAt = null;
        new MutationObserver(() => {
          if (window.__removedAt === null && window.__seenOverlay && !document.querySelector(".countdown-overlay")) window.__removedAt = window.__frames;
          if (document.querySelector(".countdown-overlay")) window.__seenOverlay = true;
        }).observe(document.body, { subtree: true, childList: true });
        const stub = window.__velquinStub;
        const started = stub.answers.start_recording;
        stub.setAnswer("start_recording", (args) => {
          window.__atStart = { overlay: !!document.querySelector(".countdown-overlay"), removedAt: window.__removedAt, frames: window.__frames };
          return started(args);
        });
      });
      await page.click("[data-testid=record-button]");
      await page.waitForSelector("[data-testid=recording-live]", { timeout: 6000 });
      const at = await page.evaluate(() => window.__atStart);
      checkEqual([at.overlay, at.removedAt !== null], [false, true], "the overlay was gone from the page when the start was sent");
      check(at.frames - at.removedAt >= 1, `a frame was drawn between the overlay's removal and the start: ${JSON.stringify(at)}`);
    },
  ],
  [
    "recording: a failed stop ends the camera clip instead of leaving it recording",
    async ({ open }) => {
      const page = await openRecorder(open, {
        settings: { ...SETTINGS, countdownSecs: 0 },
        before: () => {
          window.__recorders = [];
          const Base = window.MediaRecorder;
          window.MediaRecorder = class extends Base {
            constructor(...args) {
              super(...args);
              window.__recorders.push(this);
            }
          };
        },
      });
      await page.getByRole("switch", { name: "Camera" }).click();
      await page.waitForSelector("video.camera-preview");
      await startNow(page);
      await page.waitForFunction(() => window.__recorders.some((r) => r.state === "recording"));
      await page.evaluate(() => window.__velquinStub.setAnswer("stop_recording", { reject: "no recording in progress" }));
      await page.click("button:has-text('Stop recording')");
      await page.waitForSelector(".banner.error");
      await page.waitForFunction(() => window.__recorders.every((r) => r.state === "inactive"), null, { timeout: 3000 }).catch(() => undefined);
      checkEqual(await page.evaluate(() => window.__recorders.map((r) => r.state)), ["inactive"], "camera recorders after the failed stop");
      checkEqual((await flowCalls(page)).filter((c) => c.startsWith("append_camera_file")), [], "nothing of the clip uploaded");
    },
  ],
  [
    "recorder: choosing Social vertical again asks again for a camera refused the first time",
    async ({ open }) => {
      const page = await openRecorder(open, {
        before: () => {
          window.__cameraAsks = 0;
          const ask = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
          navigator.mediaDevices.getUserMedia = (c) => {
            if (!c.video) return ask(c);
            window.__cameraAsks++;
            return window.__cameraAsks === 1 ? Promise.reject(new DOMException("denied", "NotAllowedError")) : ask(c);
          };
        },
      });
      const preset = page.locator(".preset-card", { hasText: "Social vertical" });
      await preset.click();
      await page.waitForSelector("text=Camera unavailable — check the system camera permission for this app.");
      checkEqual(await page.getByRole("switch", { name: "Camera" }).getAttribute("aria-checked"), "true", "camera option after the refusal");
      await preset.click();
      await page.waitForSelector("video.camera-preview");
      checkEqual(await page.evaluate(() => window.__cameraAsks), 2, "camera requests");
      checkEqual(await page.locator("text=Camera unavailable").count(), 0, "the camera banner went away");
    },
  ],
  [
    "recorder: a microphone meter the webview cannot analyse says so without an unhandled rejection",
    async ({ open }) => {
      // [what breaks]
      const table = [
        ["the audio context", () => (window.AudioContext = class { constructor() { throw new DOMException("no audio output device", "NotSupportedError"); } })],
        ["the stream source", () => (AudioContext.prototype.createMediaStreamSource = () => { throw new DOMException("stream has no audio track", "InvalidStateError"); })],
      ];
      for (const [what, before] of table) {
        const page = await openRecorder(open, {
          before: [
            () => {
              window.__mics = [];
              const ask = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
              navigator.mediaDevices.getUserMedia = async (c) => {
                const s = await ask(c);
                if (c.audio) window.__mics.push(...s.getAudioTracks());
                return s;
              };
            },
            before,
          ],
        });
        await page.waitForSelector(".mic-meter.muted .mic-meter-note");
        checkEqual(await page.textContent(".mic-meter-note"), "Allow microphone access to preview the level.", `${what}: meter note`);
        await page.waitForFunction(() => window.__mics.length > 0 && window.__mics.every((t) => t.readyState === "ended"));
        await sleep(page, 200);
        check(page.problems.length === 0, `${what}: ${page.problems.join("; ")}`);
        await page.close();
      }
    },
  ],
];
