// The harness and the machine's crash handler: the kernel's core pattern is
// the whole system's, so the tests leave it as they found it. It is set only
// when asked (VELQUIN_E2E_CORE_PATTERN=set) and then put back by the last
// harness process that held it, however the others ended.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { CORE_DIR, alive } from "./support/cores.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const PATTERN_FILE = "/proc/sys/kernel/core_pattern";
const OURS = `${CORE_DIR}/core.%e.%P`;
const readPattern = () => fs.readFileSync(PATTERN_FILE, "utf8").trim();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The pattern is the whole machine's: two runs of this file at once (test
// runs of two clones side by side) would each see the other's pattern and
// take it for the system's. They take turns, through a folder made
// atomically that names its owner; an owner that died leaves it to the next.
const TURN = `${CORE_DIR}/pattern-test-turn`;

async function takeTurn() {
  fs.mkdirSync(CORE_DIR, { recursive: true });
  try {
    fs.chmodSync(CORE_DIR, 0o1777);
  } catch {
    // another user made it: it is still writable
  }
  const deadline = Date.now() + 20 * 60_000;
  for (;;) {
    try {
      fs.mkdirSync(TURN);
      fs.writeFileSync(`${TURN}/owner`, String(process.pid));
      return;
    } catch (err) {
      if (err.code !== "EEXIST") throw err;
    }
    let owner = NaN;
    let age = 0;
    try {
      age = Date.now() - fs.statSync(TURN).mtimeMs;
      owner = Number(fs.readFileSync(`${TURN}/owner`, "utf8"));
    } catch {
      // just given back, or its owner has not named itself yet
    }
    const abandoned = Number.isInteger(owner) ? !alive(owner) : age > 60_000;
    if (abandoned) {
      fs.rmSync(TURN, { recursive: true, force: true });
      continue;
    }
    if (Date.now() > deadline) throw new Error(`another run of this file (process ${owner}) kept its turn for 20 minutes`);
    await sleep(200);
  }
}

function giveTurnBack() {
  try {
    if (Number(fs.readFileSync(`${TURN}/owner`, "utf8")) === process.pid) fs.rmSync(TURN, { recursive: true, force: true });
  } catch {
    // not ours
  }
}

function writable() {
  try {
    fs.writeFileSync(PATTERN_FILE, readPattern());
    return true;
  } catch {
    return false;
  }
}

// A harness process: prepares the cores as a test file does (or starts and
// stops the whole program, `desktop`), prints the pattern it saw, then
// waits for "end" on its input.
const HOLDER = `
import readline from "node:readline";
const { prepareCores } = await import(${JSON.stringify(path.join(here, "support/cores.mjs"))});
if (process.argv[1] === "desktop") {
  const { startDesktop } = await import(${JSON.stringify(path.join(here, "support/desktop.mjs"))});
  const app = await startDesktop({ name: "cores" });
  console.log(JSON.stringify({ pattern: prepareCores().pattern, program: app.programPid > 0 }));
  await app.stop();
} else {
  console.log(JSON.stringify({ pattern: prepareCores().pattern }));
}
readline.createInterface({ input: process.stdin }).on("line", (l) => { if (l === "end") process.exit(0); });
`;

// Holders still running: a failed check ends them, or they would wait for
// "end" and keep the file's run from ending.
const running = new Map();

function holder(env, mode = "prepare") {
  const child = spawn(process.execPath, ["--input-type=module", "-e", HOLDER, mode], {
    env: { ...process.env, ...env },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const ended = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  running.set(child, ended);
  ended.then(() => running.delete(child));
  const seen = new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const line = out.split("\n").find((l) => l.startsWith("{"));
      if (line) resolve(JSON.parse(line));
    });
    child.on("exit", () => reject(new Error(`the harness process ended before it said its pattern: ${out}`)));
  });
  return {
    seen,
    ended,
    async end() {
      child.stdin.write("end\n");
      return ended;
    },
    async kill(signal) {
      child.kill(signal);
      return ended;
    },
  };
}

describe("the machine's core pattern", { skip: !fs.existsSync(PATTERN_FILE) && "no /proc here" }, () => {
  let original;
  before(async () => {
    await takeTurn();
    original = readPattern();
  });
  after(async () => {
    await Promise.all(
      [...running].map(([child, ended]) => {
        child.kill("SIGTERM");
        return ended;
      }),
    );
    // Whatever happened above, the machine keeps its own.
    if (readPattern() !== original) fs.writeFileSync(PATTERN_FILE, original);
    giveTurnBack();
  });

  test("is left alone unless asked for, and the program still starts", async () => {
    for (const env of [{ VELQUIN_E2E_CORE_PATTERN: "" }, { VELQUIN_E2E_CORE_PATTERN: "keep" }]) {
      const h = holder(env, "desktop");
      const seen = await h.seen;
      assert.equal(seen.pattern, original);
      assert.equal(seen.program, true);
      assert.equal(readPattern(), original);
      await h.end();
      assert.equal(readPattern(), original);
    }
  });

  test("asked for, it is ours while the program runs and the system's again after", { skip: !writable() && "the core pattern cannot be written here" }, async () => {
    const h = holder({ VELQUIN_E2E_CORE_PATTERN: "set" }, "desktop");
    assert.equal((await h.seen).pattern, OURS);
    assert.equal(readPattern(), OURS);
    assert.deepEqual(await h.end(), { code: 0, signal: null });
    assert.equal(readPattern(), original);
  });

  test("the last of several holders puts it back, however the others ended", { skip: !writable() && "the core pattern cannot be written here" }, async () => {
    const set = { VELQUIN_E2E_CORE_PATTERN: "set" };
    // [how the first ends, how the second ends]
    const cases = [
      ["end", "end"],
      ["SIGTERM", "end"],
      ["SIGINT", "SIGTERM"],
      ["SIGKILL", "end"],
      ["end", "SIGTERM"],
    ];
    for (const [first, second] of cases) {
      const a = holder(set);
      assert.equal((await a.seen).pattern, OURS, `${first}/${second}`);
      const b = holder(set);
      assert.equal((await b.seen).pattern, OURS, `${first}/${second}`);
      await (first === "end" ? a.end() : a.kill(first));
      assert.equal(readPattern(), OURS, `${first}/${second}: still held by the second`);
      await (second === "end" ? b.end() : b.kill(second));
      assert.equal(readPattern(), original, `${first}/${second}: the system's again`);
    }
  });

  test("a holder killed outright leaves it to the next one to put back", { skip: !writable() && "the core pattern cannot be written here" }, async () => {
    const set = { VELQUIN_E2E_CORE_PATTERN: "set" };
    const a = holder(set);
    await a.seen;
    await a.kill("SIGKILL");
    assert.equal(readPattern(), OURS);
    const b = holder(set);
    assert.equal((await b.seen).pattern, OURS);
    await b.end();
    assert.equal(readPattern(), original);
  });
});
