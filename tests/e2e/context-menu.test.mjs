// Right-click in the real program: WebKit's own menu (Back, Reload, the
// inspector) would throw away the editor's unsaved state, so outside text
// fields there is no menu at all, and text fields keep one for their copy
// and paste. Clicked with the X server's pointer (xdotool), as a user does.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { startDesktop, waitFor } from "./support/desktop.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Each case: a piece of page and whether right-clicking it opens a menu.
const cases = [
  { what: "a text input", html: '<input type="text" value="some words">', menu: true },
  { what: "a text area", html: "<textarea>some words</textarea>", menu: true },
  { what: "an editable element", html: '<div contenteditable="true">some words</div>', menu: true },
  { what: "plain text", html: "<div>some words</div>", menu: false },
  { what: "a button", html: "<button type=\"button\">Press</button>", menu: false },
];

describe("right-click", () => {
  let app;
  let driver;
  let main;

  before(async () => {
    app = await startDesktop({ name: "context-menu" });
    driver = app.driver;
    await driver.wait(until.elementLocated(By.css('[data-testid="recorder-screen"]')), 20000);
    main = await waitFor("the main window on the X server", () =>
      app.x("xdotool", "search", "--onlyvisible", "--name", "^Velquin$").split("\n")[0]);
    // The pieces to click, over everything else, each 200 × 40 at the top left.
    await driver.executeScript(
      `const box = document.createElement("div");
       box.id = "right-click-cases";
       box.style.cssText = "position:fixed;left:20px;top:20px;z-index:100000;display:flex;flex-direction:column;gap:10px;background:#222;padding:10px";
       for (const html of arguments[0]) {
         const cell = document.createElement("div");
         cell.innerHTML = html;
         const e = cell.firstElementChild;
         e.style.cssText = "display:block;box-sizing:border-box;width:200px;height:40px;margin:0;color:#fff;background:#333";
         box.appendChild(e);
       }
       document.body.appendChild(box);
       window.__rightClicks = 0;
       document.addEventListener("contextmenu", () => { window.__rightClicks += 1; }, true);`,
      cases.map((c) => c.html),
    );
  });

  after(async () => {
    if (app) await app.stop();
  });

  // The windows shown on the X server: a menu is a window of its own.
  const shown = () => {
    try {
      return app.x("xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", "").split("\n").filter(Boolean);
    } catch {
      return []; // xdotool fails when nothing matches
    }
  };

  for (const [i, c] of cases.entries()) {
    test(`${c.what}: ${c.menu ? "a menu for its editing" : "no menu"}`, async () => {
      const before = shown();
      const origin = /Position: (-?\d+),(-?\d+)/.exec(app.x("xdotool", "getwindowgeometry", main));
      const rect = await driver.executeScript(
        "const r = document.getElementById('right-click-cases').children[arguments[0]].getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];",
        i,
      );
      const clicks = await driver.executeScript("return window.__rightClicks");
      const x = Math.round(Number(origin[1]) + rect[0]);
      const y = Math.round(Number(origin[2]) + rect[1]);
      app.x("xdotool", "mousemove", "--sync", String(x), String(y), "click", "3");
      // The page has seen the click once its contextmenu event ran; WebKit
      // asks for the menu right after.
      await waitFor("the page to see the right-click", async () => (await driver.executeScript("return window.__rightClicks")) > clicks);
      if (c.menu) {
        const menu = await waitFor("a menu", () => shown().find((w) => !before.includes(w)));
        await app.screenshot(`menu-${i}`);
        app.displayShot(`menu-${i}-display`);
        app.x("xdotool", "key", "Escape");
        await waitFor("the menu to close", () => !shown().includes(menu));
      } else {
        await sleep(1000);
        assert.deepEqual(shown().filter((w) => !before.includes(w)), [], "a window opened");
      }
    });
  }
});
