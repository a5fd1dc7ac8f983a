// Core dumps of the program and its web processes, for the end-to-end and
// soak harnesses. A crash seen once in a hundred runs is worth its core:
//
// - every process the harness starts for the program gets an unlimited core
//   size (`withCores(command, args)` wraps it in a shell that raises the
//   limit and execs it, so the process id stays the one the harness knows);
//   the program and WebKit's processes inherit it;
// - the kernel's core pattern is the whole machine's: it stays as the
//   system set it, so a crash anywhere else still goes to the system's own
//   handler. A relative pattern (`core`) writes into the crashing process's
//   working folder, which the harness then makes the test's own; a pattern
//   piped to a handler (systemd-coredump, apport) keeps the cores there.
//   Only when asked (VELQUIN_E2E_CORE_PATTERN=set, root with a writable
//   /proc/sys) is it pointed at one absolute folder, CORE_DIR, named by
//   program and global process id, and then put back as it was once the
//   last harness that asked for it has ended (several test files run at
//   once, so the first one's pattern is kept in CORE_DIR with the process
//   ids that hold it; one killed outright is dropped by the next);
// - `watchProcesses(rootPid)` notes every process under the program while
//   it runs, so that a core can be told apart from other runs' on a machine
//   that runs several at once;
// - `collectCores(...)` moves the cores of those processes out of the way,
//   prints a backtrace of every thread with gdb (when installed), and keeps
//   them under build/e2e/cores/ when the run failed (or always, with
//   VELQUIN_E2E_KEEP_CORES=1); a passing run's cores are removed.
//
// None of this may fail a test: every step that cannot be done is skipped
// with a line on standard error.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

export const CORE_DIR = "/tmp/velquin-cores";
const PATTERN = `${CORE_DIR}/core.%e.%P`;
const PATTERN_FILE = "/proc/sys/kernel/core_pattern";

const HOLDERS_FILE = `${CORE_DIR}/pattern-holders.json`;
const LOCK_DIR = `${CORE_DIR}/pattern-lock`;

let prepared = null;

function readPattern() {
  try {
    return fs.readFileSync(PATTERN_FILE, "utf8").trim();
  } catch {
    return "";
  }
}

/** Whether process `pid` is alive (one of another user's counts). */
export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (err) {
    return err.code === "EPERM";
  }
}

/** Runs `fn` while holding CORE_DIR's lock (a folder made atomically; one left by a killed run is taken after 30 s). */
function underLock(fn) {
  const deadline = Date.now() + 30000;
  for (;;) {
    try {
      fs.mkdirSync(LOCK_DIR);
      break;
    } catch (err) {
      if (err.code !== "EEXIST") throw err;
      let stale = false;
      try {
        stale = Date.now() - fs.statSync(LOCK_DIR).mtimeMs > 30000;
      } catch {
        continue; // just released
      }
      if (stale || Date.now() > deadline) {
        fs.rmSync(LOCK_DIR, { recursive: true, force: true });
        continue;
      }
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 20);
    }
  }
  try {
    return fn();
  } finally {
    fs.rmSync(LOCK_DIR, { recursive: true, force: true });
  }
}

/** The pattern the system had before any harness set ours, and the living processes that hold ours. */
function readHolders() {
  try {
    const state = JSON.parse(fs.readFileSync(HOLDERS_FILE, "utf8"));
    if (typeof state.original === "string" && Array.isArray(state.holders)) {
      return { original: state.original, holders: state.holders.filter((pid) => Number.isInteger(pid) && alive(pid)) };
    }
  } catch {
    // none yet
  }
  return null;
}

function writeHolders(state) {
  const tmp = `${HOLDERS_FILE}.${process.pid}`;
  fs.writeFileSync(tmp, JSON.stringify(state));
  fs.renameSync(tmp, HOLDERS_FILE);
}

/** Points the core pattern at CORE_DIR for as long as this process holds it; gives the pattern it replaced. */
function holdPattern() {
  return underLock(() => {
    // A run killed outright leaves its holders behind: the pattern they
    // saved is still the system's, whatever reads there now.
    const state = readHolders() ?? { original: readPattern(), holders: [] };
    fs.writeFileSync(PATTERN_FILE, PATTERN);
    state.holders.push(process.pid);
    writeHolders(state);
    return state.original;
  });
}

let holding = false;

/** Lets go of the pattern; the last holder puts the system's back. Safe to call more than once. */
export function releaseCorePattern() {
  if (!holding) return;
  holding = false;
  try {
    underLock(() => {
      const state = readHolders();
      if (!state) return;
      state.holders = state.holders.filter((pid) => pid !== process.pid);
      if (state.holders.length > 0) return writeHolders(state);
      fs.writeFileSync(PATTERN_FILE, state.original);
      fs.rmSync(HOLDERS_FILE, { force: true });
    });
  } catch (err) {
    console.error(`cores: the core pattern could not be put back: ${err.message}`);
  }
}

function releaseOnExit() {
  process.on("exit", releaseCorePattern);
  for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
    process.once(signal, () => {
      releaseCorePattern();
      process.kill(process.pid, signal);
    });
  }
}

/**
 * Makes CORE_DIR and, when asked to (VELQUIN_E2E_CORE_PATTERN=set) and
 * allowed, points the kernel's core pattern at it until this process ends.
 * Gives { pattern, ours }: the pattern in force, and whether it is ours.
 */
export function prepareCores() {
  if (prepared) return prepared;
  let current = readPattern();
  if (process.env.VELQUIN_E2E_CORE_PATTERN === "set") {
    try {
      fs.mkdirSync(CORE_DIR, { recursive: true });
      fs.chmodSync(CORE_DIR, 0o1777);
    } catch {
      // another user made it: it is still writable for cores
    }
    try {
      holding = true;
      releaseOnExit();
      const original = holdPattern();
      current = readPattern();
      console.error(`cores: the core pattern is "${current}" until the tests end, then "${original}" again`);
    } catch (err) {
      holding = false;
      current = readPattern();
      console.error(`cores: the core pattern stays "${current}" (it cannot be set here: ${err.code ?? err.message})`);
    }
  }
  if (current !== PATTERN) {
    console.error(
      `cores: the system's core pattern "${current}" stays; ` +
        (current.startsWith("|")
          ? "cores go to the system's handler, not to the test's folder"
          : "a crashing process writes its core into the test's folder"),
    );
  }
  prepared = { pattern: current, ours: current === PATTERN };
  return prepared;
}

/** [command, args] that start `command args` with an unlimited core size (same process id). */
export function withCores(command, args) {
  return ["/bin/sh", ["-c", 'ulimit -c unlimited 2>/dev/null || ulimit -c "$(ulimit -H -c)" 2>/dev/null; exec "$0" "$@"', command, ...args]];
}

function comm(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return null;
  }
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
    // gone
  }
  return out;
}

/**
 * Notes, every `everyMs`, each process under `rootPid` (the program's driver)
 * with its name and executable; `stop()` ends the watch; `seen` holds them
 * (pid → { comm, exe }).
 */
export function watchProcesses(rootPid, everyMs = 500) {
  const seen = new Map();
  const look = () => {
    const todo = [rootPid];
    while (todo.length > 0) {
      const pid = todo.pop();
      if (!seen.has(pid)) {
        const name = comm(pid);
        if (name !== null) {
          let exe = null;
          try {
            exe = fs.readlinkSync(`/proc/${pid}/exe`);
          } catch {
            // not ours to read, or gone
          }
          seen.set(pid, { comm: name, exe });
        }
      }
      todo.push(...childPids(pid));
    }
  };
  look();
  const timer = setInterval(look, everyMs);
  timer.unref();
  return {
    seen,
    look,
    stop() {
      clearInterval(timer);
      look();
    },
  };
}

/** Whether gdb is installed. */
function hasGdb() {
  return (process.env.PATH ?? "/usr/bin").split(":").some((dir) => dir && fs.existsSync(path.join(dir, "gdb")));
}

/** The executable a core of process `name` came from, as far as the names tell. */
function executableFor(info, name, binary) {
  if (info?.exe && fs.existsSync(info.exe)) return info.exe;
  if (/^velquin/.test(name)) return binary;
  for (const dir of ["/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1", "/usr/libexec/webkit2gtk-4.1"]) {
    const file = path.join(dir, name);
    if (fs.existsSync(file)) return file;
  }
  return null;
}

/** Every thread's backtrace of a core, as gdb gives it (a few lines' excuse when it cannot). */
export function backtrace(exe, core, timeoutMs = 180000) {
  if (!hasGdb()) return "(no gdb installed: no backtrace)";
  if (!exe) return "(the crashed executable is unknown: no backtrace)";
  try {
    return execFileSync(
      "gdb",
      ["-batch", "-nx", "-ex", "set pagination off", "-ex", "bt 40", "-ex", "thread apply all bt 40", exe, core],
      { encoding: "utf8", timeout: timeoutMs, maxBuffer: 64 << 20, stdio: ["ignore", "pipe", "pipe"] },
    )
      .split("\n")
      .filter((l) => !/^(\[New LWP|warning: |Reading symbols|Downloading|\[Thread debugging|Using host libthread)/.test(l))
      .join("\n");
  } catch (err) {
    return `(gdb failed: ${String(err.message ?? err).split("\n")[0]})\n${err.stdout ?? ""}`;
  }
}

/** The core files in `dir` of the processes in `pids` (core.NAME.PID, or core.PID / core); every one when `pids` is null. */
function coresIn(dir, pids) {
  let names = [];
  try {
    names = fs.readdirSync(dir);
  } catch {
    return [];
  }
  const out = [];
  for (const file of names) {
    const m = /^core(?:\.(.+))?\.(\d+)$/.exec(file) ?? (file === "core" ? [file, null, null] : null);
    if (!m) continue;
    const pid = m[2] === null ? null : Number(m[2]);
    if (pids !== null && (pid === null || !pids.has(pid))) continue;
    out.push({ file: path.join(dir, file), pid, name: m[1] ?? null });
  }
  return out;
}

/**
 * Finds the cores of the watched processes (in CORE_DIR, and in `workDir`
 * for a relative system pattern), prints what crashed with its backtrace,
 * and keeps them under `keepDir` when `keep`, else removes them. Gives the
 * cores found as [{ name, pid, file }] (file: where it was kept, or null).
 */
export function collectCores({ watch, workDir, keepDir, keep, binary, label }) {
  const found = [];
  try {
    watch.stop();
    const pids = new Set(watch.seen.keys());
    // The test's own working folder holds only its own processes' cores.
    const cores = [...coresIn(CORE_DIR, pids), ...(workDir ? coresIn(workDir, null) : [])];
    for (const core of cores) {
      const info = core.pid !== null ? watch.seen.get(core.pid) : null;
      const name = info?.comm ?? core.name ?? "unknown";
      const exe = executableFor(info, name, binary);
      console.error(`[${label}] CRASH: ${name} (process ${core.pid ?? "?"}) left a core: ${core.file}`);
      console.error(`[${label}] backtrace of ${name}:\n${backtrace(exe, core.file)}`);
      let kept = null;
      if (keep) {
        try {
          fs.mkdirSync(keepDir, { recursive: true });
          kept = path.join(keepDir, `${label}-${path.basename(core.file)}`);
          try {
            fs.renameSync(core.file, kept);
          } catch {
            fs.copyFileSync(core.file, kept);
            fs.rmSync(core.file, { force: true });
          }
          console.error(`[${label}] kept the core as ${kept}${exe ? ` (executable ${exe})` : ""}`);
        } catch (err) {
          console.error(`[${label}] could not keep the core ${core.file}: ${err.message}`);
          kept = null;
        }
      } else {
        fs.rmSync(core.file, { force: true });
      }
      found.push({ name, pid: core.pid, file: kept });
    }
  } catch (err) {
    console.error(`[${label}] looking for cores failed: ${err?.message ?? err}`);
  }
  return found;
}
