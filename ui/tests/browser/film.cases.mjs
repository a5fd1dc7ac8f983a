// Browser cases of the preview's film look on Chromium's own WebGL2: the GPU
// and CPU grades agree, every way the GPU renderer cannot be built ends on the
// CPU path with its warning, and a lost context or a failed upload keeps the
// page on the CPU path for good.
import { check, checkEqual, screensPath } from "./harness.mjs";

const CPU_WARNING = "film preview: using CPU compatibility path";

/** Records the film warnings' message and error text, before the page's code runs. */
function recordWarnings() {
  window.__filmWarnings = [];
  const warn = console.warn.bind(console);
  console.warn = (...args) => {
    if (String(args[0]).startsWith("film preview")) {
      window.__filmWarnings.push(args.map((a) => (a instanceof Error ? a.message : String(a))));
    }
    warn(...args);
  };
}

/**
 * Draws a varied opaque picture into a new 2D canvas: hue and grey ramps,
 * black and white, small text and hard edges, so every step of the grade has
 * something to change. Runs in the page.
 */
function paintPicture(width, height) {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  const sky = ctx.createLinearGradient(0, 0, 0, height);
  sky.addColorStop(0, "#1d3b6e");
  sky.addColorStop(0.55, "#e8a15a");
  sky.addColorStop(1, "#2b1a12");
  ctx.fillStyle = sky;
  ctx.fillRect(0, 0, width, height);
  const hues = ctx.createLinearGradient(0, 0, width, 0);
  for (let i = 0; i <= 6; i++) hues.addColorStop(i / 6, `hsl(${i * 60}, 85%, 50%)`);
  ctx.fillStyle = hues;
  ctx.fillRect(0, height * 0.62, width, height * 0.12);
  const greys = ctx.createLinearGradient(0, 0, width, 0);
  greys.addColorStop(0, "#000");
  greys.addColorStop(1, "#fff");
  ctx.fillStyle = greys;
  ctx.fillRect(0, height * 0.74, width, height * 0.1);
  ctx.fillStyle = "#000";
  ctx.fillRect(0, height * 0.84, width / 2, height * 0.16);
  ctx.fillStyle = "#fff";
  ctx.fillRect(width / 2, height * 0.84, width / 2, height * 0.16);
  // A window-like card with text, the kind of thing a screen recording shows.
  ctx.fillStyle = "#f4f1ea";
  ctx.fillRect(width * 0.1, height * 0.1, width * 0.45, height * 0.42);
  ctx.fillStyle = "#3a7bd5";
  ctx.fillRect(width * 0.1, height * 0.1, width * 0.45, height * 0.07);
  ctx.fillStyle = "#222";
  ctx.font = `${Math.round(height * 0.05)}px sans-serif`;
  ctx.fillText("Velquin film look", width * 0.13, height * 0.27);
  ctx.fillStyle = "#c0392b";
  ctx.fillRect(width * 0.13, height * 0.33, width * 0.12, height * 0.12);
  ctx.fillStyle = "#27ae60";
  ctx.beginPath();
  ctx.arc(width * 0.78, height * 0.3, height * 0.16, 0, Math.PI * 2);
  ctx.fill();
  return canvas;
}

/** Grades the picture on both paths for each look; reports how far they differ. Runs in the page. */
function compareInPage([paint, looks, width, height]) {
  const F = window.__velquinTest.film;
  const picture = new Function(`return (${paint})`)()(width, height);
  const source = picture.getContext("2d").getImageData(0, 0, width, height).data;
  const out = document.createElement("canvas");
  out.width = width;
  out.height = height;
  const octx = out.getContext("2d", { willReadFrequently: true });
  const results = [];
  for (const [preset, intensity, t] of looks) {
    const film = { preset, intensity };
    const graded = F.renderFilmGpu(picture, film, t);
    if (!graded) return { error: `no GPU frame for ${preset}` };
    octx.globalCompositeOperation = "copy";
    octx.drawImage(graded, 0, 0, width, height);
    const gpu = octx.getImageData(0, 0, width, height).data;
    const cpu = new Uint8ClampedArray(source);
    F.gradeFilmCpu(cpu, width, height, film, t);
    let worst = 0;
    let off = 0;
    let changed = 0;
    for (let i = 0; i < cpu.length; i++) {
      const d = Math.abs(cpu[i] - gpu[i]);
      if (d > worst) worst = d;
      if (d > 0) off++;
      if (cpu[i] !== source[i]) changed++;
    }
    results.push({ look: `${preset} ${intensity} % at ${t} s`, worst, off, changed });
  }
  return { available: F.isGpuFilmAvailable(), results };
}

// Ways the renderer's creation can fail, forced on the real context.
const BROKEN = [
  ["webgl2 missing", "film preview: WebGL2 is unavailable", "getContext"],
  ["no shader object", "film preview: creating WebGL shader failed", "createShader"],
  ["shader does not compile", "film preview shader: unknown shader error", "getShaderParameter"],
  ["no program object", "film preview: creating WebGL program failed", "createProgram"],
  ["program does not link", "film preview program: unknown link error", "getProgramParameter"],
  ["a uniform is gone", "film preview: missing u_phase uniform", "getUniformLocation"],
  ["no vertex array", "film preview: creating geometry failed", "createVertexArray"],
  ["no texture", "film preview: creating textures failed", "createTexture"],
];

/** Breaks one WebGL call before the page runs (the argument names it). */
function breakWebgl(which) {
  const gl = WebGL2RenderingContext.prototype;
  if (which === "getContext") {
    const real = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      return kind === "webgl2" ? null : real.call(this, kind, ...rest);
    };
  } else if (which === "getShaderParameter" || which === "getProgramParameter") {
    const real = gl[which];
    gl[which] = function (obj, pname) {
      return pname === this.COMPILE_STATUS || pname === this.LINK_STATUS ? false : real.call(this, obj, pname);
    };
    gl.getShaderInfoLog = () => "";
    gl.getProgramInfoLog = () => "";
  } else if (which === "getUniformLocation") {
    const real = gl.getUniformLocation;
    gl.getUniformLocation = function (program, name) {
      return name === "u_phase" ? null : real.call(this, program, name);
    };
  } else {
    gl[which] = () => null;
  }
}

export const filmCases = [
  [
    "the film look on the GPU matches the CPU grade within one step per channel",
    async ({ open }) => {
      const page = await open("", {}, { before: recordWarnings });
      const looks = [
        ["classic", 100, 0],
        ["noir", 100, 0.5],
        ["vintage", 60, 1.3],
        ["technicolor", 100, 2],
        ["cinema", 100, 7.77],
        ["bleach", 35, 0.1],
        ["sepia", 100, 0],
      ];
      const seen = await page.evaluate(compareInPage, [paintPicture.toString(), looks, 320, 181]);
      check(!seen.error, seen.error);
      check(seen.available, "WebGL2 is expected in this browser");
      for (const r of seen.results) {
        check(r.worst <= 1, `${r.look}: GPU and CPU differ by up to ${r.worst}`);
        // A grade that changed nothing would agree trivially.
        check(r.changed > 320 * 181, `${r.look}: only ${r.changed} channel values changed`);
      }
      checkEqual(await page.evaluate(() => window.__filmWarnings), [], "warnings");

      // A graded frame for a person to look at: the picture, noir and vintage.
      await page.evaluate(([paint]) => {
        const F = window.__velquinTest.film;
        const make = new Function(`return (${paint})`)();
        const strip = document.createElement("div");
        strip.style.cssText = "position:fixed;inset:0;z-index:99999;background:#111;display:flex;gap:8px;padding:8px;align-items:flex-start";
        for (const [preset, intensity] of [["", 0], ["noir", 100], ["vintage", 100]]) {
          const picture = make(400, 300);
          const shown = document.createElement("canvas");
          shown.width = 400;
          shown.height = 300;
          const graded = intensity > 0 ? F.renderFilmGpu(picture, { preset, intensity }, 0.5) : picture;
          shown.getContext("2d").drawImage(graded, 0, 0);
          strip.append(shown);
        }
        document.body.append(strip);
      }, [paintPicture.toString()]);
      await page.screenshot({ path: screensPath("film-noir-vintage.png"), clip: { x: 0, y: 0, width: 1232, height: 316 } });
    },
  ],
  [
    "each way the GPU renderer cannot be built leaves the CPU path and one warning",
    async ({ open }) => {
      for (const [name, error, which] of BROKEN) {
        const page = await open("", {}, { before: [recordWarnings, `(${breakWebgl})(${JSON.stringify(which)})`] });
        const seen = await page.evaluate(() => {
          const F = window.__velquinTest.film;
          const picture = document.createElement("canvas");
          picture.width = 4;
          picture.height = 3;
          return {
            available: [F.isGpuFilmAvailable(), F.isGpuFilmAvailable()],
            frame: F.renderFilmGpu(picture, { preset: "noir", intensity: 100 }, 0),
            renderer: F.getFilmRenderer(),
          };
        });
        checkEqual(seen, { available: [false, false], frame: null, renderer: null }, `${name}: renderer`);
        checkEqual(await page.evaluate(() => window.__filmWarnings), [[CPU_WARNING, error]], `${name}: warnings`);
        await page.close();
      }
    },
  ],
  [
    "a lost context or a failed upload moves the film look to the CPU for the rest of the page",
    async ({ open }) => {
      const ways = [
        ["a lost context", "lose", []],
        ["a failed upload", "upload", [["film preview: GPU frame upload failed", "the frame cannot be read"]]],
      ];
      for (const [name, way, warnings] of ways) {
        const page = await open("", {}, { before: recordWarnings });
        const seen = await page.evaluate(async (how) => {
          const F = window.__velquinTest.film;
          const picture = document.createElement("canvas");
          picture.width = 16;
          picture.height = 9;
          picture.getContext("2d").fillRect(0, 0, 8, 9);
          const film = { preset: "vintage", intensity: 80 };
          const before = F.renderFilmGpu(picture, film, 0) !== null;
          const renderer = F.getFilmRenderer();
          const lose = renderer.gl.getExtension("WEBGL_lose_context");
          const upload = renderer.gl.texSubImage2D;
          if (how === "lose") lose.loseContext();
          else
            renderer.gl.texSubImage2D = () => {
              throw new Error("the frame cannot be read");
            };
          const stopped = { frame: F.renderFilmGpu(picture, film, 0), available: F.isGpuFilmAvailable() };
          // Whatever comes back later, the page stays on the CPU path.
          if (how === "lose") lose.restoreContext();
          else renderer.gl.texSubImage2D = upload;
          await new Promise((r) => setTimeout(r, 50));
          return { before, stopped, later: [F.getFilmRenderer(), F.renderFilmGpu(picture, film, 0)] };
        }, way);
        checkEqual(seen, { before: true, stopped: { frame: null, available: false }, later: [null, null] }, `${name}: renderer`);
        checkEqual(await page.evaluate(() => window.__filmWarnings), warnings, `${name}: warnings`);
        await page.close();
      }
    },
  ],
];
