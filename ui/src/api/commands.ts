// CommandClient: one function per backend command. Each only packs its
// parameters under the command's JSON keys and hands back the shell's promise;
// no catching, retrying or timing out here, the callers decide. The names,
// argument keys and answers with their types come from the backend's table
// (commands.gen.ts), so a call the backend would refuse does not compile.
import { shell } from "../shell";
import type { CommandAnswers, CommandArgs, RawCommandName } from "./commands.gen";
import type { AppSettings, CaptureTargetKind, ExportRequest, Project, StartRecordingOptions } from "./records";

/** An argument object without the keys whose parameter was left out. */
function pack(args: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) if (value !== undefined) out[key] = value;
  return out;
}

type ArgsOf<N extends keyof CommandArgs> = CommandArgs[N] extends Record<string, never> ? [] : [CommandArgs[N]];

function call<N extends keyof CommandArgs>(cmd: N, ...args: ArgsOf<N>): Promise<CommandAnswers[N]> {
  return shell().invoke<CommandAnswers[N]>(cmd, pack((args[0] ?? {}) as Record<string, unknown>));
}

export const checkPermissions = () => call("check_permissions");
export const requestPermissions = () => call("request_permissions");
export const ffmpegStatus = () => call("ffmpeg_status");
export const systemAudioAvailable = () => call("system_audio_available");
export const listCaptureTargets = () => call("list_capture_targets");
export const getDisplayBounds = (kind: CaptureTargetKind, id: number) =>
  call("get_display_bounds", { kind, id });
export const startRecording = (options: StartRecordingOptions) => call("start_recording", { options });
export const stopRecording = () => call("stop_recording");
export const cancelRecording = () => call("cancel_recording");
export const pauseRecording = () => call("pause_recording");
export const resumeRecording = () => call("resume_recording");
export const getRecordingState = () => call("get_recording_state");
export const loadCursorData = (path: string) => call("load_cursor_data", { path });

/**
 * Sends one chunk of the camera clip as a raw body. Chunks of one clip must go
 * one after another, each waiting for the previous answer.
 */
export const appendCameraFile = (dir: string, bytes: Uint8Array, ext: "mp4" | "webm", first: boolean) =>
  shell().invokeRaw<CommandAnswers["append_camera_file"]>("append_camera_file" satisfies RawCommandName, bytes, {
    "x-recording-dir": encodeURIComponent(dir),
    "x-camera-ext": ext,
    "x-first": first ? "1" : "0",
  });

/**
 * Sends one still frame (a JPEG image) of the camera clip, stamped with its
 * time in the clip, where the webview records no video itself. Frames of one
 * clip go one after another; the first starts a new clip. The clip reaches
 * the recording folder at `finishCameraFrames`.
 */
export const appendCameraFrame = (jpeg: Uint8Array, atMs: number, first: boolean) =>
  shell().invokeRaw<CommandAnswers["append_camera_frame"]>("append_camera_frame" satisfies RawCommandName, jpeg, {
    "x-frame-ms": String(Math.max(0, Math.round(atMs))),
    "x-first": first ? "1" : "0",
  });
/** Ends the still-frame camera clip at its measured duration; answers the clip's path. */
export const finishCameraFrames = (dir: string, durationMs: number) =>
  call("finish_camera_frames", { dir, durationMs: Math.max(0, Math.round(durationMs)) });
export const discardCameraFrames = () => call("discard_camera_frames");

export const exportVideo = (request: ExportRequest) => call("export_video", { request });
export const cancelExport = () => call("cancel_export");
export const copyFileToClipboard = (path: string) => call("copy_file_to_clipboard", { path });
export const revealInFolder = (path: string) => call("reveal_in_folder", { path });
export const fileExists = (path: string) => call("file_exists", { path });
export const fullscreenWindowOnDisplay = (label: string, x: number, y: number) =>
  call("fullscreen_window_on_display", { label, x, y });
export const saveProject = (path: string, project: Project) => call("save_project", { path, project });
export const loadProject = (path: string) => call("load_project", { path });
export const listRecentProjects = () => call("list_recent_projects");
export const saveRecovery = (project: Project) => call("save_recovery", { project });
export const loadRecovery = () => call("load_recovery");
export const clearRecovery = () => call("clear_recovery");
export const getSettings = () => call("get_settings");
export const saveSettings = (newSettings: AppSettings) => call("save_settings", { newSettings });
export const diagnosticsLogPath = () => call("diagnostics_log_path");
export const mediaServerInfo = () => call("media_server_info");
export const previewMedia = (path: string) => call("preview_media", { path });
export const listRecordingAssets = () => call("list_recording_assets");
export const deleteRecordingAsset = (dir: string) => call("delete_recording_asset", { dir });
export const listBackgroundPresets = () => call("list_background_presets");
export const importBackgroundImage = (path: string) => call("import_background_image", { path });
export const listCustomBackgrounds = () => call("list_custom_backgrounds");
export const removeCustomBackground = (path: string) => call("remove_custom_background", { path });
export const generateCaptions = (videoPath: string) => call("generate_captions", { videoPath });
export const detectSensitiveRegions = (videoPath: string, durationMs: number) =>
  call("detect_sensitive_regions", { videoPath, durationMs });
export const ocrAvailable = () => call("ocr_available");
export const detectSilence = (path: string, thresholdDb: number, minSilenceMs: number) =>
  call("detect_silence", { path, thresholdDb, minSilenceMs });
export const audioPeaks = (path: string, buckets: number) => call("audio_peaks", { path, buckets });
