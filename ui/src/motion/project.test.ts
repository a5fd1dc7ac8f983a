import { describe, expect, it } from "vitest";
import type { RecordingMeta } from "../api/records";
import { migrateProject, newProject } from "./project";

const meta = (over: Partial<RecordingMeta> = {}): RecordingMeta => ({
  videoPath: "/r/recording.mp4",
  cursorDataPath: "/r/cursor.json",
  width: 1920,
  height: 1080,
  fps: 30,
  durationMs: 12000,
  hasAudio: true,
  cursorReliable: true,
  cursorCaptured: true,
  ...over,
});

const KEYS = [
  "version", "name", "recording", "trimStartMs", "trimEndMs", "zoomSegments", "style", "export", "cuts",
  "speedSegments", "cursor", "audio", "annotations", "captions", "captionMode", "blurRegions", "camera",
  "cameraOverlay", "showKeystrokes", "film", "cameraOperator",
];

describe("newProject", () => {
  it("writes the 21 keys in order with the recording's length and a dated name", () => {
    const p = newProject(meta());
    expect(Object.keys(p)).toEqual(KEYS);
    expect(p).toMatchObject({ version: 2, trimStartMs: 0, trimEndMs: 12000, captionMode: "classic", camera: null });
    expect(p.name.startsWith("Recording ")).toBe(true);
    expect(Object.keys(p.style)).toEqual(["background", "paddingPct", "cornerRadiusPct", "shadow", "frame", "aspect", "backgroundBlur", "motionBlur", "autoReframe"]);
    expect(Object.keys(p.export)).toEqual(["resolution", "fps", "format", "quality", "bitrateKbps", "encoder", "speed"]);
  });

  it.each([
    [120, 60],
    [60, 60],
    [30, 30],
  ])("a recording at %d fps exports at %d", (fps, exportFps) => {
    expect(newProject(meta({ fps })).export.fps).toBe(exportFps);
  });

  it.each([
    ["a captured system cursor is not drawn again", { cursorCaptured: true, cursorReliable: true }, false, true],
    ["a missing cursor with a reliable track is drawn", { cursorCaptured: false, cursorReliable: true }, true, true],
    ["an unreliable track draws nothing", { cursorCaptured: false, cursorReliable: false }, false, false],
  ])("%s", (_, over, enabled, highlights) => {
    expect(newProject(meta(over)).cursor).toMatchObject({ enabled, clickHighlights: highlights });
  });

  it.each([
    ["no preset", undefined, "auto", "mp4"],
    ["Social vertical", { aspect: "9:16" as const }, "9:16", "mp4"],
    ["Quick GIF", { format: "gif" as const }, "auto", "gif"],
  ])("%s", (_, defaults, aspect, format) => {
    const p = newProject(meta(), defaults);
    expect([p.style.aspect, p.export.format]).toEqual([aspect, format]);
  });
});

describe("migrateProject", () => {
  it("keeps unknown keys after the known ones and sets version 2", () => {
    const loaded = { extra: 1, version: 1, recording: meta(), name: "Old", zoomSegments: null, another: "x" };
    const p = migrateProject(loaded);
    expect(Object.keys(p)).toEqual([...KEYS, "extra", "another"]);
    expect(p).toMatchObject({ version: 2, name: "Old", trimEndMs: 12000, zoomSegments: [] });
    expect(Object.entries(p)).toContainEqual(["extra", 1]);
  });

  it("lays nested objects over the defaults field by field", () => {
    const { cursorCaptured: _left, ...rec } = meta();
    const p = migrateProject({ recording: rec, cursor: { size: 2, enabled: true }, film: null });
    expect(p.cursor).toMatchObject({ size: 2, enabled: true, theme: "arrow", smoothing: 0.5 });
    expect(p.film).toEqual({ preset: "classic", intensity: 0 });
    expect(p.recording.cursorCaptured).toBe(true);
    expect(p.name.startsWith("Recording ")).toBe(true);
  });

  it.each([
    ["too long ramps are scaled to fit", 0, 1000, 800, 600, 571, 429],
    ["fitting ramps stay", 0, 1000, 300, 200, 300, 200],
    ["an end before the start gives no ramps", 1000, 500, 300, 200, 0, 0],
    ["a missing ramp counts as 0", 0, 100, undefined, 300, 0, 100],
  ])("speed segments: %s", (_, startMs, endMs, rampInMs, rampOutMs, expIn, expOut) => {
    const p = migrateProject({ recording: meta(), speedSegments: [{ id: "s", startMs, endMs, factor: 2, rampInMs, rampOutMs }] });
    expect(p.speedSegments[0]).toMatchObject({ id: "s", factor: 2, rampInMs: expIn, rampOutMs: expOut });
  });

  it("fills a zoom segment's mode and keyframes and a caption's words", () => {
    const p = migrateProject({
      recording: meta(),
      zoomSegments: [{ id: "z", startMs: 0, endMs: 10, zoom: 2, cx: 0.5, cy: 0.5, transitionMs: 650, mode: null }],
      captions: [{ id: "c", startMs: 0, endMs: 10, text: "hi" }],
    });
    expect(p.zoomSegments[0]).toMatchObject({ mode: "fixed", keyframes: [] });
    expect(p.captions[0].words).toEqual([]);
  });
});
