// The desktop program end to end: the real build/velquin under a private X
// server, driven through WebKitWebDriver (see support/desktop.mjs).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { childPids, ended, outDir, startDesktop, waitFor } from "./support/desktop.mjs";

describe("desktop program", () => {
  let app;
  let driver;
  let mainHandle;

  before(async () => {
    app = await startDesktop({ name: "desktop" });
    driver = app.driver;
    mainHandle = await driver.getWindowHandle();
  });

  after(async () => {
    if (app) await app.stop();
  });

  test("the main window shows the recorder screen under the title Velquin", async () => {
    await driver.wait(until.elementLocated(By.css('[data-testid="recorder-screen"]')), 20000);
    assert.equal(await driver.getTitle(), "Velquin");
    const title = app.x("xdotool", "search", "--onlyvisible", "--name", "^Velquin$", "getwindowname");
    assert.equal(title.split("\n")[0], "Velquin");
    const rect = await driver.manage().window().getRect();
    assert.deepEqual([rect.width, rect.height], [1280, 820]);
    await app.screenshot("main-window");
  });

  test("the page's font lists name only faces a Linux desktop can have", async () => {
    await driver.wait(until.elementLocated(By.css('[data-testid="recorder-screen"]')), 20000);
    const fonts = await driver.executeScript(`const root = getComputedStyle(document.documentElement);
      return [root.getPropertyValue("--font-ui").trim(), root.getPropertyValue("--font-mono").trim()];`);
    assert.deepEqual(fonts, ['"Inter", system-ui, sans-serif', '"Cascadia Code", "Roboto Mono", monospace']);
  });

  test("without a GPU the program has WebKit draw the page on the CPU by itself", async () => {
    await driver.wait(until.elementLocated(By.css('[data-testid="recorder-screen"]')), 20000);
    assert.equal(app.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING, undefined, "the test set the rendering itself");
    const log = fs.readFileSync(path.join(app.dir, "driver.log"), "utf8");
    const webProcesses = childPids(app.programPid).filter((pid) => {
      try {
        return fs.readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces");
      } catch {
        return false;
      }
    });
    assert.ok(webProcesses.length > 0, "no web process under the program");
    const environ = fs.readFileSync(`/proc/${webProcesses[0]}/environ`, "utf8").split("\0");
    const gpu = fs.existsSync("/dev/dri") && fs.readdirSync("/dev/dri").some((n) => n.startsWith("renderD"));
    if (gpu) {
      // A machine with a GPU: whichever the program chose, it said so.
      assert.match(log, /the page is drawn (on the CPU|with the GPU) \(/);
    } else {
      // Xvfb on a machine without a render node, as in CI.
      assert.match(log, /the page is drawn on the CPU \(no GPU render node\)/);
      assert.ok(environ.includes("WEBKIT_SKIA_ENABLE_CPU_RENDERING=1"), "the web process draws with WebKit's GPU rasteriser");
      assert.match(log, /the page's canvas is drawn on the CPU too/);
      // Its layers are composed (with GL on the software rasteriser) only
      // where they changed: composed whole, every change of the microphone
      // meter's small bar cost a full window's composition.
      assert.match(log, /the page's layers are composed where they changed only/);
    }
    // The page knows, and leaves out the backdrop blurs that cost the CPU
    // renderer a full redraw of what lies under them.
    const page = await driver.executeScript(`
      const probe = document.createElement("div");
      probe.className = "onboarding-overlay";
      document.body.append(probe);
      const blur = getComputedStyle(probe).backdropFilter || getComputedStyle(probe).webkitBackdropFilter;
      probe.remove();
      return { rendering: document.documentElement.dataset.rendering ?? null, blur };`);
    const cpu = environ.includes("WEBKIT_SKIA_ENABLE_CPU_RENDERING=1");
    assert.deepEqual(page, cpu ? { rendering: "cpu", blur: "none" } : { rendering: null, blur: "blur(8px)" });
  });

  test("the page's uncaught errors and rejections reach the program's log", async () => {
    const driverLog = path.join(app.dir, "driver.log");
    await driver.executeScript(`
      setTimeout(() => { throw new Error("a test's uncaught error"); }, 0);
      Promise.reject(new Error("a test's unhandled rejection"));`);
    await waitFor("both lines in the program's log", () => {
      const text = fs.readFileSync(driverLog, "utf8");
      return (
        /page of window main: uncaught Error: a test's uncaught error/.test(text) &&
        /page of window main: unhandled rejection: Error: a test's unhandled rejection/.test(text)
      );
    });
  });

  test("a command is answered through the page's bridge", async () => {
    const reply = await app.bridge({ cmd: "get_settings", args: {} });
    assert.equal(reply.err, undefined);
    assert.equal(reply.ok.hotkeysEnabled, true);
    assert.equal(typeof reply.ok.defaultFps, "number");
  });

  test("an unknown command is rejected with its name", async () => {
    assert.deepEqual(await app.bridge({ cmd: "x", args: {} }), { err: "Command x not found" });
    const badArgs = await app.bridge({ cmd: "load_project", args: {} });
    assert.match(badArgs.err, /^invalid args `path` for command `load_project`/);
  });

  test("the page's files are served with their types; unknown paths and ?win= get the page", async () => {
    const files = await driver.executeAsyncScript(`
      const done = arguments[0];
      (async () => {
        const get = async (u) => { const r = await fetch(u); return { status: r.status, type: r.headers.get("content-type"), text: await r.text() }; };
        const page = await get("velquin://app/index.html");
        const script = document.querySelector('script[type="module"]').getAttribute("src");
        const sheet = document.querySelector('link[rel="stylesheet"]').getAttribute("href");
        const js = await get(new URL(script, location.href).href);
        const css = await get(new URL(sheet, location.href).href);
        const fontPath = /url\\(["']?([^"')]+\\.ttf)/.exec(css.text)[1];
        const font = await fetch(new URL(fontPath, new URL(sheet, location.href)).href);
        const nope = await get("velquin://app/nope/");
        const win = await get("velquin://app/index.html?win=controls");
        return { page, js: js.type, css: css.type, font: font.headers.get("content-type"), fontSize: (await font.arrayBuffer()).byteLength, nope, win };
      })().then(done, (e) => done({ error: String(e) }));`);
    assert.equal(files.error, undefined);
    assert.equal(files.page.type, "text/html");
    assert.match(files.page.text, /<title>Velquin<\/title>/);
    assert.equal(files.js, "text/javascript");
    assert.equal(files.css, "text/css");
    assert.equal(files.font, "font/ttf");
    assert.ok(files.fontSize > 100000);
    assert.equal(files.nope.type, "text/html");
    assert.equal(files.nope.text, files.page.text);
    assert.equal(files.win.text, files.page.text);
  });

  test("raw bodies reach append_camera_file with their headers; local files only those handed out", async () => {
    const folder = path.join(app.env.XDG_DATA_HOME, "com.ostrel.velquin/recordings/rec-1");
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(app.env.HOME, "note.txt"), "hello");
    const results = await driver.executeAsyncScript(`
      const [folder, home, done] = arguments;
      const post = async (bytes, headers) => {
        const r = await fetch("velquin://app/__invoke/append_camera_file", {
          method: "POST", body: new Uint8Array(bytes),
          headers: { "content-type": "application/octet-stream", ...headers } });
        return { status: r.status, text: await r.text() };
      };
      const dir = encodeURIComponent(folder);
      (async () => ({
        first: await post([1, 2, 3], { "x-recording-dir": dir, "x-camera-ext": "webm", "x-first": "1" }),
        next: await post([4, 5], { "x-recording-dir": dir, "x-camera-ext": "webm", "x-first": "0" }),
        missing: await post([6], { "x-camera-ext": "webm", "x-first": "1" }),
        clip: [...new Uint8Array(await (await fetch("velquin://app/__file/" + encodeURIComponent(folder + "/camera.webm"))).arrayBuffer())],
        inHome: (await fetch("velquin://app/__file/" + encodeURIComponent(home + "/note.txt"))).status,
        outside: (await fetch("velquin://app/__file/" + encodeURIComponent("/etc/hostname"))).status,
      }))().then(done, (e) => done({ error: String(e) }));`, folder, app.env.HOME);
    assert.deepEqual(results.first, { status: 200, text: JSON.stringify(path.join(folder, "camera.webm")) });
    assert.equal(results.next.status, 200);
    assert.deepEqual(results.missing, { status: 400, text: "missing x-recording-dir header" });
    assert.deepEqual([...fs.readFileSync(path.join(folder, "camera.webm"))], [1, 2, 3, 4, 5]);
    // The clip the command handed out is served; a file in the home folder
    // that the program never handed out is not.
    assert.deepEqual(results.clip, [1, 2, 3, 4, 5]);
    assert.equal(results.inHome, 404);
    assert.equal(results.outside, 404);
  });

  test("an event emitted by one window reaches a second window", async () => {
    const created = await app.bridge({
      shell: "createWindow",
      label: "controls",
      options: { url: "index.html?win=controls", width: 420, height: 80, transparent: true, decorations: false,
        alwaysOnTop: true, skipTaskbar: true, resizable: false, focus: false },
    });
    assert.deepEqual(created, { ok: null });
    assert.deepEqual(await app.bridge({ shell: "listWindows" }), { ok: ["main", "controls"] });
    // A window that may not be resized keeps the size the page asked for.
    await waitFor("the controls window's size", async () => {
      const size = (await app.bridge({ shell: "innerSize", label: "controls" })).ok;
      return size.width === 420 && size.height === 80;
    });
    const again = await app.bridge({ shell: "createWindow", label: "controls", options: { url: "index.html" } });
    assert.equal(again.err, "a window with the label controls already exists");

    const handles = await waitFor("the second window", async () => {
      const all = await driver.getAllWindowHandles();
      return all.length === 2 ? all : null;
    });
    const second = handles.find((h) => h !== mainHandle);
    await driver.switchTo().window(second);
    await driver.wait(until.elementLocated(By.css(".controls-widget")), 20000);
    await app.recordEvents();
    await app.screenshot("controls-window");

    await driver.switchTo().window(mainHandle);
    assert.deepEqual(await app.bridge({ shell: "emit", event: "controls://stop", payload: { from: "main" } }), { ok: null });

    await driver.switchTo().window(second);
    const seen = await waitFor("the event in the second window", async () => {
      const s = await app.seen();
      return s.length ? s : null;
    });
    assert.deepEqual(seen, [{ name: "controls://stop", payload: { from: "main" } }]);
    await driver.switchTo().window(mainHandle);
    assert.deepEqual(await app.bridge({ shell: "close", label: "controls" }), { ok: null });
    await waitFor("the second window to close", async () =>
      (await app.bridge({ shell: "listWindows" })).ok.length === 1);
    assert.equal((await app.bridge({ shell: "innerSize", label: "controls" })).err, "window controls not found");
  });

  test("Ctrl+Shift+R reaches the page as hotkey://record until hot keys are switched off", async () => {
    await driver.switchTo().window(mainHandle);
    await app.recordEvents();
    // Key presses that no grab takes go to the focused window: the page sees them.
    await driver.executeScript(`
      window.__keys = [];
      document.addEventListener("keydown", (e) => {
        if (e.key.length === 1) window.__keys.push((e.ctrlKey ? "C" : "") + (e.shiftKey ? "S" : "") + e.key.toLowerCase());
      }, true);`);
    // xdotool's search fails outright (BadWindow) when a window it walks
    // past is destroyed meanwhile, as the closed second window's may still be.
    const wid = await waitFor("the main window on the display", async () => {
      try {
        return app.x("xdotool", "search", "--onlyvisible", "--name", "^Velquin$").split("\n")[0] || null;
      } catch {
        return null;
      }
    });
    app.x("xdotool", "windowfocus", "--sync", wid);

    app.x("xdotool", "key", "ctrl+shift+r");
    const seen = await waitFor("hotkey://record", async () => {
      const s = await app.seen();
      return s.some((e) => e.name === "hotkey://record") ? s : null;
    });
    assert.deepEqual(seen.filter((e) => e.name.startsWith("hotkey://")), [{ name: "hotkey://record", payload: null }]);
    // The grab took the press: the page never saw the key itself.
    assert.deepEqual(await driver.executeScript("return window.__keys"), []);

    const settings = (await app.bridge({ cmd: "get_settings", args: {} })).ok;
    const saved = await app.bridge({ cmd: "save_settings", args: { newSettings: { ...settings, hotkeysEnabled: false } } });
    assert.equal(saved.err, undefined);
    app.x("xdotool", "key", "ctrl+shift+r");
    // Without the grab the press goes to the focused window, the page.
    await waitFor("the key in the page", async () =>
      (await driver.executeScript("return window.__keys")).includes("CSr"));
    const after = (await app.seen()).filter((e) => e.name.startsWith("hotkey://"));
    assert.equal(after.length, 1);
    await app.screenshot("after-hotkeys");
  });
  // Last: the driver's session ends with the page's web process.
  test("a page whose web process dies is loaded again", async () => {
    await driver.wait(until.elementLocated(By.css('[data-testid="recorder-screen"]')), 20000);
    const webProcesses = () =>
      childPids(app.programPid).filter((pid) => {
        try {
          return fs.readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces");
        } catch {
          return false;
        }
      });
    const killed = webProcesses();
    assert.ok(killed.length > 0, "no web process under the program");
    const driverLog = path.join(app.dir, "driver.log");
    const logged = fs.readFileSync(driverLog, "utf8").length;
    for (const pid of killed) process.kill(pid, "SIGKILL");
    await waitFor("the program's word on the lost page", () =>
      fs.readFileSync(driverLog, "utf8").slice(logged).includes("the page of window main crashed; loading it again"),
    );
    const fresh = await waitFor("a new web process", () => webProcesses().filter((pid) => !killed.includes(pid)).length > 0);
    assert.ok(fresh);
    // The window shows the page again, not a blank view: the screen grabbed
    // from the display holds the recorder screen's many colours.
    const shot = path.join(outDir, "desktop-page-loaded-again.png");
    const colours = await waitFor("the page drawn again", () => {
      app.x("ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-video_size", "1920x1080", "-i", app.display, "-frames:v", "1", shot);
      const raw = execFileSync("ffmpeg", ["-v", "error", "-i", shot, "-vf", "scale=192:108", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"]);
      const seen = new Set();
      for (let i = 0; i < raw.length; i += 3) seen.add((raw[i] << 16) | (raw[i + 1] << 8) | raw[i + 2]);
      return seen.size > 50 ? seen.size : null;
    });
    assert.ok(colours > 50);
    assert.ok(!ended(app.programPid), "the program ended with its page");
  });
});
