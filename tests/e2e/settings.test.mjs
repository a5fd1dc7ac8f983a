// The first-run card and the settings screen in the real program: what the
// switches change outside the page (the log file, the key grab) and the
// deletion of a stored recording. The page is read and clicked through
// scripts: the cards animate and the window changes size between the compact
// bar and the full screen, which WebDriver's element handles do not survive
// on a loaded machine.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { until } from "selenium-webdriver";
import { startDesktop, waitFor } from "./support/desktop.mjs";

// Helpers that run inside the page.
const PAGE_HELPERS = `
  window.__t = {
    texts: (css) => [...document.querySelectorAll(css)].map((e) => e.textContent),
    button: (name) => [...document.querySelectorAll("button")].find((b) =>
      b.getAttribute("aria-label") === name || b.title === name || b.textContent.trim() === name) || null,
    toggle: (text) => [...document.querySelectorAll("label.toggle-row")].find((l) => l.textContent.includes(text))?.querySelector("input") || null,
  };`;

describe("settings and onboarding", () => {
  let app;
  let driver;
  let recordings;

  const js = async (code, ...args) => {
    await driver.executeScript(`if (!window.__t) { ${PAGE_HELPERS} }`);
    return driver.executeScript(code, ...args);
  };
  const texts = (css) => js("return window.__t.texts(arguments[0])", css);
  /** Clicks once the element exists; the click runs after the script returns, so a dialog it opens cannot block it. */
  const click = (finder, what) =>
    waitFor(what, () => js(`const e = ${finder}; if (!e) return false; setTimeout(() => e.click(), 0); return true;`));
  const clickButton = (name) => click(`window.__t.button(${JSON.stringify(name)})`, `the button ${name}`);
  const clickToggle = (text) => click(`window.__t.toggle(${JSON.stringify(text)})`, `the switch ${text}`);
  const settingsNow = async () => (await app.bridge({ cmd: "get_settings", args: {} })).ok;

  before(async () => {
    app = await startDesktop({ name: "settings" });
    driver = app.driver;
    recordings = path.join(app.env.XDG_DATA_HOME, "com.ostrel.velquin/recordings");
    for (const name of ["rec-old", "rec-new"]) {
      const dir = path.join(recordings, name);
      fs.mkdirSync(dir, { recursive: true });
      execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=1",
        "-pix_fmt", "yuv420p", "-y", path.join(dir, "recording.mp4")]);
    }
  });

  after(async () => {
    if (app) await app.stop();
  });

  test("the first-run card shows the checks and Let's go saves onboardingDone", async () => {
    await waitFor("both checks ready", async () => (await texts(".step-badge.ok")).length === 2);
    const steps = await texts(".onboarding-step");
    assert.match(steps[0], /Your desktop's screen-sharing service is ready/);
    assert.match(steps[1], /^ffmpeg\. Found .+\.$/);
    await app.screenshot("onboarding");
    await clickButton("Let's go");
    await waitFor("the card gone", async () => (await texts(".onboarding-overlay")).length === 0);
    await waitFor("onboardingDone on disk", async () => (await settingsNow()).onboardingDone === true);
  });

  test("switching diagnostics on writes diagnostics.log with its marker line", async () => {
    await clickButton("Settings");
    await waitFor("the settings card", async () => (await texts(".settings-card")).length === 1);
    await clickToggle("Write app logs");
    const logPath = await waitFor("the log path row", async () => (await texts("[data-testid=log-path-row] .hint"))[0]);
    assert.equal(path.basename(logPath), "diagnostics.log");
    await waitFor("the log file", () => fs.existsSync(logPath) && fs.readFileSync(logPath, "utf8").includes("--- diagnostics enabled ---"));
    assert.equal((await settingsNow()).diagnostics, true);
    await app.screenshot("settings");
  });

  test("switching hot keys off lets Ctrl+Shift+R through to the page", async () => {
    await app.recordEvents();
    await js(`
      window.__keys = [];
      document.addEventListener("keydown", (e) => {
        if (e.key.length === 1) window.__keys.push((e.ctrlKey ? "C" : "") + (e.shiftKey ? "S" : "") + e.key.toLowerCase());
      }, true);`);
    const wid = app.x("xdotool", "search", "--onlyvisible", "--name", "^Velquin$").split("\n")[0];
    app.x("xdotool", "windowfocus", "--sync", wid);
    app.x("xdotool", "key", "ctrl+shift+r");
    await waitFor("hotkey://record", async () => (await app.seen()).some((e) => e.name === "hotkey://record"));
    assert.deepEqual(await js("return window.__keys"), []);

    await clickToggle("Enable global hotkeys");
    await waitFor("hot keys off on disk", async () => (await settingsNow()).hotkeysEnabled === false);
    app.x("xdotool", "key", "ctrl+shift+r");
    await waitFor("the key in the page", async () => (await js("return window.__keys")).includes("CSr"));
    assert.equal((await app.seen()).filter((e) => e.name.startsWith("hotkey://")).length, 1);
  });

  test("deleting a recording behind the confirmation removes its folder", async () => {
    assert.equal((await texts(".asset-row")).length, 2);
    const title = (await texts("h2.panel-title")).find((t) => t.startsWith("Recordings on disk"));
    assert.match(title, /^Recordings on disk — \d+ KB$/);
    // One click, late enough that the script has answered before the
    // confirmation opens (a script call with a dialog open is refused).
    await js(`setTimeout(() => document.querySelector('.asset-row button[aria-label="Delete recording"]').click(), 200);`);
    const alert = await driver.wait(until.alertIsPresent(), 20000);
    assert.equal(await alert.getText(), "Delete this recording from disk? Projects that use it will stop working.");
    await alert.accept();
    await waitFor("one row left", async () => (await texts(".asset-row")).length === 1);
    assert.equal(fs.readdirSync(recordings).length, 1);
  });
});
