// Browser tests of the built page on the stub shell (run `vite build` first;
// `npm run test:browser` does both).
import { existsSync } from "node:fs";
import { check, checkEqual, CHROMIUM, DIST_DIR, DONE, resultsPath, runCases } from "./harness.mjs";
import { editorCases } from "./editor.cases.mjs";
import { editorPreviewCases } from "./editor-preview.cases.mjs";
import { exportCases } from "./export.cases.mjs";
import { filmCases } from "./film.cases.mjs";
import { inspectorSceneCases } from "./inspector-scene.cases.mjs";
import { inspectorMotionCases } from "./inspector-motion.cases.mjs";
import { inspectorOverlaysCases } from "./inspector-overlays.cases.mjs";
import { lookCases } from "./look.cases.mjs";
import { previewCases } from "./preview.cases.mjs";
import { recordingCases } from "./recording.cases.mjs";
import { settingsCases } from "./settings.cases.mjs";
import { timelineCases } from "./timeline.cases.mjs";

/** The window operations the page asked of the stub shell, without the size reads. */
const windowOps = (page) =>
  page.evaluate(() =>
    window.__velquinStub.calls
      .filter((c) => c.kind === "window" && c.op !== "innerSize" && c.op !== "scaleFactor")
      .map((c) => [c.op, ...c.args]),
  );

async function waitForOps(page, count) {
  await page.waitForFunction(
    (n) => window.__velquinStub.calls.filter((c) => c.kind === "window" && c.op !== "innerSize" && c.op !== "scaleFactor").length >= n,
    count,
  );
  return windowOps(page);
}

/** Checks that only `selector` is rendered, over a body with no background at all. */
async function checkWidgetOnly(page, win, selector, cornerAlpha) {
  await page.waitForSelector(selector);
  const seen = await page.evaluate((sel) => {
    const root = document.getElementById("root");
    const body = getComputedStyle(document.body);
    const html = getComputedStyle(document.documentElement);
    return {
      dataWin: document.body.dataset.win ?? null,
      bodyColor: body.backgroundColor,
      bodyImage: body.backgroundImage,
      htmlColor: html.backgroundColor,
      htmlImage: html.backgroundImage,
      rootChildren: [...root.children].map((c) => c.className),
      widgetIsOnlyChild: root.children.length === 1 && root.firstElementChild.matches(sel),
      recorder: !!document.querySelector(".recorder"),
    };
  }, selector);
  checkEqual(seen.dataWin, win, "body data-win");
  checkEqual([seen.bodyColor, seen.bodyImage], ["rgba(0, 0, 0, 0)", "none"], "body background");
  checkEqual([seen.htmlColor, seen.htmlImage], ["rgba(0, 0, 0, 0)", "none"], "html background");
  check(seen.widgetIsOnlyChild, `only ${selector} expected in #root, found ${JSON.stringify(seen.rootChildren)}`);
  check(!seen.recorder, "the recorder screen must not render");
  // Chromium gives a transparent page a transparent screenshot when asked to
  // leave out its default white: the corners must stay see-through.
  const png = await page.screenshot({ path: resultsPath(`win-${win}.png`), omitBackground: true });
  const box = await page.locator(selector).boundingBox();
  const alpha = await alphaAt(page, png, [
    [1279, 819],
    [Math.floor(box.x + box.width / 2), Math.floor(box.y + box.height / 2)],
  ]);
  checkEqual(alpha[0], cornerAlpha, "alpha of the screenshot's bottom-right pixel");
  check(alpha[1] > 0, "the widget itself must be drawn");
}

/** Reads the alpha of pixels of a PNG by drawing it on a canvas in the page. */
function alphaAt(page, png, points) {
  return page.evaluate(
    async ([data, pts]) => {
      const img = new Image();
      img.src = `data:image/png;base64,${data}`;
      await img.decode();
      const canvas = document.createElement("canvas");
      canvas.width = img.width;
      canvas.height = img.height;
      const ctx = canvas.getContext("2d");
      ctx.drawImage(img, 0, 0);
      return pts.map(([x, y]) => ctx.getImageData(x, y, 1, 1).data[3]);
    },
    [png.toString("base64"), points],
  );
}

const cases = [
  [
    "a screenshot waits for entry animations to end and does not wait for pulses",
    async ({ open }) => {
      const page = await open("");
      await page.evaluate(() => {
        // The breath's rounds are long, so that it still runs when the states
        // are read however slowly a loaded machine takes the screenshot: its
        // few rounds, not their length, make it a pulse.
        for (const [name, duration, iterations] of [["entry", 3000, 1], ["pulse", 3000, Infinity], ["breath", 600_000, 3]]) {
          const el = document.createElement("div");
          el.id = name;
          el.style.cssText = "position:fixed;left:0;top:0;width:40px;height:40px;background:#fff";
          document.body.append(el);
          el.animate([{ opacity: 0 }, { opacity: 1 }], { duration, iterations });
        }
      });
      await page.screenshot({ path: resultsPath("settled.png") });
      const states = await page.evaluate(() => ["entry", "pulse", "breath"].map((id) => document.getElementById(id).getAnimations()[0]?.playState ?? "finished"));
      checkEqual(states, ["finished", "running", "running"], "animation states right after the screenshot");
    },
  ],
  [
    "?win=controls renders only the controls bar on a transparent body",
    async ({ open }) => {
      const page = await open("?win=controls");
      await checkWidgetOnly(page, "controls", ".controls-widget", 0);
      const label = await page.evaluate(() => window.__velquinStub.label);
      checkEqual(label, "controls", "window label");
    },
  ],
  [
    "?win=region renders only the region picker on a transparent body",
    async ({ open }) => {
      const page = await open("?win=region");
      // Only the picker's 40 % black dim covers the window: alpha 102 of 255.
      await checkWidgetOnly(page, "region", ".region-picker", 102);
    },
  ],
  [
    "any other ?win= value renders the main frame",
    async ({ open }) => {
      const page = await open("?win=nope");
      await page.waitForSelector("[data-testid=recorder-screen]");
      checkEqual(await page.evaluate(() => window.__velquinStub.label), "main", "window label");
    },
  ],
  [
    "compact by default once onboarding is done; expanding restores the window and is remembered",
    async ({ open }) => {
      const page = await open("", { answers: { get_settings: DONE } });
      await page.waitForSelector("[data-testid=recorder-screen].is-collapsed");
      const barHeight = await page.evaluate(() => document.querySelector(".recorder-bar-shell").offsetHeight);
      let ops = await waitForOps(page, 4);
      checkEqual(
        ops,
        [["setMinSize", 380, 60], ["setSize", 720, Math.max(60, barHeight)], ["setResizable", false], ["center"]],
        "entering the compact form",
      );
      await page.screenshot({ path: resultsPath("main-compact.png") });

      await page.click("[data-testid=recorder-expand]");
      await page.waitForSelector("[data-testid=recorder-screen].is-expanded");
      ops = await waitForOps(page, 8);
      checkEqual(
        ops.slice(4),
        [["setResizable", true], ["setSize", 1280, 820], ["center"], ["setMinSize", 980, 640]],
        "leaving the compact form",
      );
      const after = await page.evaluate(() => ({
        stored: localStorage.getItem("velquin.recorder.expanded"),
        focused: document.activeElement?.dataset.testid ?? null,
      }));
      checkEqual(after, { stored: "1", focused: "recorder-collapse" }, "stored layout and focus");
      await page.screenshot({ path: resultsPath("main-expanded.png") });

      await page.reload();
      await page.waitForSelector("html[data-booted]");
      await page.waitForSelector("[data-testid=recorder-screen].is-expanded");
      await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
      checkEqual(await windowOps(page), [], "window operations after reopening expanded");

      await page.click("[data-testid=recorder-collapse]");
      await page.waitForSelector("[data-testid=recorder-screen].is-collapsed");
      ops = await waitForOps(page, 4);
      checkEqual(ops[0], ["setMinSize", 380, 60], "collapsing again");
      const state = await page.evaluate(() => ({
        stored: localStorage.getItem("velquin.recorder.expanded"),
        focused: document.activeElement?.dataset.testid ?? null,
      }));
      checkEqual(state, { stored: "0", focused: "recorder-expand" }, "stored layout and focus after collapsing");
    },
  ],
  [
    "a 30 px bar gets a 60 px window; a narrow expanded window is not remembered",
    async ({ open }) => {
      const page = await open(
        "",
        { answers: { get_settings: DONE }, innerSize: { width: 900, height: 700 } },
        {
          before: () =>
            document.addEventListener("DOMContentLoaded", () => {
              const style = document.createElement("style");
              style.textContent = ".recorder-bar-shell{min-height:0;height:30px;padding:0!important;overflow:hidden}";
              document.head.append(style);
            }),
        },
      );
      await page.waitForSelector("[data-testid=recorder-screen].is-collapsed");
      let ops = await waitForOps(page, 4);
      checkEqual(ops[1], ["setSize", 720, 60], "compact size of a 30 px bar");
      await page.click("[data-testid=recorder-expand]");
      ops = await waitForOps(page, 8);
      checkEqual(ops[5], ["setSize", 1280, 820], "size restored when the expanded size was too narrow");
    },
  ],
  [
    "the window keeps its size until onboarding is done, and with unreadable storage starts compact",
    async ({ open }) => {
      const page = await open("");
      await page.waitForSelector("[data-testid=onboarding]", { state: "attached" });
      await page.waitForSelector("[data-testid=recorder-screen].is-collapsed");
      await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
      checkEqual(await windowOps(page), [], "window operations before onboarding is done");
      await page.screenshot({ path: resultsPath("main-onboarding.png") });

      const broken = await open("", { answers: { get_settings: DONE } }, {
        before: () => {
          Object.defineProperty(window, "localStorage", {
            get() {
              throw new Error("storage unavailable");
            },
          });
        },
      });
      await broken.waitForSelector("[data-testid=recorder-screen].is-collapsed");
      checkEqual((await waitForOps(broken, 4))[0], ["setMinSize", 380, 60], "compact with unreadable storage");
    },
  ],
  [
    "media URLs go to the loopback media server with the whole path as one encoded component",
    async ({ open }) => {
      const token = "0123456789abcdef0123456789abcdef";
      const page = await open("", { answers: { media_server_info: { port: 40123, token } } });
      const url = await page.evaluate(() => window.__velquinTest.mediaUrl("/home/me/My Videos/rec-1/récording #1.mp4"));
      checkEqual(url, `http://127.0.0.1:40123/${token}/%2Fhome%2Fme%2FMy%20Videos%2Frec-1%2Fr%C3%A9cording%20%231.mp4`, "media URL");
      const asked = await page.evaluate(() => window.__velquinStub.calls.filter((c) => c.cmd === "media_server_info").length);
      checkEqual(asked, 1, "media_server_info calls");
      check(page.warnings.length === 0, `unexpected warnings: ${page.warnings.join("; ")}`);
    },
  ],
  [
    "without the media server, media URLs use the shell's file URL and the page warns once",
    async ({ open }) => {
      const page = await open("", { answers: { media_server_info: { reject: "media server failed to start" } } });
      const url = await page.evaluate(() => window.__velquinTest.mediaUrl("/home/me/a b.png"));
      checkEqual(url, "stub-asset://localhost/%2Fhome%2Fme%2Fa%20b.png", "fallback URL");
      checkEqual(
        page.warnings,
        ["media server unavailable — falling back to the asset protocol (video preview may not work on Linux)"],
        "console warnings",
      );
    },
  ],
  [
    "an event emitted in one window reaches a listener in another",
    async ({ open }) => {
      const main = await open("");
      const controls = await open("?win=controls");
      await main.evaluate(() => {
        window.__seen = [];
        return window.__velquinTest.events.onRegionSelected((p) => window.__seen.push(p)).then(() => undefined);
      });
      await controls.evaluate(() => window.__velquinTest.events.emitRegionSelected({ x: 0.1, y: 0.2, w: 0.3, h: 0.4 }));
      await main.waitForFunction(() => window.__seen.length > 0);
      checkEqual(await main.evaluate(() => window.__seen), [{ x: 0.1, y: 0.2, w: 0.3, h: 0.4 }], "payload received");
    },
  ],
];

if (!existsSync(`${DIST_DIR}/index.html`)) {
  console.log(`browser: ${DIST_DIR}/index.html is missing; run \`npm run build\` first`);
  process.exit(1);
}
if (!existsSync(CHROMIUM)) {
  console.log(`browser: ${CHROMIUM} is missing; install Debian's chromium package`);
  process.exit(1);
}
process.exit((await runCases([...cases, ...lookCases, ...settingsCases, ...recordingCases, ...previewCases, ...filmCases, ...editorPreviewCases(), ...editorCases(), ...timelineCases, ...exportCases, ...inspectorSceneCases(), ...inspectorMotionCases(), ...inspectorOverlaysCases])) ? 0 : 1);
