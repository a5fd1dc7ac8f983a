// Browser cases of the page's look: the recorder screen's sources, layout and
// motion, the shared icon and inspector section, and screenshots of the
// recorder for a person to look at.
import { check, checkEqual, DONE, lastingAnimations, screensPath } from "./harness.mjs";


const windowsNamed = (...titles) => titles.map((title, i) => ({ id: 200 + i, kind: "window", title }));
const DISPLAYS = [
  { id: 1, kind: "display", title: "Built-in Display" },
  { id: 2, kind: "display", title: "" },
];
const HOUR = 3600 * 1000;

/** Opens the main window in the expanded recorder layout with the given answers. */
async function openExpanded(open, answers = {}, options = {}) {
  const page = await open(
    "",
    { answers: { get_settings: DONE, ...answers } },
    { before: () => localStorage.setItem("velquin.recorder.expanded", "1"), ...options },
  );
  await page.waitForSelector("[data-testid=recorder-screen].is-expanded");
  return page;
}

/** A recovered project, for the recovery banner. */
const RECOVERED = {
  version: 2,
  name: "Demo take 3",
  recording: { videoPath: "/v.mp4", cursorDataPath: "/c.json", width: 1920, height: 1080, fps: 30, durationMs: 1000, hasAudio: false, cursorReliable: false, cursorCaptured: false },
};

/** Whether each element lies wholly inside the window and is what shows at its centre. */
const inView = (page, selectors) =>
  Promise.all(
    selectors.map((sel) =>
      page.locator(sel).first().evaluate((el) => {
        const b = el.getBoundingClientRect();
        const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
        return b.top >= 0 && b.left >= 0 && b.bottom <= innerHeight && b.right <= innerWidth && (hit === el || el.contains(hit));
      }),
    ),
  );

/** Rectangles of the two recorder columns. */
const columns = (page) =>
  page.evaluate(() => {
    const r = (sel) => {
      const b = document.querySelector(sel).getBoundingClientRect();
      return { left: b.left, top: b.top, right: b.right, bottom: b.bottom, width: b.width };
    };
    return { source: r(".recorder-source"), side: r(".recorder-side") };
  });

/** Elements inside the recorder that stick out of the window or of their card sideways. */
const overflowing = (page) =>
  page.evaluate(() => {
    const out = [];
    const w = document.documentElement.clientWidth;
    for (const el of document.querySelectorAll(".recorder-shell *")) {
      const b = el.getBoundingClientRect();
      if (b.width === 0 || b.height === 0) continue;
      if (b.left < -0.5 || b.right > w + 0.5) out.push(`${el.className || el.tagName} ${b.left}..${b.right}`);
      const card = el.closest(".card");
      if (card && card !== el) {
        const c = card.getBoundingClientRect();
        if (b.left < c.left - 0.5 || b.right > c.right + 0.5) out.push(`${el.className || el.tagName} outside its card`);
      }
    }
    const scroller = document.querySelector(".recorder");
    if (scroller.scrollWidth > scroller.clientWidth) out.push(`recorder scrolls sideways (${scroller.scrollWidth} > ${scroller.clientWidth})`);
    return out;
  });

export const lookCases = [
  [
    "the idle recorder screen runs no endless animation, expanded or compact, and the record button's breath ends",
    async ({ open }) => {
      for (const [layout, stored] of [["expanded", "1"], ["compact", "0"]]) {
        const page = await open("", { answers: { get_settings: DONE, list_capture_targets: DISPLAYS } }, { before: `localStorage.setItem("velquin.recorder.expanded", "${stored}")` });
        await page.waitForSelector("[data-testid=record-button]:not([disabled])");
        // The breath and the glyph's pulse run a few rounds, opacity only.
        const names = await page.evaluate(() =>
          document.getAnimations().map((a) => `${a.effect.pseudoElement ?? ""} ${a.animationName}`).filter((n) => /breathe|glyph/.test(n)),
        );
        checkEqual(names.sort(), ["::after glyph-pulse", "::after record-breathe-amber"], `${layout}: the record button's animations`);
        checkEqual(await lastingAnimations(page), [], `${layout}: animations running longer than 12 s`);
        const moved = await page.evaluate(() =>
          document.getAnimations().filter((a) => a instanceof CSSAnimation).flatMap((a) => a.effect.getKeyframes().flatMap((k) => Object.keys(k))).filter((p) => !["offset", "easing", "composite", "computedOffset", "opacity", "transform"].includes(p)),
        );
        checkEqual([...new Set(moved)], [], `${layout}: properties the animations move besides opacity and transform`);
      }
    },
  ],
  [
    "four windows show no window search, five show it, and the search filters",
    async ({ open }) => {
      const four = windowsNamed("Terminal", "Files", "Editor", "Mail");
      const page = await openExpanded(open, { list_capture_targets: [...DISPLAYS, ...four] });
      await page.waitForSelector(".window-item");
      checkEqual(await page.locator(".window-item").count(), 4, "window rows");
      checkEqual(await page.locator(".window-search").count(), 0, "search boxes with four windows");

      const five = await openExpanded(open, { list_capture_targets: [...DISPLAYS, ...four, ...windowsNamed("Music")] });
      await five.waitForSelector(".window-search input");
      checkEqual(await five.getAttribute(".window-search input", "placeholder"), "Search windows…", "placeholder");
      await five.fill(".window-search input", "i");
      checkEqual(await five.locator(".window-name").allTextContents(), ["Terminal", "Files", "Editor", "Mail", "Music"].filter((t) => t.includes("i")), "filtered");
      await five.fill(".window-search input", "Nothing Here");
      checkEqual(await five.textContent(".window-empty"), "No windows match “Nothing Here”.", "empty note");
      await five.click(".window-search-clear");
      checkEqual(await five.locator(".window-item").count(), 5, "rows after clearing");
    },
  ],
  [
    "the first display is selected after a refresh and a click moves the selection",
    async ({ open }) => {
      const page = await openExpanded(open, { list_capture_targets: [...windowsNamed("Terminal"), ...DISPLAYS] });
      await page.waitForSelector(".source-tile.selected");
      checkEqual(await page.locator(".source-tile .name").allTextContents(), ["Built-in Display", "Display 2"], "tile names");
      checkEqual(await page.textContent(".source-tile.selected .name"), "Built-in Display", "selected tile");
      check(await page.isEnabled("[data-testid=record-button]"), "the record button is enabled with a source");
      await page.click(".window-item");
      await page.waitForSelector(".window-item.selected");
      checkEqual(await page.locator(".source-tile.selected").count(), 0, "no display selected");
      checkEqual(await page.locator(".region-row").count(), 0, "no region row for a window");
    },
  ],
  [
    "with reduced motion the recording dot pulses once; otherwise it keeps pulsing",
    async ({ open }) => {
      const answers = { get_recording_state: { status: "recording", elapsedMs: 65_300 } };
      const moving = await open("", { answers: { get_settings: DONE, ...answers } });
      await moving.waitForSelector(".recording-dot");
      const loop = (page) =>
        page.evaluate(() => {
          const s = getComputedStyle(document.querySelector(".recording-dot"));
          return [s.animationName, s.animationIterationCount, s.animationDuration];
        });
      checkEqual(await loop(moving), ["pulse", "infinite", "1.4s"], "recording dot without a request");
      checkEqual(await moving.textContent(".recording-elapsed"), "1:05", "elapsed time");
      checkEqual(await moving.textContent(".recording-status"), "Recording", "status");

      const reduced = await open("", { answers: { get_settings: DONE, ...answers } });
      await reduced.emulateMedia({ reducedMotion: "reduce" });
      await reduced.waitForSelector(".recording-dot");
      const [name, count, duration] = await loop(reduced);
      checkEqual([name, count], ["pulse", "1"], "recording dot with reduced motion");
      check(parseFloat(duration) < 0.001, `duration ${duration} should be next to nothing`);
      const button = await reduced.evaluate(() => getComputedStyle(document.querySelector(".recording-actions .record-button")).animationIterationCount);
      checkEqual(button, "1", "stop button animation rounds");
    },
  ],
  [
    "InspectorSection toggles aria-expanded and keeps its content's state while closed",
    async ({ open }) => {
      const page = await open("?win=gallery", { answers: { get_settings: DONE } });
      await page.evaluate(() => {
        const { React, createRoot, InspectorSection } = window.__velquinTest.ui;
        const h = React.createElement;
        function Counter() {
          const [n, setN] = React.useState(0);
          return h("button", { type: "button", className: "counter", onClick: () => setN(n + 1) }, `count ${n}`);
        }
        const host = document.createElement("div");
        host.id = "gallery";
        document.body.append(host);
        createRoot(host).render(
          h("div", null, h(InspectorSection, { title: "Zoom" }, h(Counter)), h(InspectorSection, { title: "Closed", defaultOpen: false }, h("span", { className: "inner" }, "x"))),
        );
      });
      await page.waitForSelector("#gallery .counter");
      const heads = page.locator("#gallery .inspector-section-head");
      checkEqual([await heads.nth(0).getAttribute("aria-expanded"), await heads.nth(1).getAttribute("aria-expanded")], ["true", "false"], "initial state");
      checkEqual(await page.getAttribute("#gallery .inspector-section:nth-child(2) .chev", "class"), "icon chev chev-collapsed", "closed chevron");
      checkEqual(await page.locator("#gallery .inner").count(), 1, "a closed section's content is mounted");
      await page.click("#gallery .counter");
      await page.click("#gallery .counter");
      await heads.nth(0).click();
      checkEqual(await heads.nth(0).getAttribute("aria-expanded"), "false", "after closing");
      checkEqual(await page.getAttribute("#gallery .inspector-section-body >> nth=0", "class"), "inspector-section-body", "body class when closed");
      await heads.nth(0).click();
      checkEqual(await heads.nth(0).getAttribute("aria-expanded"), "true", "after reopening");
      checkEqual(await page.textContent("#gallery .counter"), "count 2", "the content kept its state");
    },
  ],
  [
    "an unknown icon name renders an empty icon",
    async ({ open }) => {
      const page = await open("?win=gallery", { answers: { get_settings: DONE } });
      await page.evaluate(() => {
        const { React, createRoot, Icon } = window.__velquinTest.ui;
        const host = document.createElement("div");
        host.id = "icons";
        document.body.append(host);
        createRoot(host).render(React.createElement("div", null, React.createElement(Icon, { name: "no-such-icon" }), React.createElement(Icon, { name: "check" })));
      });
      await page.waitForFunction(() => document.querySelectorAll("#icons svg").length === 2);
      const seen = await page.evaluate(() =>
        [...document.querySelectorAll("#icons svg")].map((s) => [s.getAttribute("class"), s.childElementCount, s.getBoundingClientRect().width]),
      );
      checkEqual(seen, [["icon", 0, 18], ["icon", 1, 18]], "unknown and known icons");
    },
  ],
  [
    "the recorder's columns stack at 880 px and sit side by side above it",
    async ({ open }) => {
      const page = await openExpanded(open, { list_capture_targets: DISPLAYS });
      await page.setViewportSize({ width: 881, height: 700 });
      let c = await columns(page);
      check(c.side.left >= c.source.right && Math.abs(c.side.top - c.source.top) < 1, `side by side at 881 px: ${JSON.stringify(c)}`);
      check(c.side.width >= 340, `the side column keeps 340 px: ${c.side.width}`);
      await page.setViewportSize({ width: 880, height: 700 });
      c = await columns(page);
      check(c.side.top >= c.source.bottom && Math.abs(c.side.left - c.source.left) < 1, `stacked at 880 px: ${JSON.stringify(c)}`);
      await page.setViewportSize({ width: 360, height: 700 });
      c = await columns(page);
      check(c.side.width < 340, `a stacked side column may be narrower than 340 px: ${c.side.width}`);
    },
  ],
  [
    "the expanded recorder fits 1280 × 820 and 980 × 640, with and without the recovery banner: Record in view, nothing sticking out",
    async ({ open }) => {
      const now = Date.now();
      for (const banner of [false, true]) {
        const page = await openExpanded(open, {
          list_capture_targets: [
            ...DISPLAYS,
            ...windowsNamed("Terminal — ~/velquin", "Firefox — Release notes", "Files", "Text Editor — notes.md", "Slack | general", "Music"),
          ],
          list_recent_projects: [
            { path: "/home/me/Videos/Product tour.screenproj", name: "Product tour", savedAtMs: now - 5 * 60 * 1000 },
            { path: "/home/me/Videos/Bug report 4411.screenproj", name: "Bug report 4411", savedAtMs: now - 26 * HOUR },
            { path: "/home/me/Videos/Onboarding walkthrough with a very long name.screenproj", name: "Onboarding walkthrough with a very long name", savedAtMs: now - 362 * 24 * HOUR },
          ],
          system_audio_available: false,
          load_recovery: banner ? RECOVERED : null,
        });
        await page.waitForSelector(".recent-card");
        if (banner) await page.waitForSelector("text=An unsaved session from a previous run was recovered");
        await page.click(".preset-card >> nth=1");
        await page.waitForSelector(".framing");
        checkEqual(await page.textContent(".framing-title"), "Output: 9:16 vertical", "framing title");
        checkEqual(await page.locator(".recent-time").allTextContents(), ["5m ago", "yesterday", "12mo ago"], "recent ages");
        const crop = await page.evaluate(() => {
          const s = document.querySelector(".framing-screen").getBoundingClientRect().width;
          return document.querySelector(".framing-crop").getBoundingClientRect().width / s;
        });
        check(Math.abs(crop - 0.31640625) < 0.02, `9:16 crop band is 31.6 % of the screen: ${crop}`);
        for (const [w, h] of [
          [1280, 820],
          [980, 640],
        ]) {
          const what = `${w} × ${h}${banner ? " with the banner" : ""}`;
          await page.setViewportSize({ width: w, height: h });
          await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
          checkEqual(await overflowing(page), [], `elements sticking out at ${what}`);
          checkEqual(await inView(page, ["[data-testid=record-button]", ".source-tile.selected", "button:has-text('Open project…')"]), [true, true, true], `${what}: Record, the selected source and Open project… in view`);
          const screen = await page.evaluate(() => {
            const r = document.querySelector(".recorder");
            return r.scrollHeight - r.clientHeight;
          });
          checkEqual(screen, 0, `${what}: the screen itself does not scroll`);
          await page.screenshot({ path: screensPath(`recorder-${banner ? "banner-" : ""}${w}x${h}.png`) });
        }
        const bg = await page.evaluate(() => getComputedStyle(document.querySelector(".recorder")).backgroundColor);
        checkEqual(bg, "rgb(19, 23, 32)", "the recorder sits on the dark window colour");
        await page.close();
      }
    },
  ],
  [
    "the compact bar holds its controls on one row, with and without the recovery banner",
    async ({ open }) => {
      for (const banner of [false, true]) {
        const page = await open("", { answers: { get_settings: DONE, list_capture_targets: DISPLAYS, load_recovery: banner ? RECOVERED : null } });
        await page.waitForSelector("[data-testid=recorder-screen].is-collapsed .recorder-bar");
        if (banner) await page.waitForSelector("text=An unsaved session from a previous run was recovered");
        for (const [w, h] of [
          [1280, 820],
          [980, 640],
        ]) {
          const what = `${w} × ${h}${banner ? " with the banner" : ""}`;
          await page.setViewportSize({ width: w, height: h });
          await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
          const rows = await page.evaluate(() => {
            const centres = [...document.querySelector(".recorder-bar").children].map((c) => {
              const r = c.getBoundingClientRect();
              return Math.round(r.top + r.height / 2);
            });
            return Math.max(...centres) - Math.min(...centres);
          });
          check(rows <= 2, `${what}: the bar's controls stand on one row (their centres ${rows} px apart)`);
          check(await page.isVisible("button[aria-label=Settings]"), `${what}: the gear is shown`);
          await page.screenshot({ path: screensPath(`recorder-compact-${banner ? "banner-" : ""}${w}x${h}.png`) });
        }
        await page.close();
      }
    },
  ],
];
