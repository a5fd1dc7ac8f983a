// Browser cases of the settings screen and the first-run card.
import { check, checkEqual, resultsPath } from "./harness.mjs";

const SETTINGS = {
  defaultFps: 30,
  defaultQuality: "medium",
  countdownSecs: 3,
  hotkeysEnabled: true,
  captureCursor: false,
  onboardingDone: true,
  diagnostics: false,
};
const KEYS = ["defaultFps", "defaultQuality", "countdownSecs", "hotkeysEnabled", "captureCursor", "onboardingDone", "diagnostics"];
const MB = 1024 * 1024;
const ASSETS = [
  { dir: "/rec/a", videoPath: "/rec/a/recording.mp4", sizeBytes: MB, modifiedMs: Date.UTC(2026, 11, 1, 9, 30), durationMs: 65_000 },
  { dir: "/rec/b", videoPath: "/rec/b/recording.mp4", sizeBytes: 512 * 1024, modifiedMs: Date.UTC(2026, 11, 2, 18, 5), durationMs: null },
];

const invokes = (page, cmd) =>
  page.evaluate((c) => window.__velquinStub.calls.filter((x) => x.kind === "invoke" && x.cmd === c).map((x) => x.args), cmd);

async function openSettings(open, answers = {}, extra = {}) {
  const page = await open("", { answers: { get_settings: SETTINGS, ...answers }, ...extra });
  await page.waitForFunction(() => window.__velquinTest.appStore.getState().settings !== null);
  await page.evaluate(() => window.__velquinTest.appStore.getState().openSettings());
  await page.waitForSelector(".settings-card");
  return page;
}

const toggle = (page, text) => page.locator("label.toggle-row", { hasText: text }).locator("input");

export const settingsCases = [
  [
    "settings: every change saves all seven keys; the cursor switch is stored inverted",
    async ({ open }) => {
      const page = await openSettings(open, { list_recording_assets: ASSETS, diagnostics_log_path: "/home/u/.local/share/velquin/diagnostics.log" });
      await page.screenshot({ path: resultsPath("settings-1280x820.png") });
      const cursor = toggle(page, "Hide the system cursor");
      checkEqual(await cursor.isChecked(), true, "cursor switch with captureCursor false");
      await cursor.click();
      await page.selectOption("label.field:has-text('Countdown') select", "0");
      await page.selectOption("label.field:has-text('Quality') select", "high");
      await page.selectOption("label.field:has-text('Frame rate') select", "60");
      await toggle(page, "Enable global hotkeys").click();
      const saves = (await invokes(page, "save_settings")).map((a) => a.newSettings);
      checkEqual(saves.length, 5, "one save per change");
      for (const s of saves) checkEqual(Object.keys(s).sort(), [...KEYS].sort(), "keys of a save");
      checkEqual(saves[0].captureCursor, true, "turning the hide switch off captures the cursor");
      checkEqual(saves[1].countdownSecs, 0, "Off saves 0");
      checkEqual(saves[2].defaultQuality, "high", "quality text");
      checkEqual(saves[3].defaultFps, 60, "frame rate as a number");
      checkEqual(saves[4], { ...SETTINGS, captureCursor: true, countdownSecs: 0, defaultQuality: "high", defaultFps: 60, hotkeysEnabled: false }, "last save keeps every earlier change");
    },
  ],
  [
    "settings: recordings total, sizes, durations; a declined delete calls nothing; a refused one keeps the row",
    async ({ open }) => {
      const page = await openSettings(open, { list_recording_assets: ASSETS }, { confirmResult: false });
      checkEqual(await page.textContent("h2.panel-title:has-text('Recordings on disk')"), "Recordings on disk — 1.5 MB", "title with total");
      const hints = await page.locator(".asset-row .asset-info .hint").allTextContents();
      checkEqual(hints, ["1.0 MB · 1:05", "512 KB"], "size and duration hints");
      await page.locator(".asset-row").first().getByRole("button", { name: "Delete recording" }).click();
      await page.waitForFunction(() => window.__velquinStub.calls.some((c) => c.kind === "confirm"));
      const confirms = await page.evaluate(() => window.__velquinStub.calls.filter((c) => c.kind === "confirm").map((c) => c.message));
      checkEqual(confirms, ["Delete this recording from disk? Projects that use it will stop working."], "confirmation text");
      checkEqual(await invokes(page, "delete_recording_asset"), [], "declined delete sends nothing");
      checkEqual(await page.locator(".asset-row").count(), 2, "rows after a declined delete");

      await page.evaluate(() => {
        window.__velquinStub.confirmResult = true;
        window.__velquinStub.setAnswer("delete_recording_asset", { reject: "the folder is outside the recordings folder" });
      });
      await page.locator(".asset-row").first().getByRole("button", { name: "Delete recording" }).click();
      await page.waitForSelector(".banner.error");
      checkEqual(await page.textContent(".banner.error"), "the folder is outside the recordings folder", "error banner");
      checkEqual(await page.locator(".asset-row").count(), 2, "a refused delete keeps the row");

      await page.evaluate(() => window.__velquinStub.setAnswer("delete_recording_asset", null));
      await page.locator(".asset-row").nth(1).getByRole("button", { name: "Delete recording" }).click();
      await page.waitForFunction(() => document.querySelectorAll(".asset-row").length === 1);
      checkEqual(await page.textContent("h2.panel-title:has-text('Recordings on disk')"), "Recordings on disk — 1.0 MB", "total follows the delete");
      checkEqual((await invokes(page, "delete_recording_asset")).map((a) => a.dir), ["/rec/a", "/rec/b"], "deleted folders");
    },
  ],
  [
    "settings: the log path row follows the diagnostics switch; an empty list shows the hint",
    async ({ open }) => {
      const page = await openSettings(open, { diagnostics_log_path: "/tmp/x/diagnostics.log" });
      checkEqual(await page.textContent("h2.panel-title:has-text('Recordings on disk')"), "Recordings on disk", "bare title");
      check(await page.isVisible("text=No recordings stored yet."), "empty hint");
      check(!(await page.isVisible("[data-testid=log-path-row]")), "no log row while diagnostics is off");
      await toggle(page, "Write app logs").click();
      await page.waitForSelector("[data-testid=log-path-row]");
      await page.getByRole("button", { name: "Show file" }).click();
      checkEqual(await invokes(page, "reveal_in_folder"), [{ path: "/tmp/x/diagnostics.log" }], "reveal the log");
      await toggle(page, "Write app logs").click();
      check(!(await page.isVisible("[data-testid=log-path-row]")), "row hidden at once when switched off");
      await page.getByRole("button", { name: "Done" }).click();
      await page.waitForSelector("[data-testid=recorder-screen]");
    },
  ],
  [
    "onboarding: Linux texts, ffmpeg without version, and Let's go saves onboardingDone for good",
    async ({ open }) => {
      const config = {
        persistSettings: true,
        answers: { ffmpeg_status: { available: true, path: "/usr/bin/ffmpeg", version: null } },
      };
      // What the main window's first render holds: the start loads the
      // settings first, so it is the onboarding, not a recorder that a
      // second render covers a moment later.
      const firstRender = () => {
        new MutationObserver((_, observer) => {
          const recorder = document.querySelector("[data-testid=recorder-screen]");
          if (!recorder) return;
          window.__firstRender = { onboarding: document.querySelector(".onboarding-overlay") !== null, recorder: recorder.className };
          observer.disconnect();
        }).observe(document, { subtree: true, childList: true });
      };
      const page = await open("", config, { before: firstRender });
      await page.waitForSelector(".onboarding-overlay");
      checkEqual(await page.evaluate(() => window.__firstRender?.onboarding), true, "the onboarding is in the first render");
      await page.screenshot({ path: resultsPath("onboarding-1280x820.png") });
      const steps = await page.locator(".onboarding-step").allTextContents();
      check(steps[0].includes("Your desktop's screen-sharing service is ready"), `step 1: ${steps[0]}`);
      check(steps[1].includes("Found ffmpeg."), `step 2: ${steps[1]}`);
      check(steps[2].startsWith("3Record, edit, export."), `step 3 keeps its number: ${steps[2]}`);
      check(steps[2].includes("Ctrl+Shift+R starts and stops recording from any app."), `step 3 key: ${steps[2]}`);
      checkEqual(await page.locator(".step-badge.ok").count(), 2, "two ready badges");
      check(!(await page.isVisible("text=Grant")), "no Grant button on Linux");
      await page.getByRole("button", { name: "Let's go" }).click();
      await page.waitForSelector(".onboarding-overlay", { state: "detached" });
      const saves = (await invokes(page, "save_settings")).map((a) => a.newSettings);
      checkEqual(saves.length, 1, "one save");
      checkEqual(saves[0].onboardingDone, true, "onboardingDone saved");
      await page.reload();
      await page.waitForSelector("html[data-booted]");
      await page.waitForFunction(() => window.__velquinTest.appStore.getState().settings !== null);
      checkEqual(await page.locator(".onboarding-overlay").count(), 0, "overlay does not return after a reload");
    },
  ],
  [
    "onboarding: missing ffmpeg and no screen access show the Linux texts without check marks",
    async ({ open }) => {
      const page = await open("", {
        answers: {
          check_permissions: { screenRecording: false, microphone: true },
          ffmpeg_status: { available: false, path: null, version: null },
        },
      });
      await page.waitForSelector(".onboarding-step:has-text('Install ffmpeg')");
      const steps = await page.locator(".onboarding-step").allTextContents();
      check(steps[0].includes("No screen-sharing service found — recording needs xdg-desktop-portal (preinstalled on GNOME and KDE) and PipeWire."), `step 1: ${steps[0]}`);
      check(steps[1].includes("Install ffmpeg (sudo apt install ffmpeg) — recording and export run through it."), `step 2: ${steps[1]}`);
      checkEqual(await page.locator(".step-badge.ok").count(), 0, "no ready badge");
    },
  ],
  [
    "onboarding: the ffmpeg step says it is checking until ffmpeg_status answers",
    async ({ open }) => {
      // [what ffmpeg_status answers, once released; what step 2 says then; whether its badge is ready]
      const cases = [
        [{ available: true, path: "/usr/bin/ffmpeg", version: "ffmpeg version 5.1.6" }, "Found ffmpeg version 5.1.6.", true],
        [{ available: false, path: null, version: null }, "Install ffmpeg (sudo apt install ffmpeg)", false],
        [{ reject: "ffmpeg could not be asked" }, "Install ffmpeg (sudo apt install ffmpeg)", false],
      ];
      for (const [answer, after, ready] of cases) {
        // Every answer waits until the case releases them, as a slow ffmpeg would
        // (the recorder beneath the card asks too).
        const hold = () => {
          window.__heldFfmpeg = [];
          window.__velquinStubConfig.answers = {
            ...window.__velquinStubConfig.answers,
            ffmpeg_status: () => new Promise((ok) => window.__heldFfmpeg.push(ok)),
          };
        };
        const page = await open("", {}, { before: hold });
        await page.waitForFunction(() => window.__heldFfmpeg.length > 0);
        await page.waitForSelector(".onboarding-step");
        const asking = (await page.locator(".onboarding-step").nth(1).textContent()) ?? "";
        checkEqual(asking, "2ffmpeg. Checking for ffmpeg…", `while asking (${after})`);
        checkEqual(await page.locator(".onboarding-step").nth(1).locator(".step-badge.ok").count(), 0, "not ready while asking");
        await page.evaluate((a) => {
          for (const ok of window.__heldFfmpeg) ok(a && a.reject ? Promise.reject(new Error(a.reject)) : a);
        }, answer);
        await page.waitForSelector(`.onboarding-step:has-text(${JSON.stringify(after)})`);
        checkEqual(await page.locator(".onboarding-step").nth(1).locator(".step-badge.ok").count(), ready ? 1 : 0, `badge after (${after})`);
        checkEqual(await page.locator(".onboarding-step:has-text('Checking for ffmpeg')").count(), 0, "no checking text after the answer");
        await page.close();
      }
    },
  ],
];
