// Shared pieces of the browser tests: a static server for dist/ on 127.0.0.1,
// Debian's Chromium driven by playwright-core, and a tiny case runner that
// prints one line per case and a closing "N passed, N failed" line.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { availableParallelism, tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { chromium } from "playwright-core";

export const UI_DIR = resolve(import.meta.dirname, "../..");
/** The built page: ui/dist (`npm run test:browser` builds it), or the build folder's copy under CTest. */
export const DIST_DIR = process.env.VELQUIN_UI_DIST ? resolve(process.env.VELQUIN_UI_DIST) : join(UI_DIR, "dist");
export const RESULTS_DIR = join(UI_DIR, "test-results");
/** Saved settings of a user past the first-run card. */
export const DONE = { onboardingDone: true, hotkeysEnabled: true, defaultFps: 30, defaultQuality: "medium", countdownSecs: 3, captureCursor: false, diagnostics: false };
/**
 * A recording's fields for `window.__velquinTest.newProject`: the shape of the
 * served 320x180 test clip (3 s at 30 fps, no sound, no cursor track),
 * changed by `over`.
 */
export const recordingMeta = (over = {}) => ({
  videoPath: "",
  cursorDataPath: "",
  width: 320,
  height: 180,
  fps: 30,
  durationMs: 3000,
  hasAudio: false,
  cursorReliable: false,
  cursorCaptured: false,
  ...over,
});
export const CHROMIUM = "/usr/bin/chromium";

/**
 * How much longer than on eight cores things may take here: 1 on eight cores
 * or more, 4 on two (VELQUIN_TEST_SLOWDOWN overrides it). Playwright's
 * waits, and the runner's limit per case, are this many times longer.
 */
export const SLOWDOWN =
  Number(process.env.VELQUIN_TEST_SLOWDOWN) > 0
    ? Number(process.env.VELQUIN_TEST_SLOWDOWN)
    : Math.max(1, Math.ceil(8 / availableParallelism()));
/** A deadline of `ms` on eight cores, for this machine. */
export const deadline = (ms) => ms * SLOWDOWN;
/** How long a case may run before the runner gives it up (five minutes on eight cores). */
const CASE_LIMIT_MS = deadline(300_000);

const MIME = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".ttf": "font/ttf",
  ".svg": "image/svg+xml",
  ".png": "image/png",
};

/** Serves dist/ like the desktop shell does: unknown paths get the page. */
export function serveDist() {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    let file = normalize(join(DIST_DIR, path));
    if (!file.startsWith(DIST_DIR)) file = join(DIST_DIR, "index.html");
    let isFile = false;
    try {
      isFile = statSync(file).isFile();
    } catch {
      isFile = false;
    }
    if (!isFile) file = join(DIST_DIR, "index.html");
    res.writeHead(200, { "content-type": MIME[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  return new Promise((ok) => {
    server.listen(0, "127.0.0.1", () => ok({ server, base: `http://127.0.0.1:${server.address().port}` }));
  });
}

export async function launchBrowser() {
  // Chromium writes caches and settings under HOME: keep them in a temporary folder.
  const home = mkdtempSync(join(tmpdir(), "velquin-browser-"));
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--no-first-run",
      "--disable-quic",
      "--disable-sync",
      // A stand-in camera and microphone, granted without asking.
      "--use-fake-device-for-media-stream",
      "--use-fake-ui-for-media-stream",
    ],
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, ".config"), XDG_CACHE_HOME: join(home, ".cache") },
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

/**
 * A fresh page with the stub shell scripted by `config` (see src/shell/stub.ts),
 * recording page errors and console errors so a case can fail on them.
 */
export async function openPage(context, base, query, config = {}, { before } = {}) {
  const page = await context.newPage();
  page.problems = [];
  page.warnings = [];
  // The page's last console lines of every kind, printed when its case fails.
  page.consoleTail = [];
  page.on("pageerror", (err) => {
    page.problems.push(`page error: ${err.message}`);
    page.consoleTail.push(`[pageerror] ${err.message}`);
  });
  page.on("console", (msg) => {
    page.consoleTail.push(`[${msg.type()}] ${msg.text()}`);
    if (page.consoleTail.length > 60) page.consoleTail.shift();
    // The stub shell's file URLs name pretend files the browser cannot load
    // (a project's recording seen by the editor's preview): not a page fault.
    const stubFile = msg.text().includes("stub-asset://") || (msg.location()?.url ?? "").startsWith("stub-asset://");
    if (msg.type() === "error" && !stubFile) page.problems.push(`console error: ${msg.text()}`);
    if (msg.type() === "warning") page.warnings.push(msg.text());
  });
  // A screenshot waits until every entry animation (fade-in, scale-in …) has
  // ended, so it shows the settled look and not a half-faded frame. Pulses,
  // which repeat (a few rounds or without end), are left running.
  const shoot = page.screenshot.bind(page);
  page.screenshot = async (options) => {
    await settleAnimations(page);
    return shoot(options);
  };
  await page.addInitScript((c) => {
    window.__velquinStubConfig = c;
  }, config);
  for (const script of [before ?? []].flat()) await page.addInitScript(script);
  await page.goto(`${base}/index.html${query}`);
  await page.waitForSelector("html[data-booted]");
  return page;
}

/**
 * The page's running animations that never end, or run for longer than
 * `withinMs` in all, as "element::pseudo name" texts. An idle screen must have
 * none: an endless animation keeps the page repainting and the web process
 * busy for as long as the screen stands.
 */
export function lastingAnimations(page, withinMs = 12000) {
  return page.evaluate((limit) => {
    const out = [];
    for (const a of document.getAnimations()) {
      if (a.playState !== "running") continue;
      const timing = a.effect?.getComputedTiming();
      const end = timing?.endTime ?? Infinity;
      if (Number.isFinite(end) && end <= limit) continue;
      const target = a.effect?.target;
      const name = target ? `${target.tagName.toLowerCase()}.${[...target.classList].join(".")}${a.effect.pseudoElement ?? ""}` : "?";
      out.push(`${name} ${a.animationName ?? a.id ?? ""} ${Number.isFinite(end) ? `runs ${Math.round(end)} ms` : "never ends"}`);
    }
    return out;
  }, withinMs);
}

/** Resolves once every entry animation of the page (one that runs once) has ended. */
export function settleAnimations(page) {
  return page.evaluate(async () => {
    for (let round = 0; round < 10; round++) {
      const ending = document.getAnimations().filter((a) => a.playState === "running" && a.effect?.getComputedTiming().iterations === 1);
      if (ending.length === 0) return;
      // A cancelled animation rejects its promise: that counts as ended too.
      await Promise.all(ending.map((a) => a.finished.catch(() => undefined)));
    }
  });
}

/**
 * Opens the inspector section under this head (unless it is open) and waits
 * until it has finished opening: its body grows over a short transition, and
 * a click aimed at a control inside while it still grows can land elsewhere
 * on a loaded machine.
 */
export async function openSection(head) {
  if ((await head.getAttribute("aria-expanded")) !== "true") await head.click();
  await head.evaluate(async (h) => {
    const body = h.parentElement.querySelector(".inspector-section-body");
    await Promise.all(body.getAnimations({ subtree: true }).map((a) => a.finished.catch(() => undefined)));
  });
}

export function resultsPath(name) {
  mkdirSync(RESULTS_DIR, { recursive: true });
  return join(RESULTS_DIR, name);
}

/**
 * Where screenshots meant for a person go: VELQUIN_UI_SCREENS (the build
 * folder's ui-screens/ when run by ctest), else test-results/.
 */
export function screensPath(name) {
  const dir = process.env.VELQUIN_UI_SCREENS || RESULTS_DIR;
  mkdirSync(dir, { recursive: true });
  return join(dir, name);
}

export class AssertionError extends Error {}

export function check(condition, message) {
  if (!condition) throw new AssertionError(message);
}

export function checkEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new AssertionError(`${what}: expected ${e}, got ${a}`);
}

/** A file name made of a case's name. */
const slug = (name) => name.replace(/[^A-Za-z0-9]+/g, "-").replace(/^-|-$/g, "").slice(0, 80);

/** Where the screenshots of a failed case go: VELQUIN_UI_FAILURES (build/ui-failures under ctest). */
function failuresPath(name) {
  const dir = process.env.VELQUIN_UI_FAILURES || join(RESULTS_DIR, "failures");
  mkdirSync(dir, { recursive: true });
  return join(dir, name);
}

/**
 * What a failed case left behind, for its report: every page's address,
 * console errors and last console lines, the stub shell's last calls, and a
 * screenshot of each page still open.
 */
async function explainFailure(name, pages) {
  const lines = [];
  for (const [i, page] of pages.entries()) {
    lines.push(`  page ${i + 1}: ${page.isClosed() ? "(closed)" : page.url()}`);
    if (page.problems.length > 0) lines.push(`    console errors: ${page.problems.join(" | ")}`);
    if (page.consoleTail.length > 0) lines.push(`    last console lines:\n${page.consoleTail.slice(-20).map((l) => `      ${l}`).join("\n")}`);
    if (page.isClosed()) continue;
    try {
      const calls = await page.evaluate(() => (window.__velquinStub?.calls ?? []).slice(-10).map((c) => JSON.stringify(c).slice(0, 200)));
      if (calls.length > 0) lines.push(`    the stub shell's last calls:\n${calls.map((c) => `      ${c}`).join("\n")}`);
    } catch (err) {
      lines.push(`    (the page could not be read: ${String(err?.message ?? err).split("\n")[0]})`);
    }
    try {
      const file = failuresPath(`${slug(name)}-${i + 1}.png`);
      await page.screenshot({ path: file, timeout: deadline(10_000) });
      lines.push(`    screenshot: ${file}`);
    } catch (err) {
      lines.push(`    (no screenshot: ${String(err?.message ?? err).split("\n")[0]})`);
    }
  }
  return lines.join("\n");
}

/** Rejects after `ms` with a message naming the limit, unless cleared first. */
function limit(ms) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new AssertionError(`the case did not end within ${ms / 1000} s`)), ms);
  });
  return { expired, clear: () => clearTimeout(timer) };
}

/**
 * Runs the cases one after another; each gets a fresh browser context and
 * its line tells how long it took. VELQUIN_BROWSER_ONLY=<text>|<text>… runs
 * only the cases whose name contains one of the texts; VELQUIN_BROWSER_SHARE
 * =K/N only every N-th case from the K-th on (CTest's ui.browser.K). Playwright
 * waits up to 30 s by default, times SLOWDOWN. A failing case's line is
 * followed by its pages' console errors, last console lines, the stub
 * shell's last calls and the paths of their screenshots.
 */
export async function runCases(cases) {
  const only = (process.env.VELQUIN_BROWSER_ONLY ?? "").split("|").filter(Boolean);
  const [share, shares] = (process.env.VELQUIN_BROWSER_SHARE ?? "1/1").split("/").map(Number);
  let passed = 0;
  let failed = 0;
  const { server, base } = await serveDist();
  const { browser, close } = await launchBrowser();
  try {
    for (const [index, [name, body]] of cases.entries()) {
      if (only.length > 0 && !only.some((o) => name.includes(o))) continue;
      if (shares > 1 && index % shares !== share - 1) continue;
      const started = performance.now();
      const took = () => `(${((performance.now() - started) / 1000).toFixed(1)} s)`;
      const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
      context.setDefaultTimeout(deadline(30_000));
      const pages = [];
      const open = async (...args) => {
        const page = await openPage(context, base, ...args);
        pages.push(page);
        return page;
      };
      const caseLimit = limit(CASE_LIMIT_MS);
      try {
        await Promise.race([body({ open, base, context }), caseLimit.expired]);
        const problems = pages.flatMap((p) => p.problems);
        check(problems.length === 0, problems.join("; "));
        passed++;
        console.log(`ok - ${name} ${took()}`);
      } catch (err) {
        failed++;
        console.log(`not ok - ${name} ${took()}: ${err instanceof AssertionError ? err.message : (err?.stack ?? err)}`);
        console.log(await explainFailure(name, pages));
      } finally {
        caseLimit.clear();
        await context.close();
      }
    }
  } finally {
    await close();
    server.close();
  }
  console.log(`browser: ${passed} passed, ${failed} failed`);
  return failed === 0;
}
