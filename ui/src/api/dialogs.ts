// Native file dialogs. The options are frozen before they are handed over.
import { shell, type OpenDialogOptions, type SaveDialogOptions } from "../shell";

export async function openFileDialog(options: OpenDialogOptions): Promise<string | null> {
  const chosen = await shell().openDialog(Object.freeze({ ...options }));
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return chosen;
}

export function saveFileDialog(options: SaveDialogOptions): Promise<string | null> {
  return shell().saveDialog(Object.freeze({ ...options }));
}

export function confirmDialog(message: string): Promise<boolean> {
  return shell().confirm(message);
}
