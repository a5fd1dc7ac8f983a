// The pieces of the recording flow that need no screen: the options a start
// sends, the folder of a finished recording, and the new project built from
// it with its automatic zooms.
import type {
  AspectPreset,
  CameraRecording,
  CaptureTarget,
  CursorRecording,
  ExportFormat,
  ExportQuality,
  Project,
  RecordingMeta,
  RegionRect,
  StartRecordingOptions,
} from "../../api/records";
import { AutoZoomGenerator, asZoomSegment } from "../../motion/autoZoom";
import { newProject } from "../../motion/project";
import type { PresetDefaults } from "./presets";

export interface CaptureChoices {
  fps: number;
  quality: ExportQuality;
  microphone: boolean;
  systemAudio: boolean;
  region: RegionRect | null;
  captureCursor: boolean;
}

/** What `start_recording` gets: a region only for a display. */
export function startOptions(target: CaptureTarget, c: CaptureChoices): StartRecordingOptions {
  return {
    targetId: target.id,
    targetKind: target.kind,
    fps: c.fps,
    captureMicrophone: c.microphone,
    captureSystemAudio: c.systemAudio,
    region: target.kind === "display" ? c.region : null,
    quality: c.quality,
    captureCursor: c.captureCursor,
  };
}

/** The folder of a recording: its video path without the last component. */
export function recordingFolder(videoPath: string): string {
  const cut = Math.max(videoPath.lastIndexOf("/"), videoPath.lastIndexOf("\\"));
  return cut < 0 ? "" : videoPath.slice(0, cut);
}

/** At least one click, key press or scroll. */
export function hasActivity(cursor: CursorRecording | null): cursor is CursorRecording {
  if (!cursor) return false;
  return (cursor.clicks?.length ?? 0) > 0 || (cursor.keys?.length ?? 0) > 0 || (cursor.scrolls?.length ?? 0) > 0;
}

/**
 * The unsaved project of a recording that just stopped. Zooms are generated
 * only from a track the recorder trusts and that holds activity: a cursor
 * track alone would only zoom on wandering.
 */
export function recordedProject(
  meta: RecordingMeta,
  defaults: PresetDefaults,
  camera: CameraRecording | null,
  cursor: CursorRecording | null,
  newId?: () => string,
): Project {
  const project = newProject(meta, {
    aspect: defaults.aspect as AspectPreset | undefined,
    format: defaults.format as ExportFormat | undefined,
  });
  project.camera = camera;
  if (meta.cursorReliable && hasActivity(cursor)) {
    // Generated segments are standard zooms, as the project file writes them.
    project.zoomSegments = AutoZoomGenerator(
      { clicks: cursor.clicks, keys: cursor.keys, scrolls: cursor.scrolls, samples: cursor.samples },
      meta.durationMs,
      {},
      newId,
    ).map(asZoomSegment);
  }
  return project;
}
