// Browser cases of the inspector's Overlays tab on the stub shell: filler
// removal, the scan's count of regions already covered, a refused
// confirmation before a transcription, a transcription that runs across a
// tab switch, the camera bubble's presence, and screenshots of the tab.
import { check, checkEqual, DONE, recordingMeta, screensPath, openSection as openSectionBy } from "./harness.mjs";


const project = (page) => page.evaluate(() => window.__velquinTest.appStore.getState().project);
const invokes = (page, cmd) =>
  page.evaluate((c) => window.__velquinStub.calls.filter((x) => x.kind === "invoke" && x.cmd === c).map((x) => x.args), cmd);
const hints = (page) => page.$$eval("[data-testid=side-tabpanel] .hint, #side-tabpanel .hint", (els) => els.map((e) => e.textContent));
const titles = (page) => page.$$eval("#side-tabpanel .inspector-section-title", (els) => els.map((e) => e.textContent));

const word = (text, startMs, endMs) => ({ text, startMs, endMs });
const caption = (id, startMs, endMs, words, text = words.map((w) => w.text).join(" ")) => ({ id, startMs, endMs, text, words });
const region = (id, startMs, endMs, x, y, w, h) => ({ id, startMs, endMs, x, y, w, h });

/** The editor on a 10 s project (changed by `extra`), its Overlays tab shown. */
async function openOverlays(open, { extra = {}, answers = {}, confirmResult = true, size } = {}) {
  const page = await open("", { confirmResult, answers: { get_settings: DONE, ...answers } });
  if (size) await page.setViewportSize(size);
  await page.evaluate(({ recording, extra }) => {
    const t = window.__velquinTest;
    const p = t.newProject(recording);
    p.name = "Overlays check";
    t.appStore.getState().openEditor(Object.assign(p, extra), { path: "/p/o.screenproj", cursorData: null });
  }, {
    recording: recordingMeta({ videoPath: "/rec/overlays.mp4", width: 1920, height: 1080, durationMs: 10000, hasAudio: true }),
    extra,
  });
  await page.waitForSelector("[data-testid=editor-screen]");
  await page.click("#side-tab-overlays");
  await page.waitForSelector("[data-testid=annotation-tools]");
  return page;
}

/** Opens the named section of the tab (they start closed except Annotations). */
async function openSection(page, title) {
  await openSectionBy(page.locator("#side-tabpanel .inspector-section-head", { hasText: title }).first());
}

const FILLER_CAPTION = caption("c1", 1000, 2400, [word("um", 1000, 1200), word("so", 1300, 1500), word("uh", 1560, 1700), word("yes", 1800, 2300)]);

export const inspectorOverlaysCases = [
  [
    "overlays: removing the fillers of um so uh yes leaves so yes, cuts the fillers and says how many went",
    async ({ open }) => {
      const page = await openOverlays(open, { extra: { captions: [FILLER_CAPTION] } });
      await openSection(page, "Captions");
      await page.click("[data-testid=caption-fillers]");
      await page.waitForFunction(() => window.__velquinTest.appStore.getState().project.captions[0].text === "so yes");
      const p = await project(page);
      checkEqual(p.captions.map((c) => [c.id, c.startMs, c.endMs, c.words.map((w) => w.text)]), [["c1", 1000, 2300, ["so", "yes"]]], "captions");
      // 1200 → 1560 is 360 ms apart: two cuts.
      checkEqual(p.cuts.map((c) => [c.startMs, c.endMs]), [[1000, 1200], [1560, 1700]], "cuts");
      check((await hints(page)).includes("Removed 2 filler words (cut from the timeline)."), `hints: ${await hints(page)}`);
      checkEqual(await page.textContent("[data-testid=caption-list] .overlay-row-text"), "so yes", "listed caption");
      // A second run finds nothing more and changes nothing.
      await page.click("[data-testid=caption-fillers]");
      await page.waitForFunction(() => [...document.querySelectorAll("#side-tabpanel .hint")].some((h) => h.textContent === "No filler words found."));
      checkEqual((await project(page)).cuts.length, 2, "cuts after a second run");
    },
  ],
  [
    "overlays: a scan counts the regions the project already covers",
    async ({ open }) => {
      const existing = region("r0", 0, 5000, 0.1, 0.1, 0.3, 0.05);
      // [what, answer, note, x of the regions afterwards]
      const table = [
        ["all covered", [region("blur-0", 1000, 4000, 0.11, 0.1, 0.3, 0.05)], "All detected regions are already covered.", [0.1]],
        [
          "two new, one covered",
          [region("blur-0", 1000, 4000, 0.11, 0.1, 0.3, 0.05), region("blur-1", 6000, 7000, 0.5, 0.5, 0.2, 0.1), region("blur-2", 2000, 3000, 0.6, 0.2, 0.2, 0.1)],
          "Added 2 regions (1 already covered).",
          [0.1, 0.6, 0.5],
        ],
      ];
      for (const [what, answer, note, xs] of table) {
        const page = await openOverlays(open, { extra: { blurRegions: [existing] }, answers: { detect_sensitive_regions: answer } });
        await openSection(page, "Privacy blur");
        await page.click("[data-testid=blur-scan]");
        await page.waitForFunction((n) => [...document.querySelectorAll("#side-tabpanel .hint")].some((h) => h.textContent === n), note);
        checkEqual(await invokes(page, "detect_sensitive_regions"), [{ videoPath: "/rec/overlays.mp4", durationMs: 10000 }], `${what}: request`);
        const regions = (await project(page)).blurRegions;
        checkEqual(regions.map((r) => r.x), xs, `${what}: regions in start order`);
        check(regions.every((r) => !r.id.startsWith("blur-")), `${what}: fresh ids`);
        checkEqual(await page.$$eval("[data-testid=blur-list] .overlay-row", (rows) => rows.length), xs.length, `${what}: listed rows`);
        await page.close();
      }
    },
  ],
  [
    "overlays: refusing to replace the captions sends no transcription; accepting replaces them in one undo step",
    async ({ open }) => {
      const manual = caption("m1", 500, 3000, [], "My own words");
      const answer = [caption("cap-0", 0, 900, [word("Hello", 0, 400), word("there", 450, 900)]), caption("cap-1", 900, 1000, [word("Bye", 900, 1000)])];
      const page = await openOverlays(open, { extra: { captions: [manual] }, confirmResult: false, answers: { generate_captions: answer } });
      await openSection(page, "Captions");
      await page.click("[data-testid=caption-generate]");
      await page.waitForFunction(() => window.__velquinStub.calls.some((c) => c.kind === "confirm"));
      const confirms = await page.evaluate(() => window.__velquinStub.calls.filter((c) => c.kind === "confirm").map((c) => c.message));
      checkEqual(
        confirms,
        ["Replace all existing captions with a fresh transcription? Your current captions (including any manual edits) will be discarded."],
        "question",
      );
      // A request would follow the refused confirmation within its microtasks: one task later it would be recorded.
      await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
      checkEqual(await invokes(page, "generate_captions"), [], "requests after a refusal");
      checkEqual((await project(page)).captions, [manual], "captions after a refusal");

      await page.evaluate(() => (window.__velquinStub.confirmResult = true));
      await page.click("[data-testid=caption-generate]");
      await page.waitForFunction(() => window.__velquinTest.appStore.getState().project.captions.length === 2);
      const p = await project(page);
      checkEqual(p.captions.map((c) => [c.startMs, c.endMs, c.text, c.words.length]), [[0, 900, "Hello there", 2], [900, 1000, "Bye", 1]], "transcribed");
      check(p.captions.every((c) => !c.id.startsWith("cap-")), "fresh caption ids");
      await page.evaluate(() => window.__velquinTest.appStore.getState().undo());
      checkEqual((await project(page)).captions, [manual], "captions after one undo");
    },
  ],
  [
    "overlays: a transcription stays busy across a tab switch and its answer lands in the project as it is then",
    async ({ open }) => {
      const page = await openOverlays(open, { answers: {} });
      await page.evaluate(() => {
        window.__velquinStub.setAnswer("generate_captions", () => new Promise((resolve) => (window.__answerCaptions = resolve)));
      });
      await openSection(page, "Captions");
      await page.click("[data-testid=caption-generate]");
      await page.waitForFunction(() => typeof window.__answerCaptions === "function");
      checkEqual(await page.textContent("[data-testid=caption-generate]"), "Transcribing…", "button while busy");
      await page.click("#side-tab-scene");
      // An edit made while the request runs.
      await page.evaluate(() => window.__velquinTest.appStore.getState().updateProject((p) => ({ ...p, name: "Renamed meanwhile" })));
      await page.click("#side-tab-overlays");
      await openSection(page, "Captions");
      const button = page.locator("[data-testid=caption-generate]");
      checkEqual(await button.textContent(), "Transcribing…", "button after the tab switch");
      check(await button.isDisabled(), "button disabled after the tab switch");
      // A second click is impossible, and no second request went out.
      checkEqual((await invokes(page, "generate_captions")).length, 1, "requests");
      await page.evaluate(() => window.__answerCaptions([{ id: "cap-0", startMs: 0, endMs: 900, text: "Late answer", words: [] }]));
      await page.waitForFunction(() => document.querySelector("[data-testid=caption-generate]").textContent === " Auto-generate");
      const p = await project(page);
      checkEqual(p.name, "Renamed meanwhile", "edit made during the request");
      checkEqual(p.captions.map((c) => c.text), ["Late answer"], "captions");
      checkEqual(await page.textContent("[data-testid=caption-list] .overlay-row-text"), "Late answer", "listed caption");
    },
  ],
  [
    "overlays: the camera bubble shows only with a camera clip",
    async ({ open }) => {
      const without = await openOverlays(open);
      checkEqual(await titles(without), ["Annotations", "Captions", "Privacy blur"], "sections without a camera clip");
      const withCam = await openOverlays(open, { extra: { camera: { path: "/rec/camera.webm", offsetMs: 0, durationMs: 10000 } } });
      checkEqual(await titles(withCam), ["Annotations", "Captions", "Privacy blur", "Camera bubble"], "sections with a camera clip");
      await openSection(withCam, "Camera bubble");
      await withCam.click("[aria-label='Top left']");
      checkEqual((await project(withCam)).cameraOverlay.corner, "topLeft", "corner");
      checkEqual(
        await withCam.$$eval("[data-testid=camera-bubble] button[aria-label]", (bs) => bs.map((b) => [b.getAttribute("aria-label"), b.getAttribute("aria-pressed")])),
        [["Top left", "true"], ["Top right", "false"], ["Bottom right", "false"], ["Bottom left", "false"]],
        "corner buttons",
      );
    },
  ],
  [
    "overlays: the tab with captions and regions, every section open, at two window sizes",
    async ({ open }) => {
      const extra = {
        captions: [
          FILLER_CAPTION,
          caption("c2", 4200, 6500, [], "A much longer caption that certainly does not fit on one line of the inspector"),
          caption("c3", 6500, 9000, [], "Last words"),
        ],
        blurRegions: [region("b1", 1000, 7000, 0.35, 0.4, 0.3, 0.2), region("b2", 3000, 4500, 0.05, 0.8, 0.5, 0.1)],
        annotations: [{ id: "a1", kind: "rect", startMs: 0, endMs: 2000, x: 0.1, y: 0.1, w: 0.2, h: 0.2, text: "", color: "#ff4d4d", size: 1 }],
        camera: { path: "/rec/camera.webm", offsetMs: 0, durationMs: 10000 },
      };
      for (const size of [{ width: 1280, height: 800 }, { width: 1600, height: 1000 }]) {
        const page = await openOverlays(open, { extra, size });
        for (const title of ["Captions", "Privacy blur", "Camera bubble"]) await openSection(page, title);
        await page.click("[data-testid=blur-list] .overlay-row >> nth=0");
        await page.waitForSelector("[data-testid=blur-selected]");
        checkEqual(await page.inputValue("[data-testid=blur-start]"), "1000", "selected region's start");
        // Rows that do not fit are cut with an ellipsis, never wrapped or spilling out.
        const spill = await page.$$eval("#side-tabpanel .overlay-row", (rows) =>
          rows.filter((r) => r.scrollWidth > r.clientWidth + 1 || r.getBoundingClientRect().height > 40).length,
        );
        checkEqual(spill, 0, "rows spilling over");
        // The captions and the region list first, then the end of the panel.
        await page.evaluate(() => {
          const head = [...document.querySelectorAll("#side-tabpanel .inspector-section")].find((x) => x.textContent.startsWith("Captions"));
          head.scrollIntoView({ block: "start" });
        });
        await page.screenshot({ path: screensPath(`inspector-overlays-${size.width}x${size.height}.png`) });
        const scroller = await page.evaluateHandle(() => {
          let el = document.querySelector("#side-tabpanel");
          while (el && el.scrollHeight <= el.clientHeight + 1) el = el.parentElement;
          return el;
        });
        await scroller.evaluate((el) => el && el.scrollTo(0, el.scrollHeight));
        await page.screenshot({ path: screensPath(`inspector-overlays-${size.width}x${size.height}-end.png`) });
        await page.close();
      }
    },
  ],
];
