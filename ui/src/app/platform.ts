// The platform the page runs on and the shortcut labels built from it.
export type Platform = "macos" | "windows" | "linux";

export function detectPlatform(userAgent: string = typeof navigator === "undefined" ? "" : navigator.userAgent): Platform {
  if (/windows/i.test(userAgent)) return "windows";
  if (/Mac/i.test(userAgent)) return "macos";
  return "linux";
}

/** Fixed once at load. */
export const platform: Platform = detectPlatform();

export function hotkeyLabel(letter: string, p: Platform = platform): string {
  return p === "macos" ? `⌘⇧${letter}` : `Ctrl+Shift+${letter}`;
}

export function undoShortcutLabel(p: Platform = platform): string {
  return p === "macos" ? "⌘Z" : "Ctrl+Z";
}

export function redoShortcutLabel(p: Platform = platform): string {
  return p === "macos" ? "⇧⌘Z" : "Ctrl+Shift+Z";
}
