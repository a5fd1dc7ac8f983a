// Browser cases of the inspector's Scene tab in the whole editor on the stub
// shell: the background kinds (Ambient's padding and its single undo step,
// "Image" without images, import and removal with their failures), the
// camera-operator and film presets, and screenshots of every section open
// at two window sizes.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { check, checkEqual, deadline, DONE, recordingMeta, screensPath, openSection as openSectionBy } from "./harness.mjs";
import { makeClip, serveMedia, TOKEN } from "./editor-preview.cases.mjs";

const DEFAULT_GRADIENT = { kind: "gradient", from: "#1e1e2e", to: "#89b4fa", angleDeg: 135 };
const IMPORT_FAILED = "Couldn't import that image — it may be an unsupported format or too large (max 64 MB).";
const REMOVE_FAILED = "Couldn't remove that background.";

const project = (page) => page.evaluate(() => window.__velquinTest.appStore.getState().project);
const undoSteps = (page) => page.evaluate(() => window.__velquinTest.appStore.getState().past.length);
const invokes = (page, cmd) => page.evaluate((c) => window.__velquinStub.calls.filter((x) => x.kind === "invoke" && x.cmd === c).map((x) => x.args), cmd);
const dialogs = (page) => page.evaluate(() => window.__velquinStub.calls.filter((x) => x.kind === "openDialog").map((x) => x.options));
const pause = (page, ms) => page.evaluate((t) => new Promise((r) => setTimeout(r, t)), ms);
/** The Scene tab's section with this title. */
const section = (page, title) => page.locator("section.inspector-section", { has: page.locator(`.inspector-section-title:text-is("${title}")`) });
const button = (scope, name) => scope.getByRole("button", { name, exact: true });
/** The text of the first value slider's caption in a section. */
const caption = (page, title) => section(page, title).locator("label.field").first().evaluate((l) => l.firstChild.textContent);

async function openSection(page, title) {
  await openSectionBy(section(page, title).locator(".inspector-section-head"));
}

/** Remembers every console error the page writes, and lets the case expect some. */
function expectConsoleErrors(page) {
  const seen = [];
  page.on("console", (msg) => msg.type() === "error" && seen.push(msg.text()));
  return () => {
    page.problems = page.problems.filter((p) => !seen.some((s) => p.includes(s)));
    return seen;
  };
}

const WALLPAPERS = [
  ["dunes", "gradients=s=320x180:c0=0xf4a261:c1=0x264653:seed=3"],
  ["aurora", "gradients=s=320x180:c0=0x34e89e:c1=0x0f3443:seed=5"],
  ["grid", "testsrc2=s=320x180"],
  ["mine", "color=c=0xd62828:s=320x180"],
  ["logo", "mandelbrot=s=320x180"],
];

export function inspectorSceneCases() {
  // The folder is named now so the cases can name its images; they are made on first use.
  const dir = mkdtempSync(join(tmpdir(), "velquin-scene-"));
  const images = Object.fromEntries(WALLPAPERS.map(([name]) => [name, join(dir, `${name}.png`)]));
  let media = null;
  let clip = null;
  process.once("exit", () => {
    media?.server.close();
    rmSync(dir, { recursive: true, force: true });
  });
  const setUp = async () => {
    if (media) return;
    for (const [name, source] of WALLPAPERS) {
      execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v", "1", images[name]]);
    }
    clip = makeClip(dir);
    media = await serveMedia();
  };

  /**
   * The editor on a 3 s project, on the Scene tab. `style`, `cameraOperator`
   * and `film` replace those of a new project; `answers` and `dialog` script
   * the stub shell.
   */
  async function openScene(open, { style = {}, cameraOperator, film, answers = {}, dialog = null } = {}) {
    await setUp();
    const page = await open("", {
      openDialogResult: dialog,
      answers: { get_settings: DONE, media_server_info: { port: media.port, token: TOKEN }, ...answers },
    });
    await page.evaluate(
      ({ recording, style, cameraOperator, film }) => {
        const t = window.__velquinTest;
        const p = t.newProject(recording);
        p.name = "Scene check";
        // The colour the preview last painted near its left edge, in the background.
        window.__edge = null;
        window.__velquinPreviewDrawn = (canvas) => {
          const d = canvas.getContext("2d").getImageData(Math.round(canvas.width * 0.015), Math.round(canvas.height / 2), 1, 1).data;
          window.__edge = [d[0], d[1], d[2]];
        };
        p.style = { ...p.style, ...style };
        if (cameraOperator) p.cameraOperator = cameraOperator;
        if (film) p.film = film;
        t.appStore.getState().openEditor(p, { path: "/p/scene.screenproj", cursorData: null });
      },
      { recording: recordingMeta({ videoPath: clip }), style, cameraOperator, film },
    );
    await page.waitForSelector("[data-testid=scene-background]");
    return page;
  }

  const preset = (name) => ({ id: name, name: name[0].toUpperCase() + name.slice(1), path: images[name] });

  return [
    [
      "scene: Ambient raises a padding below 8 to 8 and keeps a larger one; one undo brings back both",
      async ({ open }) => {
        for (const [padding, after] of [
          [6, 8],
          [12, 12],
        ]) {
          const page = await openScene(open, { style: { paddingPct: padding, background: { kind: "solid", color: "#336699" } } });
          await button(section(page, "Background"), "Ambient").click();
          const p = await project(page);
          checkEqual([p.style.background, p.style.paddingPct], [{ kind: "ambient", intensity: 65 }, after], `padding ${padding}: background and padding`);
          checkEqual(await caption(page, "Finishing"), `Padding — ${after.toFixed(1)}%`, `padding ${padding}: the slider's caption`);
          check(await section(page, "Background").getByText("The background glows with the colors").isVisible(), "the ambient hint shows");
          checkEqual(await undoSteps(page), 1, `padding ${padding}: undo steps`);
          // The editor's own shortcut, as a user undoes.
          await page.evaluate(() => document.activeElement?.blur());
          await page.keyboard.press("Control+z");
          const back = await project(page);
          checkEqual([back.style.background, back.style.paddingPct], [{ kind: "solid", color: "#336699" }, padding], `padding ${padding}: after one undo`);
          checkEqual(await button(section(page, "Background"), "Solid").getAttribute("aria-pressed"), "true", `padding ${padding}: Solid pressed again`);
          checkEqual(await caption(page, "Finishing"), `Padding — ${padding.toFixed(1)}%`, `padding ${padding}: caption after undo`);
        }
      },
    ],
    [
      "scene: two quick changes of the gradient's From are one undo step; the Blur slider shows only for an image",
      async ({ open }) => {
        const page = await openScene(open, { style: { background: { ...DEFAULT_GRADIENT } } });
        const bg = section(page, "Background");
        checkEqual(await bg.getByText("Blur — ").count(), 0, "no Blur slider for a gradient");
        const from = bg.locator("label.field", { hasText: "From" }).locator("input[type=color]");
        // The page's clock stands still over the whole gradient run (two colour
        // changes, the slider, a swatch), so its changes fall inside the merge
        // window however slow the machine.
        await page.evaluate(() => {
          const at = Date.now();
          window.__realNow = Date.now;
          Date.now = () => at;
        });
        await from.fill("#ff0000");
        await from.fill("#00ff00");
        checkEqual((await project(page)).style.background, { ...DEFAULT_GRADIENT, from: "#00ff00" }, "gradient after two changes");
        checkEqual(await undoSteps(page), 1, "undo steps for two quick changes");
        // A swatch keeps the angle the slider set.
        await bg.locator("input[type=range]").fill("90");
        await bg.locator("button.swatch").nth(2).click();
        checkEqual((await project(page)).style.background, { kind: "gradient", from: "#0f3443", to: "#34e89e", angleDeg: 90 }, "swatch at the current angle");
        await page.evaluate(() => window.__velquinTest.appStore.getState().undo());
        checkEqual((await project(page)).style.background, DEFAULT_GRADIENT, "one undo returns the whole gradient run");
        await page.evaluate(() => (Date.now = window.__realNow));
        await page.evaluate(
          (wall) => window.__velquinTest.appStore.getState().updateProject((p) => ({ ...p, style: { ...p.style, background: { kind: "image", path: wall } } })),
          images.grid,
        );
        checkEqual(await bg.locator("label.field", { hasText: "Blur — " }).evaluate((l) => l.firstChild.textContent), "Blur — 0px", "Blur slider for an image");
        checkEqual(await bg.locator(".scene-image-name").textContent(), "grid.png", "the image's file name");
      },
    ],
    [
      "scene: clicking the current camera-operator preset clears it; choosing it again starts at 50 from 0 and keeps 30",
      async ({ open }) => {
        for (const [intensity, again, word] of [
          [0, 50, "Balanced"],
          [30, 30, "Balanced"],
        ]) {
          const page = await openScene(open, { cameraOperator: { preset: "vlog", intensity } });
          const cam = section(page, "Camera Operator");
          const vlog = cam.locator("button.cam-preset", { hasText: "Vlog" });
          check(await vlog.evaluate((b) => b.classList.contains("active")), `${intensity}: Vlog shows as current`);
          await vlog.click();
          checkEqual((await project(page)).cameraOperator, { preset: null, intensity }, `${intensity}: after clearing`);
          check(await cam.getByText("No camera motion. Pick a style to add it.", { exact: true }).isVisible(), `${intensity}: the no-motion paragraph`);
          checkEqual(await cam.locator("input[type=range]").count(), 0, `${intensity}: no intensity slider without a preset`);
          checkEqual(await cam.locator("button.cam-preset.active").count(), 0, `${intensity}: no current preset`);
          await vlog.click();
          checkEqual((await project(page)).cameraOperator, { preset: "vlog", intensity: again }, `${intensity}: chosen again`);
          checkEqual(await caption(page, "Camera Operator"), `Intensity — ${again} · ${word}`, `${intensity}: slider caption`);
          checkEqual(await cam.getByText("No camera motion.").count(), 0, `${intensity}: paragraph gone`);
        }
      },
    ],
    [
      "scene: Noir at intensity 20 jumps to 100 and reads Full stock; Cinema afterwards keeps 100",
      async ({ open }) => {
        const page = await openScene(open, { film: { preset: "classic", intensity: 20 } });
        await openSection(page, "Film Emulation");
        const film = section(page, "Film Emulation");
        checkEqual(await caption(page, "Film Emulation"), "Intensity — 20 · Whisper", "caption before");
        // [stock clicked, stored film after, caption, blurb]
        for (const [label, after, text, blurb] of [
          ["Noir", { preset: "noir", intensity: 100 }, "Intensity — 100 · Full stock", "High-contrast black & white with deep blacks and coarse grain."],
          ["Cinema", { preset: "cinema", intensity: 100 }, "Intensity — 100 · Full stock", "Modern look: cool teal shadows, warm highlights, clean grain."],
        ]) {
          await film.locator("button.film-preset", { hasText: label }).click();
          checkEqual((await project(page)).film, after, `${label}: stored film`);
          checkEqual(await caption(page, "Film Emulation"), text, `${label}: caption`);
          checkEqual(await film.locator("button.film-preset.active").textContent(), label, `${label}: current stock`);
          checkEqual(await film.locator("p.recorder-subtitle").textContent(), blurb, `${label}: blurb`);
        }
      },
    ],
    [
      "scene: Image without any known image opens the Image dialog; a cancel keeps the kind and the project",
      async ({ open }) => {
        const page = await openScene(open, { style: { background: { kind: "solid", color: "#336699" } } });
        // Both lists are asked for when the tab shows and come back empty.
        await page.waitForFunction(() => window.__velquinStub.calls.filter((c) => c.cmd === "list_custom_backgrounds").length > 0);
        await button(section(page, "Background"), "Image").click();
        await page.waitForFunction(() => window.__velquinStub.calls.some((c) => c.kind === "openDialog"));
        await pause(page, 100);
        checkEqual(await dialogs(page), [{ multiple: false, filters: [{ name: "Image", extensions: ["png", "jpg", "jpeg"] }] }], "open dialog options");
        checkEqual(await invokes(page, "import_background_image"), [], "no import after a cancel");
        checkEqual((await project(page)).style.background, { kind: "solid", color: "#336699" }, "background after a cancel");
        checkEqual(await button(section(page, "Background"), "Solid").getAttribute("aria-pressed"), "true", "Solid stays pressed");
        checkEqual(await undoSteps(page), 0, "undo steps");
      },
    ],
    [
      "scene: an import puts the image first and makes it current; a failed one shows the banner, writes the console and changes nothing",
      async ({ open }) => {
        // [what, import answer, expected background, custom thumbnails after, banner]
        const table = [
          ["imported", () => preset("mine"), (p) => ({ kind: "image", path: p.path }), ["Mine", "Logo"], null],
          ["rejected", { reject: "not an image: /home/me/huge.png" }, () => ({ kind: "image", path: images.logo }), ["Logo"], IMPORT_FAILED],
        ];
        for (const [what, answer, background, thumbs, banner] of table) {
          const logo = preset("logo");
          const page = await openScene(open, {
            style: { background: { kind: "image", path: logo.path } },
            dialog: "/home/me/huge.png",
            answers: { list_custom_backgrounds: [logo], import_background_image: typeof answer === "function" ? answer() : answer },
          });
          const allowErrors = expectConsoleErrors(page);
          const bg = section(page, "Background");
          await bg.locator(".bg-preset-wrap").first().waitFor();
          await button(bg, "Import image…").click();
          await page.waitForFunction(() => window.__velquinStub.calls.some((c) => c.cmd === "import_background_image"));
          if (banner) await bg.locator(".banner.error").waitFor();
          else await bg.locator(".bg-preset-wrap").nth(1).waitFor();
          checkEqual(await invokes(page, "import_background_image"), [{ path: "/home/me/huge.png" }], `${what}: import call`);
          checkEqual((await project(page)).style.background, background(preset("mine")), `${what}: background`);
          checkEqual(await bg.locator(".bg-preset-wrap .bg-preset").evaluateAll((b) => b.map((x) => x.getAttribute("aria-label"))), thumbs, `${what}: thumbnails`);
          checkEqual(await bg.locator(".bg-preset.active").getAttribute("aria-label"), thumbs[0], `${what}: current thumbnail`);
          checkEqual((await bg.locator(".banner.error").count()) ? await bg.locator(".banner.error").textContent() : null, banner, `${what}: banner`);
          const errors = allowErrors();
          check(banner ? errors.some((e) => e.startsWith("background import failed")) : errors.length === 0, `${what}: console ${JSON.stringify(errors)}`);
          if (!banner) continue;
          // The banner stays until the next import starts, which clears it.
          await page.evaluate(() => (window.__velquinStub.openDialogResult = "/home/me/ok.png"));
          await page.evaluate((p) => (window.__velquinStub.answers.import_background_image = p), preset("mine"));
          await button(bg, "Import image…").click();
          await bg.locator(".bg-preset-wrap").nth(1).waitFor();
          checkEqual(await bg.locator(".banner.error").count(), 0, `${what}: banner after a good import`);
        }
      },
    ],
    [
      "scene: removing the current, only imported image falls back to the default gradient; a failed removal keeps it",
      async ({ open }) => {
        // [what, remove answer, background after, thumbnails after, banner]
        const table = [
          ["removed", null, DEFAULT_GRADIENT, [], null],
          ["refused", { reject: "permission denied" }, null, ["Mine"], REMOVE_FAILED],
        ];
        for (const [what, answer, after, thumbs, banner] of table) {
          const mine = preset("mine");
          const page = await openScene(open, {
            style: { background: { kind: "image", path: mine.path } },
            answers: { list_custom_backgrounds: [mine], remove_custom_background: answer },
          });
          const allowErrors = expectConsoleErrors(page);
          const bg = section(page, "Background");
          const wrap = bg.locator(".bg-preset-wrap");
          await wrap.waitFor();
          // The × shows while the pointer is over the thumbnail.
          await wrap.hover();
          await bg.getByRole("button", { name: "Remove background Mine" }).click();
          await page.waitForFunction(() => window.__velquinStub.calls.some((c) => c.cmd === "remove_custom_background"));
          if (banner) await bg.locator(".banner.error").waitFor();
          else await page.waitForFunction(() => window.__velquinTest.appStore.getState().project.style.background.kind === "gradient");
          checkEqual(await invokes(page, "remove_custom_background"), [{ path: mine.path }], `${what}: remove call`);
          checkEqual((await project(page)).style.background, after ?? { kind: "image", path: mine.path }, `${what}: background`);
          checkEqual(await bg.locator(".bg-preset-wrap .bg-preset").evaluateAll((b) => b.map((x) => x.getAttribute("aria-label"))), thumbs, `${what}: thumbnails`);
          checkEqual((await bg.locator(".banner.error").count()) ? await bg.locator(".banner.error").textContent() : null, banner, `${what}: banner`);
          const errors = allowErrors();
          check(banner ? errors.some((e) => e.startsWith("background remove failed")) : errors.length === 0, `${what}: console ${JSON.stringify(errors)}`);
          // The thumbnail click did not reach the thumbnail under the ×.
          checkEqual(await undoSteps(page), banner ? 0 : 1, `${what}: undo steps`);
        }
      },
    ],
    [
      "scene: a paused preview repaints its background once the chosen image has loaded",
      async ({ open }) => {
        const page = await openScene(open, {
          style: { background: { kind: "solid", color: "#336699" } },
          answers: { list_background_presets: [preset("mine")] },
        });
        const edgeNear = (rgb) =>
          page.waitForFunction((c) => window.__edge && window.__edge.every((v, i) => Math.abs(v - c[i]) <= 8), rgb, { timeout: deadline(15000) });
        await edgeNear([0x33, 0x66, 0x99]);
        await button(section(page, "Background"), "Image").click();
        checkEqual((await project(page)).style.background, { kind: "image", path: images.mine }, "background");
        // Nothing else changes: only the image's arrival can bring its colour.
        await edgeNear([0xd6, 0x28, 0x28]);
      },
    ],
    [
      "scene: every section open fits the inspector at two window sizes, asked for its images each time the tab shows; screenshots",
      async ({ open }) => {
        const page = await openScene(open, {
          style: { background: { kind: "image", path: images.mine } },
          cameraOperator: { preset: "cinematic", intensity: 60 },
          film: { preset: "vintage", intensity: 45 },
          answers: {
            list_background_presets: [preset("dunes"), preset("aurora"), preset("grid")],
            list_custom_backgrounds: [preset("mine"), preset("logo")],
          },
        });
        await section(page, "Background").locator(".bg-preset-wrap").nth(1).waitFor();
        checkEqual([(await invokes(page, "list_background_presets")).length, (await invokes(page, "list_custom_backgrounds")).length], [1, 1], "lists asked once");
        await page.click("#side-tab-motion");
        await page.click("#side-tab-scene");
        await section(page, "Background").locator(".bg-preset-wrap").nth(1).waitFor();
        checkEqual([(await invokes(page, "list_background_presets")).length, (await invokes(page, "list_custom_backgrounds")).length], [2, 2], "lists asked again");
        for (const title of ["Finishing", "Frame", "Canvas", "Film Emulation"]) await openSection(page, title);
        for (const [w, h] of [
          [1280, 800],
          [1600, 1000],
        ]) {
          await page.setViewportSize({ width: w, height: h });
          await pause(page, 400);
          // Nothing sticks out of the inspector's panel, and no two controls overlap.
          const faults = await page.evaluate(() => {
            const panel = document.querySelector("#side-tabpanel").getBoundingClientRect();
            const out = [];
            const controls = [...document.querySelectorAll("#side-tabpanel button, #side-tabpanel input, #side-tabpanel label, #side-tabpanel p, #side-tabpanel .recorder-subtitle")];
            for (const el of controls) {
              const r = el.getBoundingClientRect();
              if (r.width === 0) continue;
              if (r.left < panel.left - 0.5 || r.right > panel.right + 0.5) out.push(`${el.tagName}.${el.className} "${el.textContent.slice(0, 30)}" sticks out`);
            }
            const blocks = [...document.querySelectorAll("#side-tabpanel .inspector-section-body-inner > *")];
            for (const a of blocks) {
              for (const b of blocks) {
                if (a === b || a.parentElement !== b.parentElement) continue;
                const ra = a.getBoundingClientRect();
                const rb = b.getBoundingClientRect();
                if (ra.left < rb.right - 0.5 && rb.left < ra.right - 0.5 && ra.top < rb.bottom - 0.5 && rb.top < ra.bottom - 0.5) out.push(`"${a.textContent.slice(0, 20)}" overlaps "${b.textContent.slice(0, 20)}"`);
              }
            }
            const clipped = [...document.querySelectorAll("#side-tabpanel .cam-preset-label, #side-tabpanel .film-preset")].filter((e) => e.scrollWidth > e.clientWidth + 1);
            for (const e of clipped) out.push(`"${e.textContent}" is cut off`);
            return out;
          });
          checkEqual(faults, [], `${w}x${h}: layout faults`);
          // The inspector scrolls: pictures from its top, from "Background" down, and from its end.
          const scrollTo = (where) =>
            page.evaluate((w) => {
              let el = document.querySelector("#side-tabpanel");
              while (el && !(el.scrollHeight > el.clientHeight + 1 && getComputedStyle(el).overflowY !== "visible")) el = el.parentElement;
              if (!el) return;
              const head = document.querySelector("[data-testid=scene-background]").closest("section");
              el.scrollTop = w === "top" ? 0 : w === "bottom" ? el.scrollHeight : head.getBoundingClientRect().top - el.getBoundingClientRect().top + el.scrollTop;
            }, where);
          for (const where of ["top", "background", "bottom"]) {
            await scrollTo(where);
            await pause(page, 100);
            await page.screenshot({ path: screensPath(`scene-${w}x${h}-${where}.png`) });
          }
        }
      },
    ],
  ];
}
