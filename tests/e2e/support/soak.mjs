// The preview soak's parts, shared by the end-to-end case (one play), the
// long soak (scripts/preview-soak.sh) and the preview benchmark: a recording
// the program makes of a busy desktop (a scrolling terminal, windows moving
// about), an edit of it with a trim and three cuts, and one play of it from
// start to end in the editor, timed by the page's drawn-frame hook.
import { spawn } from "node:child_process";
import fs from "node:fs";
import { By, until } from "selenium-webdriver";
import { reloadPage, waitFor } from "./desktop.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function stopAll(procs) {
  for (const p of procs) {
    if (p.exitCode === null && p.signalCode === null) {
      try {
        process.kill(p.pid, "SIGTERM");
      } catch {
        // already gone
      }
    }
  }
}

/**
 * `n` busy loops, each a process of its own that spins one core, as other
 * work on a loaded machine would; `stop()` ends them by their ids. A loop
 * also ends once its parent is gone, so a soak stopped by a signal leaves
 * no load behind.
 */
export function busyLoops(n) {
  const procs = [];
  const loop = `const parent = ${process.pid}; for (let i = 1; ; i++) if (i % 50000000 === 0 && process.ppid !== parent) process.exit(0);`;
  for (let i = 0; i < n; i++) procs.push(spawn(process.execPath, ["-e", loop], { stdio: "ignore" }));
  return { stop: () => stopAll(procs) };
}

/**
 * Something to record on the test's display: a terminal that scrolls without
 * pause (xterm where it is installed) and two small windows moved about by
 * xdotool. `stop()` ends all of it.
 */
export function busyDesktop(app) {
  const procs = [];
  let moving = true;
  const has = (tool) => (process.env.PATH ?? "").split(":").some((dir) => dir && fs.existsSync(`${dir}/${tool}`));
  if (has("xterm")) {
    procs.push(
      spawn("xterm", ["-geometry", "150x45+40+40", "-e", "sh", "-c", "while :; do ls -l /usr/share /usr/lib; date; done"], {
        stdio: "ignore",
        env: app.env,
      }),
    );
  }
  const names = ["soak-a", "soak-b"];
  for (const name of names) {
    procs.push(spawn("xmessage", ["-name", name, "-title", name, "-geometry", "+600+400", `A window moving about (${name})`], { stdio: "ignore", env: app.env }));
  }
  const mover = (async () => {
    let step = 0;
    while (moving) {
      for (const [i, name] of names.entries()) {
        try {
          const ids = app.x("xdotool", "search", "--name", `^${name}$`).split("\n").filter(Boolean);
          const x = Math.round(700 + 500 * Math.cos(step / 7 + i * 3));
          const y = Math.round(450 + 300 * Math.sin(step / 5 + i * 2));
          for (const id of ids) app.x("xdotool", "windowmove", id, String(x), String(y));
        } catch {
          // not mapped yet
        }
      }
      step++;
      await sleep(100);
    }
  })();
  return {
    async stop() {
      moving = false;
      await mover;
      stopAll(procs);
    },
  };
}

/**
 * Records `seconds` of the whole display through the recorder screen (as a
 * user does: the display tile, the Record button, "Stop and edit" in the
 * controls window) and leaves the editor open on the new project.
 */
export async function recordDisplay(app, seconds) {
  const driver = app.driver;
  const find = (css) => driver.wait(until.elementLocated(By.css(css)), 20000);
  const settings = (await app.bridge({ cmd: "get_settings", args: {} })).ok;
  await app.bridge({
    cmd: "save_settings",
    args: { newSettings: { ...settings, onboardingDone: true, countdownSecs: 0, captureCursor: true, hotkeysEnabled: false } },
  });
  await driver.executeScript('localStorage.setItem("velquin.recorder.expanded", "1");');
  await reloadPage(driver, '[data-testid="recorder-screen"].is-expanded');
  const main = await driver.getWindowHandle();
  await (await find(".source-tile")).click();
  await find(".source-tile.selected");
  const record = await find('[data-testid="record-button"]');
  await driver.wait(until.elementIsEnabled(record), 20000);
  // A WebDriver click waits for the view to answer its mouse events, and the
  // view leaves the screen on this click (a display recording): the page
  // gets the click as a script's.
  await driver.executeScript("arguments[0].click()", record);
  const controls = await waitFor("the controls window", async () => (await driver.getAllWindowHandles()).find((h) => h !== main) ?? null);
  await driver.switchTo().window(controls);
  await waitFor(
    `${seconds} s of recording`,
    async () => {
      const [m, s] = (await driver.findElement(By.css(".controls-time")).getAttribute("textContent")).split(":").map(Number);
      return m * 60 + s >= seconds;
    },
    seconds * 1000 + 60000,
  );
  await driver.findElement(By.css('button[aria-label="Stop and edit"]')).click();
  await driver.switchTo().window(main);
  await find('[data-testid="editor-screen"]');
  await waitFor("the controls window to close", async () => (await driver.getAllWindowHandles()).length === 1);
  await find('[data-testid="preview-canvas"]');
  return driver.executeScript("return window.__velquinTest.appStore.getState().project");
}

/** A trim of 0.5 s at each end and three cuts of 0.8 s spread over the rest. */
export function soakEdit(durationMs) {
  const trimStartMs = 500;
  const trimEndMs = durationMs - 500;
  const length = trimEndMs - trimStartMs;
  const cuts = [0.25, 0.5, 0.75].map((f, i) => {
    const startMs = Math.round(trimStartMs + f * length);
    return { id: `soak-cut-${i + 1}`, startMs, endMs: startMs + 800 };
  });
  return { trimStartMs, trimEndMs, cuts };
}

/** Applies `soakEdit` to the open project; gives the edit. */
export async function applySoakEdit(app) {
  const project = await app.driver.executeScript("return window.__velquinTest.appStore.getState().project");
  const edit = soakEdit(project.recording.durationMs);
  await app.driver.executeScript(
    `const edit = arguments[0];
     window.__velquinTest.appStore.getState().updateProject((p) => ({ ...p, ...edit }));`,
    edit,
  );
  return edit;
}

/**
 * Plays the open project once from its trim start with the play button and
 * waits (up to `deadlineMs`) until it stops by itself. Every drawn frame's
 * page time and shown source time are gathered; the result says whether
 * each cut was crossed (frames before and after it, none inside), whether
 * the end was reached (stopped with the playhead at the last kept moment:
 * the trim end, or the recording's end when that comes first), the
 * longest time the shown moment stood still while playing, frames drawn
 * per second, and how far the recording's separate sound was from the
 * shown moment.
 */
export async function playOnce(app, edit, { deadlineMs = 600000 } = {}) {
  const driver = app.driver;
  await driver.executeScript(
    `const ed = window.__velquinTest.editorStore;
     window.__soak = [];
     // The recording's sound, on its own element, as each frame is drawn (null while it does not play).
     // (Looked up each time: it comes once the backend has split the recording.)
     window.__velquinPreviewDrawn = (_canvas, ms) => {
       const sound = document.querySelector('[data-testid="preview-sound"]');
       window.__soak.push([performance.now(), ms, ed.getState().playing, sound && !sound.paused && !sound.seeking ? sound.currentTime * 1000 : null]);
     };
     ed.getState().seekTo(arguments[0]);`,
    edit.trimStartMs,
  );
  await waitFor("the trim start's frame", () =>
    driver.executeScript(`return window.__soak.some((f) => Math.abs(f[1] - ${edit.trimStartMs}) < 0.5)`),
  );
  await driver.executeScript("window.__soak = []; window.__soakClick = performance.now(); window.__soakConsoleFrom = window.__velquinConsoleCount || 0;");
  await (await driver.findElement(By.css('[data-testid="transport-play"]'))).click();
  await waitFor("playback to start", () => driver.executeScript("return window.__velquinTest.editorStore.getState().playing"));
  const started = Date.now();
  let stopped = true;
  try {
    await waitFor("playback to end", () => driver.executeScript("return !window.__velquinTest.editorStore.getState().playing"), deadlineMs);
  } catch {
    stopped = false;
  }
  const wallMs = Date.now() - started;
  // The end's own frame is drawn once the video has moved there.
  if (stopped) {
    await waitFor("the frame at the end", () => driver.executeScript("const d = window.__soak; return d.length > 0 && !d[d.length - 1][2]")).catch(
      () => undefined,
    );
  }
  const { frames, click, playhead, video, lastKeptMs, warnings } = await driver.executeScript(
    `const v = document.querySelector('[data-testid="preview-video"]');
     const p = window.__velquinTest.appStore.getState().project;
     // The console lines since the play began, as far as its last 60 reach.
     const since = (window.__velquinConsoleCount || 0) - window.__soakConsoleFrom;
     return { frames: window.__soak, click: window.__soakClick,
       playhead: window.__velquinTest.editorStore.getState().playheadMs,
       // The output ends at the trim end, or where the recording does when it is shorter.
       lastKeptMs: Math.min(p.trimEndMs, p.recording.durationMs),
       // The player's own warnings during the play (seeks made again, a standing video sought afresh).
       warnings: since > 0 ? (window.__velquinConsole || []).slice(-since).filter((l) => l.includes("preview:")) : [],
       video: { t: v.currentTime, duration: v.duration, paused: v.paused, seeking: v.seeking, ready: v.readyState } };`,
  );
  const playing = frames.filter((f) => f[2]);
  // A stall is the time the shown moment stands still: the mapped clock
  // draws a frame on every tick even while it waits for a standing video.
  let longestStallMs = 0;
  let stallAtMs = null;
  let since = playing.length > 0 ? playing[0] : null;
  for (const f of frames.slice(frames.indexOf(playing[0]) + 1)) {
    if (!since || f[1] <= since[1]) continue;
    if (f[0] - since[0] > longestStallMs) {
      longestStallMs = f[0] - since[0];
      stallAtMs = since[1];
    }
    since = f;
  }
  if (!stopped && since) {
    const standing = frames[frames.length - 1][0] - since[0];
    if (standing > longestStallMs) {
      longestStallMs = standing;
      stallAtMs = since[1];
    }
  }
  const shown = playing.map((f) => f[1]);
  const cuts = edit.cuts.map((c) => ({
    ...c,
    crossed: shown.some((ms) => ms < c.startMs) && shown.some((ms) => ms >= c.endMs) && !shown.some((ms) => ms > c.startMs && ms < c.endMs),
  }));
  // How far the separate sound was from the shown moment: the median and
  // the worst over the frames drawn while it played.
  const drift = playing.filter((f) => f[3] !== null && f[3] !== undefined).map((f) => Math.abs(f[3] - f[1])).sort((a, b) => a - b);
  const soundDrift = drift.length > 0 ? { frames: drift.length, medianMs: Math.round(drift[drift.length >> 1]), worstMs: Math.round(drift[drift.length - 1]) } : null;
  const spanMs = playing.length > 1 ? playing[playing.length - 1][0] - playing[0][0] : 0;
  return {
    stopped,
    endReached: stopped && Math.abs(playhead - lastKeptMs) < 0.5,
    playhead,
    lastKeptMs,
    cuts,
    frames: playing.length,
    firstFrameMs: playing.length > 0 ? playing[0][0] - click : null,
    longestStallMs: Math.round(longestStallMs),
    stallAtMs: stallAtMs === null ? null : Math.round(stallAtMs),
    fps: spanMs > 0 ? ((playing.length - 1) * 1000) / spanMs : 0,
    wallMs,
    video,
    warnings,
    soundDrift,
  };
}

/** CPU seconds (user + system) a process and its threads used so far. */
export function cpuSeconds(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) / 100; // clock ticks of 10 ms (CLK_TCK)
  } catch {
    return 0;
  }
}

/** The program's web processes: children of the program named WebKitWebProcess. */
export function webProcesses(programPid) {
  const out = [];
  const walk = (pid) => {
    let kids = [];
    try {
      for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
        const text = fs.readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim();
        if (text) kids.push(...text.split(/\s+/).map(Number));
      }
    } catch {
      kids = [];
    }
    for (const kid of kids) {
      try {
        if (fs.readFileSync(`/proc/${kid}/comm`, "utf8").trim().startsWith("WebKitWebProces")) out.push(kid);
      } catch {
        // gone
      }
      walk(kid);
    }
  };
  walk(programPid);
  return out;
}
