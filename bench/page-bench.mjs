// The page benchmark: what the desktop program's page costs while nobody
// touches it, and how soon it shows after a start. Run it with
// bench/page-bench.sh.
//
// 1. Starts: the program started plainly (as scripts/run.sh starts it, no
//    WebDriver) on a private Xvfb, PAGE_BENCH_STARTS times (default 10) with
//    one HOME. A stream of the display (ffmpeg x11grab, 30 frames a second,
//    scaled down) tells when the window first showed anything, what it showed
//    before the page (the theme's background or not) and when the page was
//    drawn (the window area holds many colours). Prints median and worst of
//    start to first painted page, and every start whose page never showed or
//    whose web process was lost. PAGE_BENCH_COMMAND runs another command in
//    place of the program (e.g. "scripts/run.sh", which builds first).
// 2. Idle: the web process's CPU over 10 s (PAGE_BENCH_IDLE_S) on the idle
//    recorder screen, right after it shows and once its animations have
//    ended, and on the idle editor with a recording open; the program's own
//    process beside it. Target: at most 5 % of one core.
// 3. The microphone meter, in a program of its own started straight into the
//    expanded recorder: the meter shown, and
//    with it hidden by a style the benchmark injects (what is left is the
//    microphone and the level analysis; the difference is what drawing the
//    meter costs: target at most 10 % of one core), for WebKit's stand-in
//    microphone and two signals the benchmark gives the page as its
//    microphone (see MIC_SIGNALS): a voice-like one (noise swelling and fading three times a second) and
//    bursts (a tone in every 1.3 s over a hum: the level jumps up and falls
//    back, a few large changes a second). Beside each: the meter's changes a
//    second and the web process's busiest threads (the software GL
//    rasteriser's "llvmpipe" threads compose the page's layers).
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { childPids, ended, startDesktop, waitFor } from "../tests/e2e/support/desktop.mjs";
import { makeProject, makeRecording } from "../tests/e2e/support/fixture.mjs";

const STARTS = Number(process.env.PAGE_BENCH_STARTS ?? 10);
const IDLE_S = Number(process.env.PAGE_BENCH_IDLE_S ?? 10);
const COMMAND = process.env.PAGE_BENCH_COMMAND ?? null;
const binary = process.env.VELQUIN_BINARY;
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length === 0 ? NaN : s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// The display is streamed at a tenth of its size: 192 × 108 pixels, RGB.
const SCREEN = [1920, 1080];
const SMALL = [192, 108];
const FRAME_BYTES = SMALL[0] * SMALL[1] * 3;
// The main window, 1280 × 820, centred on the display: the middle of its area.
const AREA = { x0: 70, x1: 122, y0: 30, y1: 78 };
const THEME = [0x13, 0x17, 0x20];

/** What one small frame shows in the window's area. */
function look(frame) {
  const colours = new Map();
  let theme = 0;
  let white = 0;
  let all = 0;
  for (let y = AREA.y0; y < AREA.y1; y++) {
    for (let x = AREA.x0; x < AREA.x1; x++) {
      const i = (y * SMALL[0] + x) * 3;
      const [r, g, b] = [frame[i], frame[i + 1], frame[i + 2]];
      const key = (r << 16) | (g << 8) | b;
      colours.set(key, (colours.get(key) ?? 0) + 1);
      all++;
      if (Math.abs(r - THEME[0]) <= 3 && Math.abs(g - THEME[1]) <= 3 && Math.abs(b - THEME[2]) <= 3) theme++;
      if (r > 235 && g > 235 && b > 235) white++;
    }
  }
  if (colours.size > 40) return "page";
  if (theme > all * 0.9) return "theme background";
  if (white > all * 0.9) return "white";
  const [common, count] = [...colours].reduce((a, b) => (b[1] > a[1] ? b : a));
  if (common === 0 && count > all * 0.9) return "nothing";
  return `other (#${common.toString(16).padStart(6, "0")})`;
}

function startXvfb(dir) {
  const displayFile = path.join(dir, "display");
  const fd = fs.openSync(displayFile, "w");
  // A plain server: no -noreset, as a user's would be.
  const proc = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", `${SCREEN[0]}x${SCREEN[1]}x24`, "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", fd],
  });
  fs.closeSync(fd);
  return { proc, displayFile };
}

/** Kills a process group and waits until its leader is gone. */
async function killGroup(pid) {
  for (const signal of ["SIGTERM", "SIGKILL"]) {
    try {
      process.kill(-pid, signal);
    } catch {
      return;
    }
    for (let i = 0; i < 40 && !ended(pid); i++) await sleep(50);
    if (ended(pid)) break;
  }
}

async function measureStarts() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "velquin-page-bench-"));
  const xvfb = startXvfb(dir);
  const display = `:${await waitFor("Xvfb", () => fs.readFileSync(xvfb.displayFile, "utf8").trim())}`;
  const env = {
    ...process.env,
    DISPLAY: display,
    HOME: path.join(dir, "home"),
    XDG_DATA_HOME: path.join(dir, "home/.local/share"),
    XDG_CONFIG_HOME: path.join(dir, "home/.config"),
    XDG_CACHE_HOME: path.join(dir, "home/.cache"),
    XDG_RUNTIME_DIR: path.join(dir, "run"),
    NO_AT_BRIDGE: "1",
  };
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  fs.mkdirSync(env.HOME, { recursive: true });
  // The display, streamed from before the start to after the page showed.
  const grab = spawn(
    "ffmpeg",
    ["-v", "error", "-f", "x11grab", "-framerate", "30", "-video_size", SCREEN.join("x"), "-i", display,
      "-vf", `scale=${SMALL.join(":")}:flags=area`, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
    { stdio: ["ignore", "pipe", "ignore"], env },
  );
  let pending = Buffer.alloc(0);
  let onFrame = () => undefined;
  grab.stdout.on("data", (chunk) => {
    const at = performance.now();
    pending = Buffer.concat([pending, chunk]);
    while (pending.length >= FRAME_BYTES) {
      onFrame(look(pending.subarray(0, FRAME_BYTES)), at);
      pending = pending.subarray(FRAME_BYTES);
    }
  });
  await waitFor("the display stream", () => new Promise((resolve) => {
    onFrame = () => resolve(true);
  }), 10000);

  const results = [];
  try {
    for (let i = 0; i < STARTS; i++) {
      const log = path.join(dir, `start-${i}.log`);
      const out = fs.openSync(log, "w");
      const seen = [];
      let firstShown = null;
      let painted = null;
      // The previous start's window gone from the display first.
      let clear = false;
      onFrame = (what) => {
        clear = what === "nothing";
      };
      await waitFor("the display to be clear", () => clear, 30000);
      const t0 = performance.now();
      onFrame = (what, at) => {
        if (painted !== null) return;
        if (what !== "nothing" && firstShown === null) firstShown = at - t0;
        if (what !== "nothing" && what !== "page" && !seen.includes(what)) seen.push(what);
        if (what === "page") painted = at - t0;
      };
      const [cmd, ...args] = COMMAND ? COMMAND.split(" ") : [binary];
      const program = spawn(cmd, args, { cwd: root, env, stdio: ["ignore", out, out], detached: true });
      fs.closeSync(out);
      try {
        await waitFor("the page", () => painted !== null || ended(program.pid), COMMAND ? 600000 : 60000);
      } catch {
        // counted below as a start whose page never showed
      }
      // A moment more: a web process lost right after the first paint counts too.
      await sleep(1000);
      const text = fs.readFileSync(log, "utf8");
      const crashed = /crashed|ran out of memory/.test(text);
      const webAlive = childPids(program.pid).some((pid) => {
        try {
          return fs.readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces");
        } catch {
          return false;
        }
      });
      const choice = (text.match(/the page is drawn [^\n]*/) ?? [""])[0];
      results.push({ start: i + 1, painted, firstShown, before: seen.join(", ") || "-", crashed, webAlive, choice });
      await killGroup(program.pid);
      await sleep(300);
    }
  } finally {
    grab.kill("SIGTERM");
    xvfb.proc.kill("SIGTERM");
    await sleep(200);
    fs.rmSync(dir, { recursive: true, force: true });
  }
  return results;
}

/** CPU seconds (user + system) of a process, from /proc. */
function cpuSeconds(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(f[11]) + Number(f[12])) / 100; // utime, stime in clock ticks of 1/100 s
  } catch {
    return 0;
  }
}

const webProcesses = (programPid) =>
  childPids(programPid).filter((pid) => {
    try {
      return fs.readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces");
    } catch {
      return false;
    }
  });

/**
 * CPU seconds of each thread of a process, summed by the thread's name with
 * its number left out (llvmpipe-0, llvmpipe-1 … count as "llvmpipe"); the
 * process's first thread is "main".
 */
function threadSeconds(pid) {
  const out = new Map();
  let tasks = [];
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return out;
  }
  for (const tid of tasks) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
      const name = tid === String(pid) ? "main" : stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")).replace(/-?\d+$/, "");
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      out.set(name, (out.get(name) ?? 0) + (Number(f[11]) + Number(f[12])) / 100);
    } catch {
      // the thread ended meanwhile
    }
  }
  return out;
}

/**
 * Per-cent of one core used by the web processes and the program over
 * `seconds`, and by the web processes' threads (by name, the busiest first,
 * those above 1 %).
 */
async function cpuOver(programPid, seconds) {
  const web = webProcesses(programPid);
  const threads0 = web.map(threadSeconds);
  const w0 = web.reduce((s, pid) => s + cpuSeconds(pid), 0);
  const p0 = cpuSeconds(programPid);
  const t0 = performance.now();
  await sleep(seconds * 1000);
  const wall = (performance.now() - t0) / 1000;
  const w1 = web.reduce((s, pid) => s + cpuSeconds(pid), 0);
  const p1 = cpuSeconds(programPid);
  const byThread = new Map();
  web.forEach((pid, i) => {
    for (const [name, s1] of threadSeconds(pid)) byThread.set(name, (byThread.get(name) ?? 0) + s1 - (threads0[i].get(name) ?? 0));
  });
  const threads = [...byThread]
    .map(([name, s]) => ({ name, percent: (s / wall) * 100 }))
    .filter((t) => t.percent >= 1)
    .sort((a, b) => b.percent - a.percent);
  return { web: ((w1 - w0) / wall) * 100, program: ((p1 - p0) / wall) * 100, threads };
}

/** The running animations of the page, but for those of `except` (a selector). */
const animationsRunning = (driver, except) =>
  driver.executeScript(
    "return document.getAnimations().filter((a) => a.playState === 'running' && !(arguments[0] && a.effect?.target?.matches?.(arguments[0]))).length",
    except ?? null,
  );

/**
 * What the meter hears. Driven through WebDriver the program gives the page
 * WebKit's stand-in microphone (a short tone about every second over a low
 * hum), whatever the sound server plays: that one first, as the page opens
 * it. For the others the benchmark hands the meter a microphone of its own:
 * `getUserMedia` answers a stream the page makes from one period of the
 * signal, looped (a Web Audio buffer into a media stream destination), which
 * adds its own work to both rows. `sample(t)` gives the signal at `t`
 * seconds of the period. A voice-like signal moves the level a little at
 * nearly every publication; bursts make it jump to the top and fall back by
 * the meter's decay, a few large changes a second.
 */
const MIC_SIGNALS = [
  { name: "stand-in microphone", period: null, sample: null },
  // Noise swelling and fading three times a second.
  { name: "voice-like", period: 1, sample: "(Math.random() * 2 - 1) * 0.5 * (1 - 0.9 * (0.5 + 0.5 * Math.sin(2 * Math.PI * 3 * t)))" },
  // A 440 Hz tone for 0.15 s in every 1.3 s over a low hum, so that the
  // level rests above nothing as a real microphone's does (resting at
  // nothing, the same bursts cost the drawing much less).
  {
    name: "bursts",
    period: 1.3,
    sample: "(t < 0.15 ? 0.7 * Math.sin(2 * Math.PI * 440 * t) : 0) + 0.1 * Math.sin(2 * Math.PI * 150 * t)",
  },
];

/** Gives the page's next microphone the signal, then opens the meter again (its switch off and on). */
const hearSignal = (driver, signal) =>
  driver.executeScript(`
    const [period, sample] = [arguments[0], new Function("t", "return " + arguments[1])];
    navigator.mediaDevices.getUserMedia = async () => {
      // One signal plays at a time: the one the meter heard before stops.
      void window.__pageBenchMicrophone?.close();
      const context = new AudioContext();
      window.__pageBenchMicrophone = context;
      const buffer = context.createBuffer(1, Math.round(period * context.sampleRate), context.sampleRate);
      const data = buffer.getChannelData(0);
      for (let i = 0; i < data.length; i++) data[i] = sample(i / context.sampleRate);
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.loop = true;
      const out = context.createMediaStreamDestination();
      source.connect(out);
      source.start();
      return out.stream;
    };
    const toggle = document.querySelector("[data-testid=recorder-screen].is-expanded [role=switch][aria-label=Microphone]");
    toggle.click();
    setTimeout(() => toggle.click(), 300);`, signal.period, signal.sample);

/** Counts the meter's published levels from now on (in the page). */
const countLevels = (driver) =>
  driver.executeScript(`
    window.__pageBenchLevels?.disconnect();
    window.__pageBenchLevelCount = 0;
    window.__pageBenchLevels = new MutationObserver((changes) => { window.__pageBenchLevelCount += changes.length; });
    window.__pageBenchLevels.observe(document.querySelector(".mic-meter"), { attributes: true, attributeFilter: ["data-level"] });`);

/** CPU over IDLE_S and the meter's changes a second meanwhile. */
async function meterRow(app, screen) {
  await countLevels(app.driver);
  const cpu = await cpuOver(app.programPid, IDLE_S);
  const changes = (await app.driver.executeScript("return window.__pageBenchLevelCount")) / IDLE_S;
  return { screen, ...cpu, changes };
}

/**
 * The expanded recorder with a microphone that hears something, with the
 * meter shown and then hidden (by a style the benchmark injects: what is
 * left is the microphone and the level analysis), for each of MIC_SIGNALS.
 */
async function measureMicrophoneMeter() {
  // A program of its own, started straight into the expanded recorder: after
  // the collapsed recorder in the same program, the meter's changes cost a
  // fraction of what they cost a user who opens the recorder expanded.
  const app = await startDesktop({ name: "page-bench-meter" });
  try {
    return await meterRows(app);
  } finally {
    await app.stop();
  }
}

async function meterRows(app) {
  const { driver } = app;
  const rows = [];
  const settings = (await app.bridge({ cmd: "get_settings", args: {} })).ok;
  await app.bridge({ cmd: "save_settings", args: { newSettings: { ...settings, onboardingDone: true, hotkeysEnabled: false } } });
  await driver.executeScript('localStorage.setItem("velquin.recorder.expanded", "1"); location.reload();');
  await waitFor("the expanded recorder with its microphone meter", () =>
    driver.executeScript('return !!document.querySelector("[data-testid=recorder-screen].is-expanded .mic-meter")'));
  for (const signal of MIC_SIGNALS) {
    if (signal.sample) {
      await hearSignal(driver, signal);
      await sleep(1000);
    }
    await waitFor(`the meter to show a level of the ${signal.name} signal`, () =>
      driver.executeScript('return Number(document.querySelector(".mic-meter")?.dataset.level) > 0'), 60000);
    // The meter's own transitions run on as long as the level moves.
    await waitFor("the recorder's other animations to end", async () => (await animationsRunning(driver, ".mic-meter *")) === 0, 60000);
    rows.push(await meterRow(app, `${signal.name}: meter shown`));
    await driver.executeScript(`
      const style = document.createElement("style");
      style.id = "page-bench-no-meter";
      style.textContent = ".mic-meter { display: none !important; }";
      document.head.append(style);`);
    await waitFor("the meter hidden", () =>
      driver.executeScript('return getComputedStyle(document.querySelector(".mic-meter")).display === "none"'));
    await sleep(1000);
    rows.push(await meterRow(app, `${signal.name}: meter hidden`));
    await driver.executeScript('document.getElementById("page-bench-no-meter").remove();');
  }
  await driver.executeScript('localStorage.removeItem("velquin.recorder.expanded");');
  return rows;
}

async function measureIdle() {
  const app = await startDesktop({ name: "page-bench" });
  const { driver } = app;
  const rows = [];
  try {
    const settings = (await app.bridge({ cmd: "get_settings", args: {} })).ok;
    await app.bridge({ cmd: "save_settings", args: { newSettings: { ...settings, onboardingDone: true, hotkeysEnabled: false } } });
    await driver.executeScript("location.reload()");
    await waitFor("the recorder screen", () => driver.executeScript('return !!document.querySelector("[data-testid=record-button]")'));
    rows.push({ screen: "recorder, the first 10 s", ...(await cpuOver(app.programPid, IDLE_S)) });
    await waitFor("the recorder's animations to end", () =>
      driver.executeScript('return document.getAnimations().every((a) => a.playState !== "running");'), 60000);
    rows.push({ screen: "recorder, idle", ...(await cpuOver(app.programPid, IDLE_S)) });

    const log = await app.bridge({ cmd: "diagnostics_log_path", args: {} });
    const folder = path.join(path.dirname(log.ok), "recordings", "rec-1700000002");
    const recording = await makeRecording(folder, { durationMs: 6000 });
    const project = makeProject(recording, (p) => ({ ...p, name: "Page benchmark" }));
    // Opened as a saved project is (load_project): the media server serves
    // only what the program itself handed out.
    const file = path.join(folder, "page-bench.screenproj");
    fs.writeFileSync(file, JSON.stringify(project, null, 2));
    const loaded = await app.bridge({ cmd: "load_project", args: { path: file } });
    if (loaded.err !== undefined) throw new Error(`load_project: ${loaded.err}`);
    const cursor = JSON.parse(fs.readFileSync(recording.cursorDataPath, "utf8"));
    await driver.executeScript("window.__velquinTest.appStore.getState().openEditor(arguments[0], { cursorData: arguments[1] })", loaded.ok, cursor);
    await waitFor("the preview's video to hold a frame", () =>
      driver.executeScript('const v = document.querySelector("[data-testid=preview-video]"); return v && v.readyState >= 2;'), 60000);
    await waitFor("the editor's animations to end", () =>
      driver.executeScript('return document.getAnimations().every((a) => a.playState !== "running");'), 60000);
    // The media pipeline goes on loading the recording for a few seconds
    // after its first frame: idle is after that.
    await sleep(5000);
    rows.push({ screen: "editor, idle", ...(await cpuOver(app.programPid, IDLE_S)) });
    return rows;
  } finally {
    await app.stop();
  }
}

async function main() {
  const starts = await measureStarts();
  console.log(`\nStart to first painted page, ${starts.length} starts${COMMAND ? ` of "${COMMAND}"` : ""} (window shown before it: what it showed)`);
  console.log("start  first shown  page      before the page      web process");
  for (const r of starts) {
    const ms = (v) => (v === null ? "never" : `${Math.round(v)} ms`).padStart(9);
    const web = r.crashed ? "crashed" : r.webAlive === false ? "gone" : "ok";
    console.log(`${String(r.start).padStart(5)}  ${ms(r.firstShown)}  ${ms(r.painted)}  ${r.before.padEnd(19)}  ${web}`);
  }
  const painted = starts.filter((r) => r.painted !== null).map((r) => r.painted);
  console.log(
    `median ${Math.round(median(painted))} ms, worst ${painted.length === starts.length ? `${Math.round(Math.max(...painted))} ms` : "never"}; ` +
      `${painted.length}/${starts.length} painted, ${starts.filter((r) => r.crashed).length} web processes lost`,
  );
  if (starts[0]?.choice) console.log(`the program: ${starts[0].choice}`);
  if (process.env.PAGE_BENCH_SKIP_IDLE === "1") return;

  const idle = await measureIdle();
  const meter = await measureMicrophoneMeter();
  console.log(`\nCPU over ${IDLE_S} s, per cent of one core (target for the web process: at most 5 %)`);
  console.log("screen                                 web process  program");
  for (const r of idle) console.log(`${r.screen.padEnd(37)}  ${r.web.toFixed(1).padStart(10)} %  ${r.program.toFixed(1).padStart(6)} %`);
  console.log(`\nThe expanded recorder's microphone meter, CPU over ${IDLE_S} s (target: the meter shown adds at most 10 % of a core to it hidden)`);
  console.log(`${"microphone hears: meter".padEnd(40)}  web process  program  levels/s  web process's threads (% of a core)`);
  for (const r of meter) {
    const threads = r.threads.map((t) => `${t.name} ${t.percent.toFixed(0)}`).join(", ");
    console.log(`${r.screen.padEnd(40)}  ${r.web.toFixed(1).padStart(10)} %  ${r.program.toFixed(1).padStart(5)} %  ${r.changes.toFixed(1).padStart(8)}  ${threads}`);
  }
  for (const signal of MIC_SIGNALS) {
    const shown = meter.find((r) => r.screen === `${signal.name}: meter shown`);
    const hidden = meter.find((r) => r.screen === `${signal.name}: meter hidden`);
    if (shown && hidden) console.log(`${signal.name}: drawing the meter adds ${(shown.web - hidden.web).toFixed(1)} % of a core`);
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
