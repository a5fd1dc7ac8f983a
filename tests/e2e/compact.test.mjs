// The compact recorder bar as a new user meets it: after the first-run
// card's "Let's go" the main window takes the bar's size (720 wide, as tall
// as the bar with its hint) and holds it (its size hints say so), the bar
// shows on one row, and expanding gives the full, resizable window back.
// Once on the bare X server and once under a window manager.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { startDesktop, waitFor } from "./support/desktop.mjs";

for (const windowManager of [false, true]) {
  const tag = windowManager ? "wm" : "bare";
  describe(`compact recorder bar (${windowManager ? "under a window manager" : "bare X server"})`, () => {
    let app;
    let driver;
    let wid;

    before(async () => {
      app = await startDesktop({ name: `compact-${tag}`, windowManager });
      driver = app.driver;
      await driver.wait(until.elementLocated(By.css('[data-testid="recorder-screen"]')), 20000);
      wid = await waitFor("the main window on the X server", () =>
        app.x("xdotool", "search", "--onlyvisible", "--name", "^Velquin$").split("\n")[0]);
    });

    after(async () => {
      if (app) await app.stop();
    });

    // The main window as the X server has it, and the limits it asks of a window manager.
    const geometry = () => {
      const m = /Geometry: (\d+)x(\d+)/.exec(app.x("xdotool", "getwindowgeometry", wid));
      return { width: Number(m[1]), height: Number(m[2]) };
    };
    const hints = () => {
      const out = app.x("xprop", "-id", wid, "WM_NORMAL_HINTS");
      const pair = (re) => {
        const m = re.exec(out);
        return m ? [Number(m[1]), Number(m[2])] : null;
      };
      return { min: pair(/minimum size: (\d+) by (\d+)/), max: pair(/maximum size: (\d+) by (\d+)/) };
    };
    const viewport = () => driver.executeScript("return [window.innerWidth, window.innerHeight]");
    const barShellHeight = () =>
      driver.executeScript(
        'const s = document.querySelector(".recorder.is-collapsed .recorder-bar-shell"); return s ? s.offsetHeight : 0',
      );

    // Waits until the window is 720 wide and as tall as the bar shell, the
    // two agreeing at one moment (the bar settles as the window shrinks),
    // and holds that size: the hints come with the change's last step, after
    // the window already took its size.
    const waitForCompact = () =>
      waitFor("the main window at the compact bar's size, held", async () => {
        const h = await barShellHeight();
        if (h <= 0) return null;
        const g = geometry();
        const want = { width: 720, height: Math.max(60, h) };
        if (g.width !== want.width || g.height !== want.height) {
          throw new Error(`window ${g.width}×${g.height}, bar wants ${want.width}×${want.height}`);
        }
        const held = hints();
        if (JSON.stringify(held) !== JSON.stringify({ min: [want.width, want.height], max: [want.width, want.height] })) {
          throw new Error(`window ${g.width}×${g.height} with hints ${JSON.stringify(held)}`);
        }
        return want;
      });

    test("after \"Let's go\" the window takes the compact bar's size and holds it", async () => {
      await (await driver.wait(until.elementLocated(By.xpath('//button[normalize-space()="Let\'s go"]')), 20000)).click();
      const want = await waitForCompact();
      assert.ok(want.height < 200, `a compact bar ${want.height} px tall`);
      assert.deepEqual(await viewport(), [want.width, want.height]);
    });

    test("the compact bar shows on one row, whole, inside the window", async () => {
      const parts = await driver.executeScript(`
        const bar = document.querySelector(".recorder-bar");
        return [...bar.children].map((e) => {
          const r = e.getBoundingClientRect();
          return { what: e.getAttribute("aria-label") || e.className, top: r.top, bottom: r.bottom, left: r.left, right: r.right };
        }).filter((p) => p.bottom > p.top);`);
      const [width, height] = await viewport();
      const lowestTop = Math.max(...parts.map((p) => p.top));
      const highestBottom = Math.min(...parts.map((p) => p.bottom));
      assert.ok(lowestTop < highestBottom, `the bar wraps: ${JSON.stringify(parts)}`);
      for (const p of parts) {
        assert.ok(p.left >= 0 && p.right <= width && p.bottom <= height, `${p.what} outside the window: ${JSON.stringify(p)}`);
      }
      assert.ok(parts.some((p) => p.what === "Settings"), "the Settings button is in the bar");
      await app.screenshot("bar");
      app.displayShot("bar-display");
    });

    test("expanding gives back the full, resizable window; collapsing makes it the bar again", async () => {
      await driver.findElement(By.css('[data-testid="recorder-expand"]')).click();
      await driver.wait(until.elementLocated(By.css('[data-testid="recorder-screen"].is-expanded')), 20000);
      // The expanded minimum is the change's last step, after the size.
      await waitFor("the expanded window with its minimum", () => {
        const g = geometry();
        const held = hints();
        if (g.width !== 1280 || g.height !== 820 || JSON.stringify(held) !== JSON.stringify({ min: [980, 640], max: null })) {
          throw new Error(`window ${g.width}×${g.height} with hints ${JSON.stringify(held)}`);
        }
        return true;
      });
      await driver.findElement(By.css('button[aria-label="Collapse to compact bar"]')).click();
      await waitForCompact();
    });
  });
}
