// Starts the real desktop program for a test and drives it through
// WebKitWebDriver: a private X server (Xvfb), a private PulseAudio, HOME and
// the XDG folders in a temporary folder, the driver, and `velquin
// --automation` started by the driver. Everything is stopped by its process
// id in `stop()`.
//
//   const app = await startDesktop();
//   try { ... app.driver ... } finally { await app.stop(); }
//
// VELQUIN_BINARY names the program (default: build/velquin of this tree);
// VELQUIN_E2E_OUT the folder for screenshots (default: build/e2e).
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Builder } from "selenium-webdriver";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../../..");
export const binary = process.env.VELQUIN_BINARY ?? path.join(root, "build/velquin");
export const outDir = process.env.VELQUIN_E2E_OUT ?? path.join(root, "build/e2e");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls `check` until it gives a truthy value; fails with `what` after `ms`. */
export async function waitFor(what, check, ms = 20000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    try {
      last = await check();
      if (last) return last;
    } catch (err) {
      // A session that is gone does not come back, and a check may say its
      // wait is hopeless: no point in waiting.
      if (err?.name === "NoSuchSessionError" || err?.final) throw err;
      last = err;
    }
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}

/**
 * Reloads the page and waits for the new one to show `readyCss`. The old page
 * is marked first: right after the reload call it may still answer, and a
 * script sent to it then dies with the unload.
 */
export async function reloadPage(driver, readyCss) {
  await driver.executeScript("window.__beforeReload = true; location.reload();");
  await waitFor("the reloaded page", () =>
    driver.executeScript("return !window.__beforeReload && document.querySelector(arguments[0]) !== null", readyCss),
  );
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on("error", reject);
  });
}

function startXvfb(dir) {
  const displayFile = path.join(dir, "display");
  const fd = fs.openSync(displayFile, "w");
  const log = fs.openSync(path.join(dir, "xvfb.log"), "w");
  const proc = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], {
    stdio: ["ignore", log, log, fd],
  });
  fs.closeSync(fd);
  return { proc, displayFile };
}

function startPulse(dir, env) {
  const run = path.join(dir, "run");
  fs.mkdirSync(run, { recursive: true, mode: 0o700 });
  const socket = path.join(dir, "pulse.sock");
  const proc = spawn(
    "pulseaudio",
    [
      "--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit",
      `--log-target=file:${path.join(dir, "pulse.log")}`,
      `--load=module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
      "--load=module-null-sink sink_name=vsink sink_properties=device.description=VirtualSink",
    ],
    { stdio: "ignore", env },
  );
  return { proc, server: `unix:${socket}`, socket };
}

/** The children of a process (every thread's list). */
export function childPids(pid) {
  const out = [];
  try {
    for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
      const text = fs.readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim();
      if (text) out.push(...text.split(/\s+/).map(Number));
    }
  } catch {
    // gone already
  }
  return out;
}

function kill(proc) {
  if (proc && proc.exitCode === null && proc.signalCode === null) {
    try {
      process.kill(proc.pid, "SIGTERM");
    } catch {
      // already gone
    }
  }
}

/** True once the process is gone or a zombie. */
export function ended(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z");
  } catch {
    return true;
  }
}

/** WebKitWebDriver on a free port and a session that starts `velquin --automation`. */
async function launchProgram(dir, env) {
  const port = await freePort();
  const driverLog = fs.openSync(path.join(dir, "driver.log"), "a");
  const driverProc = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", driverLog, driverLog], env });
  try {
    const url = `http://127.0.0.1:${port}`;
    await waitFor("WebKitWebDriver", async () => (await fetch(`${url}/status`)).ok);
    const driver = await new Builder()
      .usingServer(url)
      .withCapabilities({
        browserName: "velquin",
        "webkitgtk:browserOptions": { binary, args: ["--automation"] },
      })
      .build();
    const programPid = await waitFor("the program's process", () => childPids(driverProc.pid)[0]);
    return { driver, driverProc, programPid };
  } catch (err) {
    kill(driverProc);
    throw err;
  }
}

/**
 * Openbox on the display, as a user's desktop has a window manager: it
 * frames the windows and holds them to their size hints. Ready once it has
 * named itself on the root window.
 */
async function startWindowManager(dir, env, procs) {
  const log = fs.openSync(path.join(dir, "openbox.log"), "w");
  procs.push(spawn("openbox", ["--sm-disable"], { stdio: ["ignore", log, log], env }));
  await waitFor("the window manager", () => {
    const out = execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env, encoding: "utf8" });
    return /window id/.test(out);
  });
}

/**
 * `windowManager`: run the program under a window manager (openbox) instead
 * of on the bare X server.
 */
export async function startDesktop({ name = "e2e", windowManager = false } = {}) {
  if (!fs.existsSync(binary)) throw new Error(`no program at ${binary}: build it first`);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "velquin-e2e-"));
  const procs = [];
  const stopAll = () => {
    for (const p of procs.reverse()) kill(p);
  };
  try {
    const xvfb = startXvfb(dir);
    procs.push(xvfb.proc);
    const display = await waitFor("Xvfb", () => {
      const t = fs.readFileSync(xvfb.displayFile, "utf8").trim();
      return t ? `:${t}` : null;
    });

    const env = {
      ...process.env,
      DISPLAY: display,
      HOME: path.join(dir, "home"),
      XDG_DATA_HOME: path.join(dir, "home/.local/share"),
      XDG_CONFIG_HOME: path.join(dir, "home/.config"),
      XDG_CACHE_HOME: path.join(dir, "home/.cache"),
      XDG_RUNTIME_DIR: path.join(dir, "run"),
      PULSE_RUNTIME_PATH: path.join(dir, "run/pulse"),
      PULSE_STATE_PATH: path.join(dir, "pulse-state"),
      NO_AT_BRIDGE: "1",
      // Xvfb offers only Mesa's software GL; WebKit's GPU rasteriser on it
      // crashed the web process now and then while a video played into the
      // preview's canvas. The page is rastered on the CPU instead (WebGL stays).
      WEBKIT_SKIA_ENABLE_CPU_RENDERING: "1",
    };
    delete env.WAYLAND_DISPLAY;
    delete env.DBUS_SESSION_BUS_ADDRESS;
    fs.mkdirSync(env.HOME, { recursive: true });
    if (windowManager) await startWindowManager(dir, env, procs);
    const pulse = startPulse(dir, env);
    procs.push(pulse.proc);
    await waitFor("PulseAudio", () => fs.existsSync(pulse.socket));
    env.PULSE_SERVER = pulse.server;
    // An idle null sink renders in blocks of up to two seconds, so a new
    // stream (the preview's sound after every play and seek) may wait that
    // long to start, and the video, which follows the sound's clock, stands
    // meanwhile. A real output device starts at once; a steady silent stream
    // with a short latency keeps the null sink rendering in short blocks too.
    procs.push(
      spawn("pacat", ["--playback", "--raw", "--latency-msec=20", "--client-name=keep-awake", "/dev/zero"], {
        stdio: "ignore",
        env,
      }),
    );

    const session = await launchProgram(dir, env);
    procs.push(session.driverProc);
    fs.mkdirSync(outDir, { recursive: true });
    const app = {
      driver: session.driver,
      env,
      display,
      dir,
      programPid: session.programPid,
      /**
       * Kills the program with SIGKILL (no chance to clean up, like a crash)
       * and ends its driver; `relaunch()` starts it again on the same display,
       * sound server and HOME.
       */
      async kill() {
        process.kill(app.programPid, "SIGKILL");
        await waitFor("the killed program to end", () => ended(app.programPid));
        try {
          await app.driver.quit();
        } catch {
          // the session went with the program
        }
        kill(session.driverProc);
      },
      async relaunch() {
        const next = await launchProgram(dir, env);
        procs.push(next.driverProc);
        session.driverProc = next.driverProc;
        app.driver = next.driver;
        app.programPid = next.programPid;
        return app.driver;
      },
      /**
       * Answers the program's native save dialog the way a person would: waits
       * for the GTK file chooser, copies the proposed name out of its name
       * field, runs `whileOpen` (a screenshot, say), types `file` (an
       * absolute path) over the name and presses Return. Gives the proposed
       * name.
       */
      async answerSaveDialog(file, whileOpen) {
        const wid = await waitFor("the save dialog", () => {
          try {
            return app.x("xdotool", "search", "--onlyvisible", "--name", "^Save$").split("\n")[0];
          } catch {
            return null; // xdotool fails while no window matches
          }
        });
        app.x("xdotool", "windowfocus", "--sync", wid);
        app.x("xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+c");
        const proposed = await waitFor("the proposed name on the clipboard", () => {
          try {
            return app.x("xclip", "-o", "-selection", "clipboard");
          } catch {
            return null;
          }
        });
        if (whileOpen) await whileOpen();
        app.x("xdotool", "type", "--delay", "5", file);
        app.x("xdotool", "key", "Return");
        await waitFor("the save dialog to close", () => {
          try {
            app.x("xdotool", "search", "--onlyvisible", "--name", "^Save$");
            return false;
          } catch {
            return true;
          }
        });
        return proposed;
      },
      /** A screenshot of the whole X display (native dialogs included). */
      displayShot(file) {
        const target = path.join(outDir, `${name}-${file}.png`);
        execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "x11grab", "-video_size", "1920x1080", "-i", display, "-frames:v", "1", target], {
          env,
        });
        return target;
      },
      /** Runs an X tool (xdotool, ...) on the private display. */
      x(tool, ...args) {
        return execFileSync(tool, args, { env, encoding: "utf8" }).trim();
      },
      /** Sends one bridge message from the current window; {ok} or {err}. */
      async bridge(message) {
        return app.driver.executeAsyncScript(
          `const done = arguments[arguments.length - 1];
           window.webkit.messageHandlers.invoke.postMessage(arguments[0])
             .then((r) => done({ ok: typeof r === "string" && r !== "" ? JSON.parse(r) : (r ?? null) }),
                   (e) => done({ err: typeof e === "string" ? e : String(e && e.message !== undefined ? e.message : e) }));`,
          JSON.stringify(message),
        );
      },
      /** Records the events that reach the current window's page in window.__seen. */
      async recordEvents() {
        await app.driver.executeScript(`
          if (!window.__seen) {
            window.__seen = [];
            const deliver = window.__velquinEvent;
            window.__velquinEvent = (name, payload) => {
              window.__seen.push({ name, payload });
              if (deliver) deliver(name, payload);
            };
          }`);
      },
      /** Whether the program logged that its main page's web process died. */
      pageCrashed() {
        try {
          return fs.readFileSync(path.join(dir, "driver.log"), "utf8").includes("crashed; loading it again");
        } catch {
          return false;
        }
      },
      async seen() {
        return app.driver.executeScript("return window.__seen || []");
      },
      /** A screenshot of the current window, after two animation frames. */
      async screenshot(file) {
        await app.driver.executeAsyncScript(
          "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
        );
        const target = path.join(outDir, `${name}-${file}.png`);
        fs.writeFileSync(target, Buffer.from(await app.driver.takeScreenshot(), "base64"));
        return target;
      },
      async stop() {
        try {
          await app.driver.quit();
        } catch {
          // the session may be gone with the program
        }
        try {
          process.kill(app.programPid, "SIGTERM");
        } catch {
          // already gone
        }
        stopAll();
        // A page that died under a case (its web process crashed) ends the
        // WebDriver session, and every later case of the file fails with
        // "no such session": the program's own lines about it say why.
        try {
          const lines = fs.readFileSync(path.join(dir, "driver.log"), "utf8").split("\n");
          const telling = lines.filter((l) => /crash|terminated|signal|assert/i.test(l));
          if (telling.length > 0) console.error(`[${name}] from the program's log:\n${telling.slice(-20).join("\n")}`);
        } catch {
          // no log
        }
        // The program's web processes may still be writing their caches for
        // a moment after the signal: try again for a while before giving up.
        for (let attempt = 1; ; attempt++) {
          try {
            fs.rmSync(dir, { recursive: true, force: true });
            break;
          } catch (err) {
            if (attempt >= 50) throw err;
            await sleep(100);
          }
        }
      },
    };
    return app;
  } catch (err) {
    stopAll();
    const log = path.join(dir, "driver.log");
    if (fs.existsSync(log)) console.error(fs.readFileSync(log, "utf8"));
    throw err;
  }
}
