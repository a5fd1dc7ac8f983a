// Core dumps of the program and its web processes, for the end-to-end and
// soak harnesses. A crash seen once in a hundred runs is worth its core:
//
// - every process the harness starts for the program gets an unlimited core
//   size (`withCores(command, args)` wraps it in a shell that raises the
//   limit and execs it, so the process id stays the one the harness knows);
//   the program and WebKit's processes inherit it;
// - the kernel's core pattern is set, when this machine lets us (root, a
//   writable /proc/sys), to one absolute folder, CORE_DIR, named by program
//   and global process id; otherwise the system's own pattern stays and the
//   harness says so once (a relative pattern then writes into the crashing
//   process's working folder, which the harness makes the test's own);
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

let prepared = null;

/**
 * Makes CORE_DIR and points the kernel's core pattern at it where allowed.
 * Gives { pattern, ours }: the pattern in force, and whether it is ours.
 */
export function prepareCores() {
  if (prepared) return prepared;
  let current = "";
  try {
    current = fs.readFileSync(PATTERN_FILE, "utf8").trim();
  } catch {
    // no /proc: nothing to say
  }
  try {
    fs.mkdirSync(CORE_DIR, { recursive: true });
    fs.chmodSync(CORE_DIR, 0o1777);
  } catch {
    // another user made it: it is still writable for cores
  }
  // VELQUIN_E2E_CORE_PATTERN=keep leaves the system's pattern alone (a
  // machine whose crash handler must stay).
  if (current !== PATTERN && process.env.VELQUIN_E2E_CORE_PATTERN !== "keep") {
    try {
      fs.writeFileSync(PATTERN_FILE, PATTERN);
      current = fs.readFileSync(PATTERN_FILE, "utf8").trim();
    } catch (err) {
      console.error(
        `cores: the core pattern stays "${current}" (it cannot be set here: ${err.code ?? err.message}); ` +
          (current.startsWith("|")
            ? "cores go to the system's handler, not to the test's folder"
            : "a crashing process writes its core into its working folder"),
      );
    }
  }
  if (current !== PATTERN && process.env.VELQUIN_E2E_CORE_PATTERN === "keep") {
    console.error(`cores: the core pattern stays "${current}" (VELQUIN_E2E_CORE_PATTERN=keep)`);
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
