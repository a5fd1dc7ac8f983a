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
//
// Every deadline of `waitFor` is for eight cores and grows by 8/cores on
// fewer (`SLOWDOWN`, 4 on two cores; VELQUIN_TEST_SLOWDOWN overrides it).
// When a case fails, the harness prints what the case last waited for, the
// page's console errors and last console lines, and the program's log tail,
// and saves screenshots (the window through WebDriver, the whole X display)
// under build/e2e/failures/.
//
// The program and its web processes may leave core dumps (see cores.mjs):
// `stop()` prints a backtrace of each crashed process and keeps its core
// under build/e2e/cores/ when a case of the file failed.
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { afterEach, beforeEach } from "node:test";
import { fileURLToPath } from "node:url";
import { Builder } from "selenium-webdriver";
import { childPids, collectCores, prepareCores, watchProcesses, withCores } from "./cores.mjs";

export { childPids };

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../../..");
export const binary = process.env.VELQUIN_BINARY ?? path.join(root, "build/velquin");
export const outDir = process.env.VELQUIN_E2E_OUT ?? path.join(root, "build/e2e");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * How much longer than on eight cores things may take here: 1 on eight cores
 * or more, 4 on two (the cores this process may run on, as `taskset` leaves
 * them). VELQUIN_TEST_SLOWDOWN overrides it.
 */
export const SLOWDOWN =
  Number(process.env.VELQUIN_TEST_SLOWDOWN) > 0
    ? Number(process.env.VELQUIN_TEST_SLOWDOWN)
    : Math.max(1, Math.ceil(8 / os.availableParallelism()));
/** A deadline of `ms` on eight cores, for this machine. */
export const deadline = (ms) => ms * SLOWDOWN;

/** The last wait of the running case, for the report of its failure. */
let lastWait = null;

/**
 * Polls `check` until it gives a truthy value; fails with `what` after `ms`
 * (a deadline for eight cores, longer on fewer: see `deadline`).
 */
export async function waitFor(what, check, ms = 20000) {
  const limit = deadline(ms);
  const end = Date.now() + limit;
  const wait = { what, started: Date.now(), last: undefined, done: false };
  lastWait = wait;
  while (Date.now() < end) {
    try {
      wait.last = await check();
      if (wait.last) {
        wait.done = true;
        return wait.last;
      }
    } catch (err) {
      // A session that is gone does not come back, and a check may say its
      // wait is hopeless: no point in waiting.
      wait.last = err;
      if (err?.name === "NoSuchSessionError" || err?.final) throw err;
    }
    await sleep(50);
  }
  throw new Error(`timed out after ${limit / 1000} s waiting for ${what} (last: ${brief(wait.last)})`);
}

/** A value seen by a wait, short enough for one line. */
function brief(value) {
  let text;
  try {
    text = value instanceof Error ? `${value.name}: ${value.message}` : typeof value === "string" ? value : JSON.stringify(value);
  } catch {
    text = String(value);
  }
  return text === undefined ? String(value) : text.length > 500 ? `${text.slice(0, 500)}…` : text;
}

// The page's console errors and warnings, page errors and unhandled
// rejections, kept in the page (the last 60) so a failure can print them.
// Installed when the program starts, after `reloadPage`, and before each case.
const CONSOLE_HOOK = `
  if (!window.__velquinConsole) {
    const lines = (window.__velquinConsole = []);
    window.__velquinConsoleCount = 0;
    const keep = (kind, text) => {
      window.__velquinConsoleCount++;
      lines.push("[" + kind + "] " + text);
      if (lines.length > 60) lines.shift();
    };
    for (const kind of ["error", "warn"]) {
      const original = console[kind].bind(console);
      console[kind] = (...args) => {
        keep(kind, args.map((a) => (a instanceof Error ? a.stack || a.message : String(a))).join(" "));
        original(...args);
      };
    }
    addEventListener("error", (e) => keep("pageerror", e.message + " at " + e.filename + ":" + e.lineno));
    addEventListener("unhandledrejection", (e) => keep("unhandledrejection", String(e.reason && (e.reason.stack || e.reason))));
  }`;

async function hookConsole(driver) {
  try {
    await driver.executeScript(CONSOLE_HOOK);
  } catch {
    // no page to hook (yet)
  }
}

/** The programs started by this file and not stopped yet. */
const running = new Set();

beforeEach(async () => {
  lastWait = null;
  for (const app of running) await hookConsole(app.driver);
});

afterEach(async (t) => {
  if (t.passed !== false) return;
  for (const app of running) app.failed = true;
  for (const app of running) {
    try {
      console.error(await app.explainFailure(t.name));
    } catch (err) {
      console.error(`[${app.name}] could not say why "${t.name}" failed: ${err?.message ?? err}`);
    }
  }
});

/** A file name made of a case's name. */
const slug = (text) => text.replace(/[^A-Za-z0-9]+/g, "-").replace(/^-|-$/g, "").slice(0, 80);

// Cases run once more after a failure the case excused, for the summary at
// the end of the file.
const ranAgain = [];
process.on("exit", () => {
  if (ranAgain.length === 0) return;
  console.error(
    `RAN AGAIN: ${ranAgain.length} case(s) of this file failed once and passed or failed on a second run:\n` +
      ranAgain.map((r) => `  - ${r}`).join("\n"),
  );
});

/**
 * Wraps a case's body (for `test(name, body)`) so that a failure `excuse(err)`
 * names (a reason in words; null for any other failure) runs the body once
 * more after `await restart()`. Never silent: the second run is announced on
 * standard error and as a diagnostic of the case ("RUN AGAIN: ..."), and the
 * file ends with a list of such cases. A second failure fails the case, and
 * so does a failure the excuse does not name.
 *
 *   const once = runAgainOnce({
 *     excuse: (err) => (app.pageCrashed() ? "the page's web process crashed" : null),
 *     restart: async () => { await app.stop(); await setUp(); },
 *   });
 *   test("...", once(async () => { ... }));
 */
export const runAgainOnce = ({ excuse, restart }) => (body) => async (t) => {
  try {
    return await body(t);
  } catch (err) {
    const why = excuse(err);
    if (!why) throw err;
    const name = t?.name ?? "a case";
    const note = `RUN AGAIN: "${name}" failed (${why}: ${err?.message ?? err}); it runs once more on a freshly started program and fails if it fails again`;
    console.error(note);
    t?.diagnostic?.(note);
    ranAgain.push(`"${name}" (${why})`);
    await restart();
    try {
      return await body(t);
    } catch (again) {
      if (again instanceof Error) again.message = `failed again on its second run (the first: ${why}): ${again.message}`;
      throw again;
    }
  }
};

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
  await hookConsole(driver);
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
  // -noreset: without it the server resets when its last client leaves,
  // and drops every connection still being set up then. Display numbers are
  // reused at once between test files running side by side, so a late
  // client of an earlier server of the same number (a program's web process
  // still ending) may connect and leave just as openbox connects: openbox
  // then ends with "Failed to open the display".
  const proc = spawn("Xvfb", ["-displayfd", "3", "-noreset", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], {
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

/**
 * WebKitWebDriver on a free port and a session that starts `velquin
 * --automation`. The driver, and with it the program and its web processes,
 * may dump core (into the test's `cores` folder where the system's pattern
 * is a relative one); `watch` notes their process ids.
 */
async function launchProgram(dir, env) {
  const port = await freePort();
  const driverLog = fs.openSync(path.join(dir, "driver.log"), "a");
  // Under a relative core pattern a core lands in the crashing process's
  // working folder: then that is the test's own (it shows in the file
  // dialogs' places, so only then).
  const cwd = prepareCores().ours ? undefined : path.join(dir, "cores");
  if (cwd) fs.mkdirSync(cwd, { recursive: true });
  const [command, args] = withCores("WebKitWebDriver", [`--port=${port}`]);
  const driverProc = spawn(command, args, { stdio: ["ignore", driverLog, driverLog], env, cwd });
  const watch = watchProcesses(driverProc.pid);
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
    // The cases' own `driver.wait(condition, ms)` deadlines, and the limit of
    // a script, are for eight cores too.
    const wait = driver.wait.bind(driver);
    driver.wait = (condition, ms, ...rest) => wait(condition, typeof ms === "number" ? deadline(ms) : ms, ...rest);
    await driver.manage().setTimeouts({ script: deadline(30000) });
    watch.look();
    return { driver, driverProc, programPid, watch };
  } catch (err) {
    kill(driverProc);
    watch.stop();
    throw err;
  }
}

/**
 * Openbox on the display, as a user's desktop has a window manager: it
 * frames the windows and holds them to their size hints. Ready once it has
 * named itself on the root window.
 */
/** How long Xvfb, openbox and PulseAudio may take to start: a loaded machine can be slow to start a process. */
const HELPER_START_MS = 60000;

async function startWindowManager(dir, env, procs) {
  // The display answers before openbox is started on it.
  await waitFor("the X server to answer", () => execFileSync("xprop", ["-root", "-len", "0"], { env, stdio: "ignore" }) !== undefined, HELPER_START_MS);
  // An openbox that could not open the display is started again (at most
  // twice more, said on standard error); one that ended otherwise says why.
  for (let attempt = 1; ; attempt++) {
    const logFile = path.join(dir, `openbox-${attempt}.log`);
    const log = fs.openSync(logFile, "w");
    const wm = spawn("openbox", ["--sm-disable"], { stdio: ["ignore", log, log], env });
    procs.push(wm);
    try {
      await waitFor(
        "the window manager",
        () => {
          if (wm.exitCode !== null || wm.signalCode !== null) {
            const err = new Error(`openbox ended (${wm.exitCode ?? wm.signalCode}): ${fs.readFileSync(logFile, "utf8").trim()}`);
            err.final = true;
            throw err;
          }
          const out = execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env, encoding: "utf8" });
          return /window id/.test(out);
        },
        HELPER_START_MS,
      );
      return;
    } catch (err) {
      if (attempt >= 3 || !/Failed to open the display/.test(err.message)) throw err;
      console.error(`openbox could not open the display ${env.DISPLAY} (attempt ${attempt}); starting it again`);
    }
  }
}

/**
 * `windowManager`: run the program under a window manager (openbox) instead
 * of on the bare X server.
 */
export async function startDesktop({ name = "e2e", windowManager = false } = {}) {
  if (!fs.existsSync(binary)) throw new Error(`no program at ${binary}: build it first`);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "velquin-e2e-"));
  prepareCores();
  const procs = [];
  const watches = [];
  const stopAll = () => {
    for (const p of procs.reverse()) kill(p);
  };
  try {
    const xvfb = startXvfb(dir);
    procs.push(xvfb.proc);
    const display = await waitFor(
      "Xvfb",
      () => {
        const t = fs.readFileSync(xvfb.displayFile, "utf8").trim();
        return t ? `:${t}` : null;
      },
      HELPER_START_MS,
    );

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
    };
    // How WebKit draws (GPU or CPU) is the program's own choice, as for a
    // user: nothing here sets it.
    delete env.WEBKIT_SKIA_ENABLE_CPU_RENDERING;
    delete env.WAYLAND_DISPLAY;
    delete env.DBUS_SESSION_BUS_ADDRESS;
    fs.mkdirSync(env.HOME, { recursive: true });
    if (windowManager) await startWindowManager(dir, env, procs);
    const pulse = startPulse(dir, env);
    procs.push(pulse.proc);
    await waitFor("PulseAudio", () => fs.existsSync(pulse.socket), HELPER_START_MS);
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
    watches.push(session.watch);
    fs.mkdirSync(outDir, { recursive: true });
    await hookConsole(session.driver);
    const app = {
      name,
      driver: session.driver,
      env,
      display,
      dir,
      programPid: session.programPid,
      /** Set by the harness when a case of the file failed: the cores are kept. */
      failed: false,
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
        watches.push(next.watch);
        session.driverProc = next.driverProc;
        app.driver = next.driver;
        app.programPid = next.programPid;
        await hookConsole(app.driver);
        return app.driver;
      },
      /** The last `lines` lines of the program's log (its own and WebKit's standard output and error). */
      logTail(lines = 40) {
        try {
          return fs.readFileSync(path.join(dir, "driver.log"), "utf8").trimEnd().split("\n").slice(-lines).join("\n");
        } catch {
          return "(no log)";
        }
      },
      /**
       * Why case `caseName` failed, as far as the program can tell: what the
       * case last waited for, the page's console lines, the program's log
       * tail, and screenshots of the window and the display saved under
       * build/e2e/failures/. Called by the harness for every failed case.
       */
      async explainFailure(caseName) {
        const out = [`---- [${name}] "${caseName}" failed; what the program showed ----`];
        if (lastWait) {
          const secs = ((Date.now() - lastWait.started) / 1000).toFixed(1);
          out.push(
            `last wait: ${lastWait.what} (${lastWait.done ? "reached" : `not reached, ${secs} s since it began`}; last seen: ${brief(lastWait.last)})`,
          );
        }
        const failures = path.join(outDir, "failures");
        fs.mkdirSync(failures, { recursive: true });
        const base = path.join(failures, `${name}-${slug(caseName)}`);
        try {
          const lines = await app.driver.executeScript("return [location.href, ...(window.__velquinConsole || ['(no console lines kept)'])]");
          out.push(`page: ${lines[0]}`);
          out.push(`console (errors, warnings, page errors):\n${lines.slice(1).map((l) => `  ${l}`).join("\n") || "  (none)"}`);
        } catch (err) {
          out.push(`page: unreadable (${err?.name ?? ""} ${String(err?.message ?? err).split("\n")[0]})`);
        }
        try {
          fs.writeFileSync(`${base}-window.png`, Buffer.from(await app.driver.takeScreenshot(), "base64"));
          out.push(`screenshot of the window: ${base}-window.png`);
        } catch (err) {
          out.push(`no screenshot of the window (${String(err?.message ?? err).split("\n")[0]})`);
        }
        try {
          execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "x11grab", "-video_size", "1920x1080", "-i", display, "-frames:v", "1", `${base}-display.png`], { env, timeout: deadline(20000) });
          out.push(`screenshot of the display: ${base}-display.png`);
        } catch (err) {
          out.push(`no screenshot of the display (${String(err?.message ?? err).split("\n")[0]})`);
        }
        out.push(`the program's log, last lines:\n${app.logTail(40).split("\n").map((l) => `  ${l}`).join("\n")}`);
        out.push(`---- end of [${name}] "${caseName}" ----`);
        return out.join("\n");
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
      /**
       * Stops everything by process id. Gives the cores the program's
       * processes left ([{ name, pid, file }]), each reported with its
       * backtrace; they are kept when `failed` (or a case failed, or
       * VELQUIN_E2E_KEEP_CORES=1 or VELQUIN_E2E_KEEP=1), removed otherwise.
       */
      async stop({ failed = false } = {}) {
        running.delete(app);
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
        const keep = failed || app.failed || process.env.VELQUIN_E2E_KEEP_CORES === "1" || process.env.VELQUIN_E2E_KEEP === "1";
        const cores = [];
        for (const watch of watches.splice(0)) {
          cores.push(...collectCores({ watch, workDir: path.join(dir, "cores"), keepDir: path.join(outDir, "cores"), keep, binary, label: name }));
        }
        app.cores = cores;
        // VELQUIN_E2E_KEEP=1 keeps the folder (the program's and WebKit's
        // logs, the home, the recordings) for a look after the run.
        if (process.env.VELQUIN_E2E_KEEP === "1") {
          console.error(`[${name}] kept ${dir}`);
          return cores;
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
        return cores;
      },
    };
    running.add(app);
    return app;
  } catch (err) {
    stopAll();
    const log = path.join(dir, "driver.log");
    if (fs.existsSync(log)) console.error(fs.readFileSync(log, "utf8"));
    throw err;
  }
}
