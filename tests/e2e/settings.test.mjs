// The first-run card and the settings screen in the real program: what the
// switches change outside the page (the log file, the key grab) and the
// deletion of a stored recording.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { startDesktop, waitFor } from "./support/desktop.mjs";

describe("settings and onboarding", () => {
  let app;
  let driver;
  let recordings;

  const find = (css) => driver.wait(until.elementLocated(By.css(css)), 20000);
  const button = (name) =>
    driver.wait(until.elementLocated(By.xpath(`//button[@aria-label="${name}" or @title="${name}" or normalize-space()="${name}"]`)), 20000);
  const toggle = (text) =>
    driver.findElement(By.xpath(`//label[contains(@class,"toggle-row")][contains(., "${text}")]//input`));
  // The main window changes size between the compact bar and the full
  // screen, and cards rise in: a click that lands mid-way is tried again.
  const click = async (element) => {
    await waitFor("a clickable element", async () => {
      try {
        await element.click();
        return true;
      } catch (err) {
        if (err.name === "ElementClickInterceptedError" || err.name === "ElementNotInteractableError") return false;
        throw err;
      }
    });
  };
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
    await find(".onboarding-overlay");
    await driver.wait(async () => (await driver.findElements(By.css(".step-badge.ok"))).length === 2, 20000);
    // textContent, not WebDriver's visible text: the card scales in.
    const steps = await driver.executeScript(
      "return [...document.querySelectorAll('.onboarding-step')].map((e) => e.textContent)");
    assert.match(steps[0], /Your desktop's screen-sharing service is ready/);
    assert.match(steps[1], /^2?ffmpeg\. Found .+\.$/);
    await app.screenshot("onboarding");
    await click(await driver.findElement(By.xpath('//button[normalize-space()="Let\'s go"]')));
    await driver.wait(async () => (await driver.findElements(By.css(".onboarding-overlay"))).length === 0, 20000);
    await waitFor("onboardingDone on disk", async () => (await settingsNow()).onboardingDone === true);
  });

  test("switching diagnostics on writes diagnostics.log with its marker line", async () => {
    await click(await button("Settings"));
    await find(".settings-card");
    await waitFor("the full-size window", async () => (await driver.manage().window().getRect()).height === 820);
    await click(await toggle("Write app logs"));
    const row = await find("[data-testid=log-path-row] .hint");
    const logPath = await row.getText();
    assert.equal(path.basename(logPath), "diagnostics.log");
    await waitFor("the log file", () => fs.existsSync(logPath) && fs.readFileSync(logPath, "utf8").includes("--- diagnostics enabled ---"));
    assert.equal((await settingsNow()).diagnostics, true);
    await app.screenshot("settings");
  });

  test("switching hot keys off lets Ctrl+Shift+R through to the page", async () => {
    await app.recordEvents();
    await driver.executeScript(`
      window.__keys = [];
      document.addEventListener("keydown", (e) => {
        if (e.key.length === 1) window.__keys.push((e.ctrlKey ? "C" : "") + (e.shiftKey ? "S" : "") + e.key.toLowerCase());
      }, true);`);
    const wid = app.x("xdotool", "search", "--onlyvisible", "--name", "^Velquin$").split("\n")[0];
    app.x("xdotool", "windowfocus", "--sync", wid);
    app.x("xdotool", "key", "ctrl+shift+r");
    await waitFor("hotkey://record", async () => (await app.seen()).some((e) => e.name === "hotkey://record"));
    assert.deepEqual(await driver.executeScript("return window.__keys"), []);

    await click(await toggle("Enable global hotkeys"));
    await waitFor("hot keys off on disk", async () => (await settingsNow()).hotkeysEnabled === false);
    app.x("xdotool", "key", "ctrl+shift+r");
    await waitFor("the key in the page", async () => (await driver.executeScript("return window.__keys")).includes("CSr"));
    assert.equal((await app.seen()).filter((e) => e.name.startsWith("hotkey://")).length, 1);
  });

  test("deleting a recording behind the confirmation removes its folder", async () => {
    const rows = await driver.findElements(By.css(".asset-row"));
    assert.equal(rows.length, 2);
    const title = await driver.executeScript(
      "return [...document.querySelectorAll('h2.panel-title')].map((e) => e.textContent).find((t) => t.startsWith('Recordings on disk'))");
    assert.match(title, /^Recordings on disk — \d+ KB$/);
    await click(await rows[0].findElement(By.css('button[aria-label="Delete recording"]')));
    const alert = await driver.wait(until.alertIsPresent(), 20000);
    assert.equal(await alert.getText(), "Delete this recording from disk? Projects that use it will stop working.");
    await alert.accept();
    await driver.wait(async () => (await driver.findElements(By.css(".asset-row"))).length === 1, 20000);
    const left = fs.readdirSync(recordings);
    assert.equal(left.length, 1);
  });
});
