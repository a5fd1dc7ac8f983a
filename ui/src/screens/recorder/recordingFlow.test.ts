import { describe, expect, it } from "vitest";
import type { CaptureTarget, ClickEvent, CursorRecording, KeyEvent, RecordingMeta, ScrollEvent } from "../../api/records";
import { recordedProject, recordingFolder, startOptions } from "./recordingFlow";

const display: CaptureTarget = { id: 1, kind: "display", title: "", appName: null, width: 1920, height: 1080 } as CaptureTarget;
const window_: CaptureTarget = { id: 77, kind: "window", title: "Editor", appName: "code", width: 800, height: 600 } as CaptureTarget;
const choices = {
  fps: 60,
  quality: "high" as const,
  microphone: false,
  systemAudio: true,
  region: { x: 0.1, y: 0.2, w: 0.5, h: 0.4 },
  captureCursor: true,
};

describe("startOptions", () => {
  it("sends every choice and the region for a display", () => {
    expect(startOptions(display, choices)).toEqual({
      targetId: 1,
      targetKind: "display",
      fps: 60,
      captureMicrophone: false,
      captureSystemAudio: true,
      region: { x: 0.1, y: 0.2, w: 0.5, h: 0.4 },
      quality: "high",
      captureCursor: true,
    });
  });
  it("never sends a region with a window", () => {
    expect(startOptions(window_, choices)).toMatchObject({ targetId: 77, targetKind: "window", region: null });
  });
});

describe("recordingFolder", () => {
  it.each([
    ["/home/u/.local/share/velquin/recordings/rec-1/recording.mp4", "/home/u/.local/share/velquin/recordings/rec-1"],
    ["C:\\data\\rec-2\\recording.mp4", "C:\\data\\rec-2"],
    ["/mixed\\dir/rec-3\\recording.mp4", "/mixed\\dir/rec-3"],
    ["recording.mp4", ""],
  ])("%s", (path, dir) => expect(recordingFolder(path)).toBe(dir));
});

describe("recordedProject", () => {
  const meta = (over: Partial<RecordingMeta> = {}): RecordingMeta => ({
    videoPath: "/r/recording.mp4",
    cursorDataPath: "/r/cursor.json",
    width: 1920,
    height: 1080,
    fps: 30,
    durationMs: 10000,
    hasAudio: true,
    cursorReliable: true,
    cursorCaptured: true,
    ...over,
  });
  const track = (over: Partial<CursorRecording> = {}): CursorRecording => ({
    samples: [
      { tMs: 0, x: 0.5, y: 0.5 },
      { tMs: 5000, x: 0.3, y: 0.3 },
    ],
    clicks: [],
    keys: [],
    scrolls: [],
    windows: [],
    ...over,
  }) as CursorRecording;
  const click: ClickEvent = { tMs: 3000, x: 0.3, y: 0.3, button: "left", isDrag: false, endTMs: null, endX: null, endY: null };
  const keysBurst: KeyEvent[] = [3000, 3100, 3200, 3300].map((tMs) => ({ tMs, key: "a", shift: false, ctrl: false, alt: false, meta: false }));
  const scroll: ScrollEvent = { tMs: 4000, x: 0.4, y: 0.6, dx: 0, dy: 3 };

  it.each([
    ["a click", true, track({ clicks: [click] }), true],
    ["typing", true, track({ keys: keysBurst }), true],
    ["a scroll", true, track({ scrolls: [scroll] }), true],
    ["samples only", true, track(), false],
    ["no cursor data", true, null, false],
    ["an unreliable track with a click", false, track({ clicks: [click] }), false],
  ])("%s (reliable %s): zooms generated = %s", (_name, reliable, cursor, zooms) => {
    const p = recordedProject(meta({ cursorReliable: reliable }), {}, null, cursor);
    expect(p.zoomSegments.length > 0).toBe(zooms);
  });

  it("carries the preset's aspect and format and the camera clip", () => {
    const clip = { path: "/r/camera.webm", offsetMs: -420, durationMs: 9000 };
    const p = recordedProject(meta(), { aspect: "9:16", format: "gif" }, clip, null);
    expect(p.style.aspect).toBe("9:16");
    expect(p.export.format).toBe("gif");
    expect(p.camera).toEqual(clip);
    expect(recordedProject(meta(), {}, null, null).camera).toBeNull();
  });

  it("generated zooms lie inside the recording", () => {
    const p = recordedProject(meta({ durationMs: 4000 }), {}, null, track({ clicks: [click] }));
    expect(p.zoomSegments.length).toBe(1);
    expect(p.zoomSegments[0].startMs).toBeGreaterThanOrEqual(0);
    expect(p.zoomSegments[0].endMs).toBeLessThanOrEqual(4000);
  });
});
