// The webcam clip in the real program: WebKitGTK's media recorder records
// nothing here, so the page sends the camera's frames as JPEG images through
// the raw command bridge and the backend encodes them into "camera.mp4".
// Driven under Xvfb with WebKit's stand-in camera (the program runs with
// --automation).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { startDesktop } from "./support/desktop.mjs";

describe("camera clip", () => {
  let app;
  let driver;

  before(async () => {
    app = await startDesktop({ name: "camera" });
    driver = app.driver;
    await driver.wait(until.elementLocated(By.css('[data-testid="recorder-screen"]')), 20000);
  });

  after(async () => {
    if (app) await app.stop();
  });

  test("the page's camera and microphone open; the media recorder cannot record", async () => {
    const seen = await driver.executeAsyncScript(`
      const done = arguments[0];
      (async () => {
        const out = {};
        const cam = await navigator.mediaDevices.getUserMedia({ video: { width: { ideal: 1280 }, height: { ideal: 720 } }, audio: false });
        out.camera = cam.getVideoTracks().length;
        const mic = await navigator.mediaDevices.getUserMedia({ audio: true, video: false });
        out.microphone = mic.getAudioTracks().length;
        try {
          const r = new MediaRecorder(cam, { mimeType: "video/mp4" });
          const sizes = [];
          r.ondataavailable = (e) => sizes.push(e.data.size);
          const stopped = new Promise((ok) => (r.onstop = ok));
          r.start(500);
          await new Promise((ok) => setTimeout(ok, 1500));
          r.stop();
          await stopped;
          out.recorded = sizes.reduce((a, b) => a + b, 0);
        } catch (e) {
          out.recorded = 0;
        }
        for (const t of [...cam.getTracks(), ...mic.getTracks()]) t.stop();
        done(out);
      })().catch((e) => done({ error: String(e) }));`);
    assert.deepEqual(seen, { camera: 1, microphone: 1, recorded: 0 });
  });

  test("3 s or more of camera frames become camera.mp4 in the recording folder", async () => {
    const log = await app.bridge({ cmd: "diagnostics_log_path", args: {} });
    const recordings = path.join(path.dirname(log.ok), "recordings");
    const folder = path.join(recordings, "rec-camera");
    fs.mkdirSync(folder, { recursive: true });

    // What the recorder screen's camera clip does on this platform: frames
    // drawn from the camera at the clip's rate, one call each, each waiting
    // for the previous answer; then the finish with the measured duration.
    const result = await driver.executeAsyncScript(
      `
      const [folder, done] = arguments;
      (async () => {
        const raw = async (cmd, body, headers) => {
          const r = await fetch("velquin://app/__invoke/" + cmd, { method: "POST", body, headers });
          const text = await r.text();
          if (!r.ok) throw new Error(text);
          return text;
        };
        const stream = await navigator.mediaDevices.getUserMedia({ video: { width: { ideal: 1280 }, height: { ideal: 720 } }, audio: false });
        const video = document.createElement("video");
        video.muted = true; video.playsInline = true; video.srcObject = stream;
        await video.play();
        const canvas = document.createElement("canvas");
        canvas.width = 960; canvas.height = 540;
        const ctx = canvas.getContext("2d");
        const start = performance.now();
        let sent = 0;
        // At least ten frames, however long a busy machine takes to draw them.
        while (performance.now() - start < 3000 || sent < 10) {
          const at = Math.round(performance.now() - start);
          ctx.drawImage(video, 0, 0, 960, 540);
          const blob = await new Promise((ok) => canvas.toBlob(ok, "image/jpeg", 0.8));
          await raw("append_camera_frame", new Uint8Array(await blob.arrayBuffer()), { "x-frame-ms": String(at), "x-first": sent === 0 ? "1" : "0" });
          sent++;
          await new Promise((ok) => setTimeout(ok, 1000 / 30));
        }
        const durationMs = Math.round(performance.now() - start);
        const answer = await new Promise((ok, no) =>
          window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ cmd: "finish_camera_frames", args: { dir: folder, durationMs } })).then(ok, no));
        for (const t of stream.getTracks()) t.stop();
        done({ sent, durationMs, answer });
      })().catch((e) => done({ error: String(e && e.message ? e.message : e) }));`,
      folder,
    );
    assert.equal(result.error, undefined);
    assert.ok(result.sent >= 10, `only ${result.sent} frames sent`);
    const clip = path.join(folder, "camera.mp4");
    assert.equal(JSON.parse(result.answer), clip);

    const probe = JSON.parse(
      execFileSync("ffprobe", ["-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
        "stream=codec_name,width,height,nb_read_frames,r_frame_rate:format=duration", "-of", "json", clip], { encoding: "utf8" }),
    );
    const stream = probe.streams[0];
    assert.equal(stream.codec_name, "h264");
    assert.deepEqual([stream.width, stream.height], [960, 540]);
    assert.equal(stream.r_frame_rate, "30/1");
    // The file lasts as long as the clip was recorded, at 30 frames a second.
    const seconds = Number(probe.format.duration);
    assert.ok(Math.abs(seconds * 1000 - result.durationMs) < 100, `${seconds} s for ${result.durationMs} ms`);
    assert.ok(Math.abs(Number(stream.nb_read_frames) - (result.durationMs * 30) / 1000) <= 2, stream.nb_read_frames);
    // No work file is left behind in the recordings folder.
    assert.deepEqual(fs.readdirSync(recordings).filter((f) => f.startsWith(".camera")), []);
  });
});
