// Browser cases of the preview's drawing: frames composed in Chromium's real
// canvas from a generated stand-in for the screen video, probed pixel by
// pixel, and saved for a person to look at.
import { writeFileSync } from "node:fs";
import { check, checkEqual, DONE, screensPath } from "./harness.mjs";


const STYLE = {
  background: { kind: "solid", color: "#336699" },
  paddingPct: 10,
  cornerRadiusPct: 4,
  shadow: 100,
  frame: "macos",
  aspect: "auto",
  backgroundBlur: 0,
  motionBlur: false,
  autoReframe: false,
};

async function openPreview(open) {
  const page = await open("", { answers: { get_settings: DONE } });
  await page.waitForFunction(() => typeof window.__velquinTest?.preview === "function");
  return page;
}

/** Saves the data URL of a canvas as a PNG for a person to look at. */
function saveShot(dataUrl, name) {
  writeFileSync(screensPath(name), Buffer.from(dataUrl.split(",")[1], "base64"));
}

/**
 * Runs `body` in the page with the preview modules, a 640 x 360 canvas, and a
 * 320 x 180 stand-in screen: left half red, right half blue, with a
 * horizontal grey ramp along its bottom quarter. Returns body's result and
 * the canvas as a data URL.
 */
async function drawInPage(page, body, arg) {
  return page.evaluate(
    async ([src, a]) => {
      const P = await window.__velquinTest.preview();
      const screen = document.createElement("canvas");
      screen.width = 320;
      screen.height = 180;
      const s = screen.getContext("2d");
      s.fillStyle = "rgb(200,40,40)";
      s.fillRect(0, 0, 160, 180);
      s.fillStyle = "rgb(40,40,200)";
      s.fillRect(160, 0, 160, 180);
      for (let x = 0; x < 320; x++) {
        s.fillStyle = `rgb(${Math.round((x * 255) / 319)},${Math.round((x * 255) / 319)},${Math.round((x * 255) / 319)})`;
        s.fillRect(x, 135, 1, 45);
      }
      const canvas = document.createElement("canvas");
      canvas.width = 640;
      canvas.height = 360;
      const ctx = canvas.getContext("2d", { willReadFrequently: true });
      const px = (x, y) => Array.from(ctx.getImageData(Math.floor(x), Math.floor(y), 1, 1).data);
      // eslint-disable-next-line no-new-func
      const run = new Function("P", "ctx", "screen", "px", "a", `return (async () => { ${src} })();`);
      const result = await run(P, ctx, screen, px, a);
      return { result, png: canvas.toDataURL("image/png") };
    },
    [body, arg],
  );
}

const near = (a, b, tol = 3) => a.slice(0, 3).every((v, i) => Math.abs(v - b[i]) <= tol);

export const previewCases = [
  [
    "preview: a still frame has its background, shadow, chrome with three lights and the screen in place",
    async ({ open }) => {
      const page = await openPreview(open);
      const { result: r, png } = await drawInPage(
        page,
        `
        const out = P.composeFrame(ctx, screen, 320, 180, 640, 360, a, [{ x: 0, y: 0, w: 1, h: 1 }], { scale: 1, angle: 0, tx: 0, ty: 0 }, (p) => p);
        const { card, video, barH } = out.layout;
        const lights = [0.55, 1.1, 1.65].map((f) => px(card.x + barH * f, card.y + barH / 2));
        return {
          layout: out.layout,
          fit: out.camera.fit,
          corner: px(3, 3),
          aboveCard: px(card.x + card.w / 2, card.y - 6),
          belowCard: px(card.x + card.w / 2, card.y + card.h + 6),
          bar: px(card.x + card.w / 2, card.y + barH / 2),
          lights,
          left: px(video.x + video.w / 4, video.y + video.h / 3),
          right: px(video.x + (3 * video.w) / 4, video.y + video.h / 3),
          rampStart: px(video.x + 2, video.y + video.h * 0.9),
          rampEnd: px(video.x + video.w - 3, video.y + video.h * 0.9),
        };
        `,
        STYLE,
      );
      saveShot(png, "preview-still.png");
      checkEqual(r.fit, 1, "no camera motion leaves the card unscaled");
      check(near(r.corner, [0x33, 0x66, 0x99], 0), `background colour ${r.corner}`);
      const lum = (p) => p[0] + p[1] + p[2];
      check(lum(r.belowCard) < lum(r.aboveCard) - 10, `shadow below ${r.belowCard} must be darker than above ${r.aboveCard}`);
      check(lum(r.aboveCard) < lum(r.corner), `the shadow reaches above the card too: ${r.aboveCard}`);
      check(near(r.bar, [38, 38, 46], 1), `chrome bar colour ${r.bar}`);
      const expected = [
        [255, 95, 87],
        [254, 188, 46],
        [40, 200, 64],
      ];
      r.lights.forEach((c, i) => check(near(c, expected[i], 2), `light ${i + 1}: ${c}, expected ${expected[i]}`));
      check(near(r.left, [200, 40, 40], 4), `left of the screen shows red: ${r.left}`);
      check(near(r.right, [40, 40, 200], 4), `right of the screen shows blue: ${r.right}`);
      check(r.rampStart[0] < 20 && r.rampEnd[0] > 235, `the ramp runs dark to light: ${r.rampStart} … ${r.rampEnd}`);
    },
  ],
  [
    "preview: gradient backgrounds run bottom to top at 0 degrees and left to right at 90",
    async ({ open }) => {
      const page = await openPreview(open);
      for (const [angleDeg, a, b, name] of [
        [0, [320, 355], [320, 4], "bottom to top"],
        [90, [4, 180], [635, 180], "left to right"],
      ]) {
        const style = { ...STYLE, shadow: 0, paddingPct: 25, background: { kind: "gradient", from: "#000000", to: "#ffffff", angleDeg } };
        const { result, png } = await drawInPage(
          page,
          `P.composeFrame(ctx, screen, 320, 180, 640, 360, a.style, [{ x: 0, y: 0, w: 1, h: 1 }], { scale: 1, angle: 0, tx: 0, ty: 0 }, (p) => p);
           return [px(...a.from), px(...a.to)];`,
          { style, from: a, to: b },
        );
        saveShot(png, `preview-gradient-${angleDeg}.png`);
        check(result[0][0] < 15 && result[1][0] > 240, `${name}: start ${result[0]}, end ${result[1]}`);
      }
    },
  ],
  [
    "preview: blur regions pixelate in 8-pixel blocks, a caption and an annotation are drawn",
    async ({ open }) => {
      const page = await openPreview(open);
      const { result: r, png } = await drawInPage(
        page,
        `
        await P.loadOverlayFont();
        const out = P.composeFrame(ctx, screen, 320, 180, 640, 360, a, [{ x: 0, y: 0, w: 1, h: 1 }], { scale: 1, angle: 0, tx: 0, ty: 0 }, (p) => p);
        const { video } = out.layout;
        const before = ctx.getImageData(0, 0, 640, 360).data.slice();
        // Over the ramp: the region's box starts on a whole pixel.
        const region = { id: "b", startMs: 0, endMs: 5000, x: 0.25, y: 0.8, w: 0.5, h: 0.15 };
        P.drawBlurRegions(ctx, 640, 360, video, { x: 0, y: 0, w: 1, h: 1 }, null, out.camera, [region], 1000);
        const box = P.blurRegionBox(640, 360, video, { x: 0, y: 0, w: 1, h: 1 }, null, out.camera, region, 1000);
        const row = Array.from({ length: box[2] - box[0] }, (_, i) => px(box[0] + i, box[1] + 2)[0]);
        const outside = px(box[0] - 1, box[1] + 2)[0] === before[((box[1] + 2) * 640 + box[0] - 1) * 4];
        P.drawAnnotations(ctx, 640, 360, [
          { id: "r", kind: "rect", startMs: 0, endMs: 5000, x: 0.05, y: 0.05, w: 0.2, h: 0.1, text: "", color: "#ff00ff", size: 1 },
          { id: "t", kind: "text", startMs: 0, endMs: 5000, x: 0.55, y: 0.03, w: 0.3, h: 0.08, text: "Look here", color: "#ffee00", size: 6 },
          { id: "a", kind: "arrow", startMs: 0, endMs: 5000, x: 0.9, y: 0.1, w: -0.12, h: 0.12, text: "", color: "#00ff88", size: 1 },
        ], 1000, "t");
        P.drawCaption(ctx, 640, 360, [{ id: "c", startMs: 0, endMs: 5000, text: "Hello from the preview", words: [] }], "classic", 1000);
        P.drawKeystrokes(ctx, 640, 360, [{ tMs: 800, key: "S", ctrl: true, alt: false, shift: false, meta: false }], 1000);
        const capTop = 360 - 0.05 * 360 - 2 * 0.038 * 360;
        let white = 0;
        const cap = ctx.getImageData(200, Math.ceil(capTop), 240, Math.floor(2 * 0.038 * 360) - 1).data;
        for (let i = 0; i < cap.length; i += 4) if (cap[i] > 200 && cap[i + 1] > 200 && cap[i + 2] > 200) white++;
        return {
          box, row, outside, white,
          fontLoaded: document.fonts.check("16px InterEmbed"),
          capBg: px(320 - 0.038 * 360 * 7, capTop + 3),
          rectEdge: px(0.05 * 640 + 0.5, 0.05 * 360 + 0.1 * 360 / 2),
          alpha: ctx.globalAlpha,
        };
        `,
        { ...STYLE, frame: "none", shadow: 35 },
      );
      saveShot(png, "preview-overlays.png");
      checkEqual(r.box[0] % 1, 0, "box left");
      // Blocks of 8 from the box's left edge: equal inside a block, stepping between blocks over a ramp.
      for (let i = 0; i < r.row.length; i++) {
        if (i % 8 !== 0) check(r.row[i] === r.row[i - 1], `pixel ${i} of the blurred row differs inside its block: ${r.row.slice(0, 24)}`);
      }
      check(r.row[8] > r.row[0] && r.row[16] > r.row[8], `the blocks follow the ramp: ${r.row.slice(0, 24)}`);
      check(r.outside, "the pixel left of the box is untouched");
      check(r.fontLoaded, "the embedded Inter face is loaded for canvas text");
      check(r.white > 40, `the caption's text is drawn (${r.white} white pixels)`);
      check(r.capBg[2] < 0x99 - 30, `the caption's box darkens the picture: ${r.capBg}`);
      check(near(r.rectEdge, [255, 0, 255], 10), `the rectangle annotation's edge: ${r.rectEdge}`);
      checkEqual(r.alpha, 1, "global alpha after the overlays");
    },
  ],
  [
    "preview: an image background shows the placeholder until it loads; zoom, operator motion and tilt draw",
    async ({ open }) => {
      const page = await openPreview(open);
      const { result: r, png } = await drawInPage(
        page,
        `
        const pic = document.createElement("canvas");
        pic.width = 64; pic.height = 36;
        const g = pic.getContext("2d");
        g.fillStyle = "rgb(20,160,90)"; g.fillRect(0, 0, 64, 36);
        const url = pic.toDataURL();
        const style = { ...a, background: { kind: "image", path: "/pictures/green.png" }, backgroundBlur: 20 };
        const mediaUrl = (p) => (p === "/pictures/green.png" ? url : "");
        const still = [{ x: 0, y: 0, w: 1, h: 1 }];
        const none = { scale: 1, angle: 0, tx: 0, ty: 0 };
        P.composeFrame(ctx, screen, 320, 180, 640, 360, style, still, none, mediaUrl);
        const first = px(3, 3);
        for (let i = 0; i < 50 && px(3, 3)[1] < 100; i++) {
          await new Promise((ok) => setTimeout(ok, 20));
          P.composeFrame(ctx, screen, 320, 180, 640, 360, style, still, none, mediaUrl);
        }
        const loaded = px(3, 3);
        const cine = { amount: 0.5, dir: 1, blur: true };
        const zoomed = P.composeFrame(ctx, screen, 320, 180, 640, 360, style,
          [{ x: 0.3, y: 0.2, w: 0.5, h: 0.5 }, { x: 0.32, y: 0.22, w: 0.5, h: 0.5 }, { x: 0.34, y: 0.24, w: 0.5, h: 0.5 }],
          { scale: 1.05, angle: 0.04, tx: 0.02, ty: 0 }, mediaUrl, 1, cine);
        // Source points through the magnified card, the tilt and the operator's motion.
        const G = zoomed.layout;
        const base = P.layoutCard(640, 360, 320, 180, style);
        const warp = P.cineWarp(G.card, base.card.w, cine);
        const at = (fx, fy) => P.applyCardTransform(zoomed.camera, ...P.warpPoint(warp, G.video.x + fx * G.video.w, G.video.y + fy * G.video.h));
        const seams = [];
        const [bx, by] = at(0.7, 0.45);
        for (let x = Math.floor(bx) - 20; x < bx + 20; x++) seams.push(px(x, by)[2]);
        return { first, loaded, red: px(...at(0.4, 0.45)), blue: px(...at(0.7, 0.45)), seams, magnified: G.video.w > 1.9 * base.video.w };
        `,
        STYLE,
      );
      saveShot(png, "preview-zoom-tilt.png");
      check(near(r.first, [0x11, 0x11, 0x1b], 0), `placeholder before the image loads: ${r.first}`);
      check(near(r.loaded, [20, 160, 90], 3), `the image covers the canvas once loaded: ${r.loaded}`);
      check(r.magnified, "the zoomed card is magnified");
      check(near(r.red, [200, 40, 40], 12), `the screen's red half lies where the tilt maps it: ${r.red}`);
      check(near(r.blue, [40, 40, 200], 12), `the screen's blue half lies where the tilt maps it: ${r.blue}`);
      // The tilted card is copied in strips: no darker seams between them.
      check(Math.min(...r.seams) > 185, `seams between the tilt's strips: ${r.seams}`);
    },
  ],
];
