// Whole records for tests: a test changes the keys it is about and keeps the
// others as the backend would send them, so no test needs a partial record
// cast to a whole one.
import type { Project, RecordingMeta } from "../api/records";
import { newProject } from "../motion/project";

export const testMeta = (over: Partial<RecordingMeta> = {}): RecordingMeta => ({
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

export const testProject = (over: Partial<Project> = {}): Project => ({ ...newProject(testMeta()), ...over });
