// The two analyses the Overlays tab starts in the backend: the transcription
// of the recording into captions and the scan for sensitive text. A request
// outlives the tab panel that started it (the panel is rebuilt on every tab
// switch), so whether one is running, and how the last one ended, live here
// rather than in the section. The backend works in one temporary folder per
// analysis, so at most one of each runs at a time.
import type { BlurRegion, Caption, Project } from "../../../api/records";
import { detectSensitiveRegions, generateCaptions } from "../../../api/commands";
import { appStore } from "../../../stores/appStore";
import { createStore, useStore } from "../../../stores/store";
import { byStart, newScanRegions, scanNote } from "./overlayRules";

export type AnalysisKind = "transcription" | "scan";

export interface AnalysisState {
  busy: boolean;
  error: string;
  note: string;
  /**
   * The section that showed the outcome when it arrived, or null when none
   * was shown (another tab was open). A shown outcome goes with its section,
   * as the section's own state would; an unshown one is shown by the next.
   */
  shownBy: object | null;
}

const idle: AnalysisState = { busy: false, error: "", note: "", shownBy: null };

export const analysisStore = createStore<Record<AnalysisKind, AnalysisState>>(() => ({
  transcription: idle,
  scan: idle,
}));

/** The sections now showing each analysis, each by its own token. */
const viewers: Record<AnalysisKind, Set<object>> = { transcription: new Set(), scan: new Set() };

function patch(kind: AnalysisKind, change: Partial<AnalysisState>): void {
  analysisStore.setState((s) => ({ [kind]: { ...s[kind], ...change } }));
}

export function useAnalysis(kind: AnalysisKind): AnalysisState {
  return useStore(analysisStore, (s) => s[kind]);
}

/**
 * The section holding `token` (the same for the whole life of the section)
 * appeared; gives the function to call when it goes.
 */
export function attachSection(kind: AnalysisKind, token: object): () => void {
  viewers[kind].add(token);
  const s = analysisStore.getState()[kind];
  if (!s.busy && s.shownBy !== token) patch(kind, s.shownBy === null ? { shownBy: token } : { error: "", note: "", shownBy: null });
  return () => {
    viewers[kind].delete(token);
  };
}

const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err));

function finish(kind: AnalysisKind, change: Partial<AnalysisState>): void {
  const [viewer = null] = viewers[kind];
  patch(kind, { ...change, busy: false, shownBy: viewer });
}

/** The project open in the editor now, to tell later whether it is still the same one. */
const currentSession = () => appStore.getState().editorSession;

/**
 * An answer that arrives after the user left for another project (or the
 * recorder) belongs to nobody on screen: it is dropped without a word, and
 * only the button is freed for the next run.
 */
function dropped(kind: AnalysisKind, session: number): boolean {
  if (currentSession() === session) return false;
  patch(kind, { busy: false, error: "", note: "" });
  return true;
}

/**
 * Transcribes the open project's recording and replaces all captions with
 * the answer, each under a fresh id. Does nothing while one runs.
 */
export async function startTranscription(videoPath: string): Promise<void> {
  if (analysisStore.getState().transcription.busy) return;
  const session = currentSession();
  patch("transcription", { busy: true, error: "" });
  let answer: Caption[];
  try {
    answer = await generateCaptions(videoPath);
  } catch (err) {
    if (!dropped("transcription", session)) finish("transcription", { error: errorText(err) });
    return;
  }
  if (dropped("transcription", session)) return;
  const captions = answer.map((c) => ({ ...c, id: crypto.randomUUID() }));
  // Applied to the project as it is now: edits made meanwhile stay.
  appStore.getState().updateProject((p: Project) => ({ ...p, captions }));
  finish("transcription", {});
}

/**
 * Scans the recording for sensitive text and adds the regions not yet
 * covered by the project as it was when the scan began. Does nothing while
 * one runs.
 */
export async function startScan(videoPath: string, durationMs: number, existing: readonly BlurRegion[]): Promise<void> {
  if (analysisStore.getState().scan.busy) return;
  const session = currentSession();
  patch("scan", { busy: true, error: "", note: "" });
  let answer: BlurRegion[];
  try {
    answer = await detectSensitiveRegions(videoPath, durationMs);
  } catch (err) {
    if (!dropped("scan", session)) finish("scan", { error: errorText(err) });
    return;
  }
  if (dropped("scan", session)) return;
  const outcome = newScanRegions(answer, existing);
  if (outcome.kept.length > 0)
    appStore.getState().updateProject((p) => ({ ...p, blurRegions: byStart([...p.blurRegions, ...outcome.kept]) }));
  finish("scan", { note: scanNote(outcome) });
}
