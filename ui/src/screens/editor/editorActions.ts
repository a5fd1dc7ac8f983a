// What the editor's keys, buttons and menus do, in one place: the Delete key,
// the pop-outs' delete buttons and the timeline's menu remove a block the
// same way, and the shortcuts and the toolbar share play, undo, redo and save.
// Each action reads the stores at the moment it runs.
import { clearRecovery, saveProject } from "../../api/commands";
import { saveFileDialog } from "../../api/dialogs";
import { removeItemByKind, type RemovableKind } from "../../motion/timeMap";
import { appStore } from "../../stores/appStore";
import { editorStore, type SelectedKind } from "../../stores/editorStore";
import { defaultProjectFileName } from "./editorRules";

const REMOVABLE: readonly SelectedKind[] = ["zoom", "speed", "cut", "annotation", "caption"];

const errorText = (err: unknown): string => (err instanceof Error ? err.message : String(err));
const ignore = () => undefined;

/** Starts or stops playback; a start before the trim start begins there. */
export function togglePlayback(): void {
  const project = appStore.getState().project;
  const ed = editorStore.getState();
  if (!ed.playing && project && ed.playheadMs < project.trimStartMs) ed.seekTo(project.trimStartMs);
  editorStore.getState().setPlaying(!ed.playing);
}

/** Clears the selection (the pop-out's close button). */
export function deselect(): void {
  editorStore.getState().select(null, null);
}

/** Clears the selection and returns the preview's pointer to aiming (Escape). */
export function deselectAndAim(): void {
  const ed = editorStore.getState();
  ed.select(null, null);
  ed.setTool("aim");
}

/**
 * Removes one block as an undo step of its own; the selection is cleared
 * when it was that block.
 */
export function removeBlock(kind: RemovableKind, id: string): void {
  appStore.getState().updateProject((p) => removeItemByKind(p, kind, id));
  if (editorStore.getState().selectedId === id) deselect();
}

/** Removes the selected block; nothing happens without a removable selection. */
export function removeSelected(): void {
  const { selectedId, selectedKind } = editorStore.getState();
  if (selectedId === null || selectedKind === null || !REMOVABLE.includes(selectedKind)) return;
  removeBlock(selectedKind as RemovableKind, selectedId);
}

export function undo(): void {
  appStore.getState().undo();
}

export function redo(): void {
  appStore.getState().redo();
}

/**
 * Saves the project of this moment: to its file, or for a project without
 * one to the file the user picks. Answers the failure text, or null.
 */
export async function saveCurrentProject(): Promise<string | null> {
  const { project, projectPath } = appStore.getState();
  if (!project) return null;
  try {
    let path = projectPath;
    if (path === null) {
      path = await saveFileDialog({
        defaultPath: defaultProjectFileName(project.name),
        filters: [{ name: "Velquin project", extensions: ["screenproj"] }],
      });
      if (!path) return null;
    }
    await saveProject(path, project);
    appStore.getState().markSaved(path, project);
    // Edits made during the save are only in the recovery copy: keep it; so
    // is a session of an earlier run that the user kept for later.
    const after = appStore.getState();
    if (!after.dirty && !after.recoveryHeld) clearRecovery().catch(ignore);
    return null;
  } catch (err) {
    return errorText(err);
  }
}
