// CommandClient: one function per backend command. Each only packs its
// parameters under the command's JSON keys and hands back the shell's promise;
// no catching, retrying or timing out here, the callers decide.
import { shell } from "../shell";
import type {
  AppSettings,
  BackgroundPreset,
  BlurRegion,
  Caption,
  CaptureTarget,
  CaptureTargetKind,
  CursorRecording,
  DisplayBounds,
  ExportRequest,
  FfmpegStatus,
  MediaServerInfo,
  PermissionStatus,
  Project,
  RecentProject,
  RecordingAsset,
  RecordingMeta,
  RecordingState,
  StartRecordingOptions,
} from "./records";

/** An argument object without the keys whose parameter was left out. */
function pack(args: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) if (value !== undefined) out[key] = value;
  return out;
}

function call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return shell().invoke<T>(cmd, pack(args));
}

export const checkPermissions = () => call<PermissionStatus>("check_permissions");
export const requestPermissions = () => call<PermissionStatus>("request_permissions");
export const ffmpegStatus = () => call<FfmpegStatus>("ffmpeg_status");
export const systemAudioAvailable = () => call<boolean>("system_audio_available");
export const listCaptureTargets = () => call<CaptureTarget[]>("list_capture_targets");
export const getDisplayBounds = (kind: CaptureTargetKind, id: number) =>
  call<DisplayBounds | null>("get_display_bounds", { kind, id });
export const startRecording = (options: StartRecordingOptions) => call<null>("start_recording", { options });
export const stopRecording = () => call<RecordingMeta>("stop_recording");
export const cancelRecording = () => call<null>("cancel_recording");
export const pauseRecording = () => call<null>("pause_recording");
export const resumeRecording = () => call<null>("resume_recording");
export const getRecordingState = () => call<RecordingState>("get_recording_state");
export const loadCursorData = (path: string) => call<CursorRecording>("load_cursor_data", { path });

/**
 * Sends one chunk of the camera clip as a raw body. Chunks of one clip must go
 * one after another, each waiting for the previous answer.
 */
export const appendCameraFile = (dir: string, bytes: Uint8Array, ext: "mp4" | "webm", first: boolean) =>
  shell().invokeRaw<string>("append_camera_file", bytes, {
    "x-recording-dir": encodeURIComponent(dir),
    "x-camera-ext": ext,
    "x-first": first ? "1" : "0",
  });

export const exportVideo = (request: ExportRequest) => call<null>("export_video", { request });
export const cancelExport = () => call<null>("cancel_export");
export const copyFileToClipboard = (path: string) => call<null>("copy_file_to_clipboard", { path });
export const revealInFolder = (path: string) => call<null>("reveal_in_folder", { path });
export const fullscreenWindowOnDisplay = (label: string, x: number, y: number) =>
  call<null>("fullscreen_window_on_display", { label, x, y });
export const saveProject = (path: string, project: Project) => call<null>("save_project", { path, project });
export const loadProject = (path: string) => call<Project>("load_project", { path });
export const listRecentProjects = () => call<RecentProject[]>("list_recent_projects");
export const saveRecovery = (project: Project) => call<null>("save_recovery", { project });
export const loadRecovery = () => call<Project | null>("load_recovery");
export const clearRecovery = () => call<null>("clear_recovery");
export const getSettings = () => call<AppSettings>("get_settings");
export const saveSettings = (newSettings: AppSettings) => call<null>("save_settings", { newSettings });
export const diagnosticsLogPath = () => call<string>("diagnostics_log_path");
export const mediaServerInfo = () => call<MediaServerInfo>("media_server_info");
export const listRecordingAssets = () => call<RecordingAsset[]>("list_recording_assets");
export const deleteRecordingAsset = (dir: string) => call<null>("delete_recording_asset", { dir });
export const listBackgroundPresets = () => call<BackgroundPreset[]>("list_background_presets");
export const importBackgroundImage = (path: string) => call<BackgroundPreset>("import_background_image", { path });
export const listCustomBackgrounds = () => call<BackgroundPreset[]>("list_custom_backgrounds");
export const removeCustomBackground = (path: string) => call<null>("remove_custom_background", { path });
export const generateCaptions = (videoPath: string) => call<Caption[]>("generate_captions", { videoPath });
export const detectSensitiveRegions = (videoPath: string, durationMs: number) =>
  call<BlurRegion[]>("detect_sensitive_regions", { videoPath, durationMs });
export const ocrAvailable = () => call<boolean>("ocr_available");
export const detectSilence = (path: string, thresholdDb: number, minSilenceMs: number) =>
  call<[number, number][]>("detect_silence", { path, thresholdDb, minSilenceMs });
export const audioPeaks = (path: string, buckets: number) => call<number[]>("audio_peaks", { path, buckets });
