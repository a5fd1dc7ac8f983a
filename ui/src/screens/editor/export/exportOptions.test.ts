import { describe, expect, it } from "vitest";
import type { AspectPreset, ExportProgress, ExportSettings, Project } from "../../../api/records";
import { newProject } from "../../../motion/project";
import {
  applyPreset,
  BITRATE_CHOICES,
  bitrateValue,
  controlStates,
  defaultFileName,
  dialogBody,
  exportButtonLabel,
  isBusy,
  outputHint,
  parseBitrate,
  percentDone,
  presetActive,
  presetHint,
  progressError,
  progressText,
  saveDialogOptions,
  SOCIAL_PRESETS,
} from "./exportOptions";

const recording = (width = 1920, height = 1080) => ({
  videoPath: "/r/recording.mp4",
  cursorDataPath: "/r/cursor.json",
  width,
  height,
  fps: 30,
  durationMs: 5000,
  hasAudio: true,
  cursorReliable: true,
  cursorCaptured: true,
});

function project(over: { aspect?: AspectPreset; autoReframe?: boolean; name?: string; size?: [number, number] } & Partial<ExportSettings> = {}): Project {
  const { aspect, autoReframe, name, size, ...ex } = over;
  const p = newProject(recording(...(size ?? [1920, 1080])));
  return {
    ...p,
    name: name ?? p.name,
    style: { ...p.style, aspect: aspect ?? p.style.aspect, autoReframe: autoReframe ?? p.style.autoReframe },
    export: { ...p.export, ...ex },
  };
}

const preset = (label: string) => SOCIAL_PRESETS.find((p) => p.label === label)!;
const progress = (phase: ExportProgress["phase"], frame = 0, totalFrames = 0, message: string | null = null): ExportProgress => ({
  phase,
  frame,
  totalFrames,
  message,
});

describe("social presets", () => {
  it("keeps the order and hints of the tiles", () => {
    expect(SOCIAL_PRESETS.map((p) => [p.label, presetHint(p)])).toEqual([
      ["YouTube", "MP4 · 1080p"],
      ["Shorts / Reels", "MP4 · 1080p"],
      ["Square", "MP4 · 1080p"],
      ["GIF", "GIF · 720p"],
    ]);
  });

  // [preset, aspect before, reframe before, aspect after, reframe after]
  it.each([
    ["Square", "auto", false, "1:1", true],
    ["YouTube", "4:3", false, "16:9", true],
    ["Shorts / Reels", "16:9", true, "9:16", true],
    ["GIF", "1:1", true, "auto", true],
    ["GIF", "16:9", false, "auto", false],
  ] as const)("%s from aspect %s (reframe %s) gives %s (reframe %s)", (label, aspect, reframe, aspectAfter, reframeAfter) => {
    const before = project({ aspect, autoReframe: reframe, bitrateKbps: 8000, resolution: "4k", fps: 60, format: "webm", quality: "high", encoder: "software", speed: "fast" });
    const after = applyPreset(before, preset(label));
    const p = preset(label);
    expect([after.style.aspect, after.style.autoReframe]).toEqual([aspectAfter, reframeAfter]);
    expect(after.export).toEqual({ ...before.export, resolution: p.resolution, fps: p.fps, format: p.format, bitrateKbps: null });
    // Nothing else of the project moves, and the input is not changed.
    expect({ ...after, style: before.style, export: before.export }).toEqual(before);
    expect(before.export.bitrateKbps).toBe(8000);
  });

  it("Square then GIF: aspect auto with reframing left on", () => {
    const p = applyPreset(applyPreset(project({ aspect: "auto", autoReframe: false, bitrateKbps: 8000 }), preset("Square")), preset("GIF"));
    expect([p.style.aspect, p.style.autoReframe, p.export.resolution, p.export.fps, p.export.format]).toEqual(["auto", true, "720p", 15, "gif"]);
  });

  // Active only when all four of aspect, resolution, fps and format match.
  it.each([
    [{ aspect: "16:9", resolution: "1080p", fps: 30, format: "mp4" }, ["YouTube"]],
    [{ aspect: "9:16", resolution: "1080p", fps: 30, format: "mp4" }, ["Shorts / Reels"]],
    [{ aspect: "auto", resolution: "720p", fps: 15, format: "gif" }, ["GIF"]],
    [{ aspect: "16:9", resolution: "1080p", fps: 60, format: "mp4" }, []],
    [{ aspect: "16:9", resolution: "720p", fps: 30, format: "mp4" }, []],
    [{ aspect: "16:9", resolution: "1080p", fps: 30, format: "webm" }, []],
    [{ aspect: "4:3", resolution: "1080p", fps: 30, format: "mp4" }, []],
  ] as const)("%j is active for %j", (settings, active) => {
    const p = project(settings);
    expect(SOCIAL_PRESETS.filter((s) => presetActive(p, s)).map((s) => s.label)).toEqual(active);
  });

  it("a bitrate does not stop a preset from showing active", () => {
    expect(presetActive(project({ aspect: "16:9", resolution: "1080p", fps: 30, format: "mp4", bitrateKbps: 30000 }), preset("YouTube"))).toBe(true);
  });
});

describe("which controls apply", () => {
  // [format, bitrate, encoder, quality off, bitrate off, encoder shown, speed off]
  it.each([
    ["mp4", null, "auto", false, false, true, false],
    ["mp4", 8000, "auto", true, false, true, false],
    ["mp4", null, "hardware", false, false, true, true],
    ["mp4", null, "software", false, false, true, false],
    ["webm", null, "hardware", false, false, false, true],
    ["webm", 4000, "auto", true, false, false, false],
    ["gif", null, "auto", true, true, false, false],
    ["gif", 16000, "auto", true, true, false, false],
  ] as const)("%s, bitrate %s, encoder %s", (format, bitrateKbps, encoder, qualityDisabled, bitrateDisabled, encoderShown, speedDisabled) => {
    const settings = project({ format, bitrateKbps, encoder }).export;
    expect(controlStates(settings)).toEqual({ qualityDisabled, bitrateDisabled, encoderShown, speedDisabled });
  });

  it.each([
    ["auto", null],
    ["4000", 4000],
    ["30000", 30000],
    ["", null],
    ["fast", null],
    ["-8", null],
  ])("bitrate choice %j stores %j", (value, stored) => {
    expect(parseBitrate(value)).toBe(stored);
  });

  it("every bitrate choice reads back as itself", () => {
    for (const [value] of BITRATE_CHOICES) expect(bitrateValue(parseBitrate(String(value)))).toBe(String(value));
  });
});

describe("save dialog", () => {
  it.each([
    ["Demo: take 2/3", "mp4", "Demo- take 2-3.mp4"],
    ["My demo", "mp4", "My demo.mp4"],
    ["a\\b/c:d", "webm", "a-b-c-d.webm"],
    ["::", "gif", "--.gif"],
    ["", "mp4", ".mp4"],
    ["Ünïcode — ok", "gif", "Ünïcode — ok.gif"],
  ])("%j as %s proposes %j", (name, format, file) => {
    expect(defaultFileName(name, format)).toBe(file);
  });

  it.each([
    ["mp4", "MP4 video"],
    ["webm", "WebM video"],
    ["gif", "GIF animation"],
  ] as const)("%s has one filter named %j", (format, filterName) => {
    expect(saveDialogOptions(project({ name: "Clip", format }))).toEqual({
      defaultPath: `Clip.${format}`,
      filters: [{ name: filterName, extensions: [format] }],
    });
  });

  it.each([
    ["mp4", "Export MP4…"],
    ["webm", "Export WEBM…"],
    ["gif", "Export GIF…"],
  ])("%s: %j", (format, label) => expect(exportButtonLabel(format)).toBe(label));
});

describe("output hint", () => {
  it.each([
    [{ aspect: "auto", resolution: "1080p", format: "mp4" }, [1920, 1080], "Output: 1920×1080 · auto aspect"],
    [{ aspect: "9:16", resolution: "1080p", format: "mp4" }, [1920, 1080], "Output: 1080×1920 · 9:16 canvas"],
    [{ aspect: "1:1", resolution: "720p", format: "webm" }, [1920, 1080], "Output: 720×720 · 1:1 canvas"],
    [{ aspect: "auto", resolution: "source", format: "mp4" }, [1365, 767], "Output: 1364×766 · auto aspect"],
    [{ aspect: "auto", resolution: "720p", format: "gif" }, [1920, 1080], "Output: 1280×720 · auto aspect · no audio, quality/bitrate set by GIF palette"],
  ] as const)("%j of a %j recording", (settings, size, hint) => {
    expect(outputHint(project({ ...settings, size: [...size] }))).toBe(hint);
  });
});

describe("progress", () => {
  // [phase, frame, total, busy, body, percent, text]
  it.each([
    ["preparing", 0, 0, true, "busy", 0, "preparing"],
    ["rendering", 0, 0, true, "busy", 0, "Rendering frame 0 / 0"],
    ["rendering", 1, 3, true, "busy", 33, "Rendering frame 1 / 3"],
    ["rendering", 2, 3, true, "busy", 67, "Rendering frame 2 / 3"],
    ["rendering", 1, 200, true, "busy", 1, "Rendering frame 1 / 200"],
    ["rendering", 150, 150, true, "busy", 100, "Rendering frame 150 / 150"],
    ["finalizing", 150, 150, true, "busy", 100, "finalizing"],
    ["finalizing", 40, 150, true, "busy", 27, "finalizing"],
    ["done", 150, 150, false, "done", 100, "done"],
    ["error", 12, 150, false, "form", 8, "error"],
    ["cancelled", 40, 150, false, "form", 27, "cancelled"],
  ] as const)("%s %i/%i", (phase, frame, total, busy, body, pct, text) => {
    const p = progress(phase, frame, total);
    expect([isBusy(p), dialogBody(p), percentDone(p), progressText(p)]).toEqual([busy, body, pct, text]);
  });

  it("no event yet: the form, 0 %", () => {
    expect([isBusy(null), dialogBody(null), percentDone(null)]).toEqual([false, "form", 0]);
  });

  // A frame count past the total or below zero still draws a bar within its track.
  it.each([
    [5, 3, 100],
    [-2, 3, 0],
    [Number.NaN, 3, 0],
    [3, -1, 0],
  ])("frame %s of %s shows %i %%", (frame, total, pct) => {
    expect(percentDone(progress("rendering", frame, total))).toBe(pct);
  });

  it.each([
    [progress("error", 0, 0, "encoding frames: ffmpeg exited with status 1"), "encoding frames: ffmpeg exited with status 1"],
    [progress("error"), "Export failed"],
    [progress("error", 0, 0, ""), "Export failed"],
    [progress("cancelled"), null],
    [progress("done", 3, 3), null],
    [null, null],
  ])("%j fails with %j", (p, text) => {
    expect(progressError(p)).toBe(text);
  });
});
