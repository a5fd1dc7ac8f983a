// The recorder screen of the real program lists what list_capture_targets
// finds on the private X server, and a window opened later shows up once the
// screen refreshes (leaving for the settings screen and coming back).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { startDesktop, waitFor } from "./support/desktop.mjs";

describe("recorder screen", () => {
  let app;
  let driver;
  let probe;

  before(async () => {
    app = await startDesktop({ name: "recorder" });
    driver = app.driver;
    await driver.wait(until.elementLocated(By.css('[data-testid="recorder-screen"]')), 20000);
    // A fresh profile starts with the first-run card over the screen.
    await (await driver.wait(until.elementLocated(By.xpath('//button[normalize-space()="Let\'s go"]')), 20000)).click();
    await waitFor("onboarding saved", async () => (await app.bridge({ cmd: "get_settings", args: {} })).ok.onboardingDone === true);
    // Open the expanded layout, as a user who chose it earlier.
    await driver.executeScript('localStorage.setItem("velquin.recorder.expanded", "1"); location.reload();');
    // While the page reloads WebDriver may find no frame at all; keep asking.
    await waitFor("the expanded recorder", async () =>
      (await driver.findElements(By.css('[data-testid="recorder-screen"].is-expanded'))).length > 0);
  });

  after(async () => {
    if (probe && probe.exitCode === null) probe.kill("SIGTERM");
    if (app) await app.stop();
  });

  // textContent, not WebDriver's visible text: the screen fades in.
  const texts = (css) => driver.executeScript("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)", css);

  test("the Xvfb display is listed as a screen tile and selected", async () => {
    const listed = (await app.bridge({ cmd: "list_capture_targets", args: {} })).ok;
    const displays = listed.filter((t) => t.kind === "display");
    assert.ok(displays.length >= 1, `displays: ${JSON.stringify(listed)}`);
    const names = await waitFor("the screen tiles", async () => {
      const n = await texts(".source-tile .name");
      return n.length === displays.length ? n : null;
    });
    assert.deepEqual(names, displays.map((d) => (d.title === "" ? `Display ${d.id}` : d.title)));
    assert.equal((await driver.findElements(By.css(".source-tile.selected"))).length, 1);
    await app.screenshot("expanded");
  });

  test("a window opened by the test appears in the window list after a refresh", async () => {
    const name = `velquin-probe-${process.pid}`;
    // Windows smaller than 120 × 80 are not offered; the listing names a
    // window by its application class and its title.
    const title = `Xmessage — ${name}`;
    assert.ok(!(await texts(".window-name")).includes(title));
    probe = spawn("xmessage", ["-title", name, "-geometry", "400x200", "a window to record"], { env: app.env, stdio: "ignore" });
    await waitFor("the probe window on the X server", async () =>
      (await app.bridge({ cmd: "list_capture_targets", args: {} })).ok.some((t) => t.kind === "window" && t.title === title));
    // Shown only after a refresh.
    assert.ok(!(await texts(".window-name")).includes(title));

    // The recorder refreshes whenever it is shown again.
    await driver.findElement(By.css('button[aria-label="Settings"]')).click();
    await driver.wait(until.elementLocated(By.css('[data-testid="settings-screen"]')), 20000);
    await driver.findElement(By.xpath("//button[normalize-space()='Done']")).click();
    const names = await waitFor("the probe window in the list", async () => {
      const n = await texts(".window-name");
      return n.includes(title) ? n : null;
    });
    assert.ok(names.includes(title));
    await driver.findElement(By.xpath(`//button[contains(@class,'window-item')][.//span[text()='${title}']]`)).click();
    await waitFor("the probe window selected", async () =>
      (await texts(".window-item.selected .window-name")).includes(title));
    await app.screenshot("window-selected");
  });
});
