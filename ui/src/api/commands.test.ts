import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setShell } from "../shell";
import { StubShell } from "../shell/stub";
import { testProject } from "../testing/fixtures";
import { COMMAND_NAMES } from "./commands.gen";
import * as client from "./commands";
import type { AppSettings, ExportRequest, StartRecordingOptions } from "./records";

const project = testProject({ name: "p" });
const options: StartRecordingOptions = {
  targetId: 7,
  targetKind: "display",
  fps: 30,
  captureMicrophone: true,
  captureSystemAudio: false,
  region: { x: 0.1, y: 0.2, w: 0.3, h: 0.4 },
  quality: "high",
  captureCursor: true,
};
const request: ExportRequest = { project, outputPath: "/out/a.mp4" };
const settings: AppSettings = {
  defaultFps: 60,
  defaultQuality: "low",
  countdownSecs: 5,
  hotkeysEnabled: false,
  captureCursor: true,
  onboardingDone: true,
  diagnostics: true,
};

// Every JSON command: the client call, the command name and the exact argument object.
const table: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ["checkPermissions", () => client.checkPermissions(), "check_permissions", {}],
  ["requestPermissions", () => client.requestPermissions(), "request_permissions", {}],
  ["ffmpegStatus", () => client.ffmpegStatus(), "ffmpeg_status", {}],
  ["systemAudioAvailable", () => client.systemAudioAvailable(), "system_audio_available", {}],
  ["listCaptureTargets", () => client.listCaptureTargets(), "list_capture_targets", {}],
  ["getDisplayBounds", () => client.getDisplayBounds("window", 42), "get_display_bounds", { kind: "window", id: 42 }],
  ["startRecording", () => client.startRecording(options), "start_recording", { options }],
  ["stopRecording", () => client.stopRecording(), "stop_recording", {}],
  ["cancelRecording", () => client.cancelRecording(), "cancel_recording", {}],
  ["finishCameraFrames", () => client.finishCameraFrames("/r/rec-1", 2999.6), "finish_camera_frames", { dir: "/r/rec-1", durationMs: 3000 }],
  ["discardCameraFrames", () => client.discardCameraFrames(), "discard_camera_frames", {}],
  ["pauseRecording", () => client.pauseRecording(), "pause_recording", {}],
  ["resumeRecording", () => client.resumeRecording(), "resume_recording", {}],
  ["getRecordingState", () => client.getRecordingState(), "get_recording_state", {}],
  ["loadCursorData", () => client.loadCursorData("/r/cursor.json"), "load_cursor_data", { path: "/r/cursor.json" }],
  ["exportVideo", () => client.exportVideo(request), "export_video", { request }],
  ["cancelExport", () => client.cancelExport(), "cancel_export", {}],
  ["copyFileToClipboard", () => client.copyFileToClipboard("/o.mp4"), "copy_file_to_clipboard", { path: "/o.mp4" }],
  ["revealInFolder", () => client.revealInFolder("/o.mp4"), "reveal_in_folder", { path: "/o.mp4" }],
  ["fileExists", () => client.fileExists("/r/recording.mp4"), "file_exists", { path: "/r/recording.mp4" }],
  [
    "fullscreenWindowOnDisplay",
    () => client.fullscreenWindowOnDisplay("region", 1440, 0),
    "fullscreen_window_on_display",
    { label: "region", x: 1440, y: 0 },
  ],
  ["saveProject", () => client.saveProject("/p.screenproj", project), "save_project", { path: "/p.screenproj", project }],
  ["loadProject", () => client.loadProject("/p.screenproj"), "load_project", { path: "/p.screenproj" }],
  ["listRecentProjects", () => client.listRecentProjects(), "list_recent_projects", {}],
  ["saveRecovery", () => client.saveRecovery(project), "save_recovery", { project }],
  ["loadRecovery", () => client.loadRecovery(), "load_recovery", {}],
  ["clearRecovery", () => client.clearRecovery(), "clear_recovery", {}],
  ["getSettings", () => client.getSettings(), "get_settings", {}],
  ["saveSettings", () => client.saveSettings(settings), "save_settings", { newSettings: settings }],
  ["diagnosticsLogPath", () => client.diagnosticsLogPath(), "diagnostics_log_path", {}],
  ["mediaServerInfo", () => client.mediaServerInfo(), "media_server_info", {}],
  ["previewMedia", () => client.previewMedia("/v.mp4"), "preview_media", { path: "/v.mp4" }],
  ["listRecordingAssets", () => client.listRecordingAssets(), "list_recording_assets", {}],
  ["deleteRecordingAsset", () => client.deleteRecordingAsset("/rec/rec-1"), "delete_recording_asset", { dir: "/rec/rec-1" }],
  ["listBackgroundPresets", () => client.listBackgroundPresets(), "list_background_presets", {}],
  ["importBackgroundImage", () => client.importBackgroundImage("/i.png"), "import_background_image", { path: "/i.png" }],
  ["listCustomBackgrounds", () => client.listCustomBackgrounds(), "list_custom_backgrounds", {}],
  ["removeCustomBackground", () => client.removeCustomBackground("/b.png"), "remove_custom_background", { path: "/b.png" }],
  ["generateCaptions", () => client.generateCaptions("/v.mp4"), "generate_captions", { videoPath: "/v.mp4" }],
  [
    "detectSensitiveRegions",
    () => client.detectSensitiveRegions("/v.mp4", 12345),
    "detect_sensitive_regions",
    { videoPath: "/v.mp4", durationMs: 12345 },
  ],
  ["ocrAvailable", () => client.ocrAvailable(), "ocr_available", {}],
  [
    "detectSilence",
    () => client.detectSilence("/v.mp4", -38, 900),
    "detect_silence",
    { path: "/v.mp4", thresholdDb: -38, minSilenceMs: 900 },
  ],
  ["audioPeaks", () => client.audioPeaks("/v.mp4", 1000), "audio_peaks", { path: "/v.mp4", buckets: 1000 }],
];

let stub: StubShell;
beforeEach(() => {
  stub = new StubShell("main");
  setShell(stub);
});
afterEach(() => {
  stub.dispose();
  setShell(null);
});

describe("command packing", () => {
  it.each(table)("%s sends %s with its argument keys", async (_fn, run, cmd, args) => {
    await run().catch(() => undefined);
    expect(stub.calls).toEqual([{ kind: "invoke", cmd, args }]);
    expect(Object.keys((stub.calls[0] as { args: object }).args)).toEqual(Object.keys(args));
  });

  it("covers every backend command, each under its lower-camel-case name", () => {
    const covered = [...table.map(([, , cmd]) => cmd), "append_camera_file", "append_camera_frame"].sort();
    expect(covered).toEqual([...COMMAND_NAMES].sort());
    // The forty commands, the three of the still-frame camera clip, file_exists and preview_media.
    expect(COMMAND_NAMES).toHaveLength(45);
    for (const cmd of COMMAND_NAMES) {
      const name = cmd.replace(/_([a-z])/g, (_, c: string) => c.toUpperCase());
      expect(typeof (client as Record<string, unknown>)[name], name).toBe("function");
    }
  });

  it("leaves out the key of an absent parameter", async () => {
    // @ts-expect-error the page always passes it; a caller that does not leaves the key out
    await client.getDisplayBounds("display", undefined);
    expect(stub.calls[0]).toEqual({ kind: "invoke", cmd: "get_display_bounds", args: { kind: "display" } });
  });

  it("hands back the rejection text unchanged", async () => {
    stub.setAnswer("stop_recording", { reject: "no recording in progress" });
    await expect(client.stopRecording()).rejects.toBe("no recording in progress");
  });
});

describe("appendCameraFile", () => {
  const cases: [string, string, "mp4" | "webm", boolean, Record<string, string>][] = [
    [
      "first chunk, folder with spaces and slashes",
      "/home/a b/rec-1",
      "webm",
      true,
      { "x-recording-dir": "%2Fhome%2Fa%20b%2Frec-1", "x-camera-ext": "webm", "x-first": "1" },
    ],
    [
      "later chunk, reserved characters",
      "/r/ä&?#%",
      "mp4",
      false,
      { "x-recording-dir": "%2Fr%2F%C3%A4%26%3F%23%25", "x-camera-ext": "mp4", "x-first": "0" },
    ],
  ];
  it.each(cases)("%s", async (_name, dir, ext, first, headers) => {
    await client.appendCameraFile(dir, new Uint8Array([1, 2, 3]), ext, first);
    expect(stub.calls).toEqual([{ kind: "invokeRaw", cmd: "append_camera_file", bodyLength: 3, headers }]);
    expect(decodeURIComponent(headers["x-recording-dir"])).toBe(dir);
  });
});

describe("appendCameraFrame", () => {
  const cases: [string, number, boolean, Record<string, string>][] = [
    ["first frame", 0, true, { "x-frame-ms": "0", "x-first": "1" }],
    ["later frame, time rounded", 1033.4, false, { "x-frame-ms": "1033", "x-first": "0" }],
    ["a clock step backwards never sends a sign", -2, false, { "x-frame-ms": "0", "x-first": "0" }],
  ];
  it.each(cases)("%s", async (_name, atMs, first, headers) => {
    await client.appendCameraFrame(new Uint8Array([0xff, 0xd8]), atMs, first);
    expect(stub.calls).toEqual([{ kind: "invokeRaw", cmd: "append_camera_frame", bodyLength: 2, headers }]);
  });
});
