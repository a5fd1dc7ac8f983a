// Small text helpers shared by every screen: clock texts, file names, the
// age of a saved project and the colour of its card. Pure: no DOM, no React.

/**
 * Minutes, a colon and two-digit seconds; minutes never wrap into hours
 * (4 530 000 ms is "75:30"). With `tenths`, a point and the tenth follow.
 * Computed in doubles on purpose, so 65 300 ms gives "1:05.2", the same digit
 * every other place that shows this time computes.
 */
export function formatClock(ms: number, tenths = false): string {
  const s = Math.max(0, ms) / 1000;
  const minutes = Math.floor(s / 60);
  const seconds = Math.floor(s % 60);
  const text = `${minutes}:${String(seconds).padStart(2, "0")}`;
  return tenths ? `${text}.${Math.floor((s % 1) * 10)}` : text;
}

/** The last piece of a path split at slashes and backslashes, or the whole path when that piece is empty. */
export function fileBaseName(path: string): string {
  const pieces = path.split(/[\\/]/);
  const last = pieces[pieces.length - 1];
  return last === "" ? path : last;
}

/**
 * How long ago `timeMs` was, as a short label ("just now", "5m ago", "yesterday",
 * "3w ago", "2y ago"). `nowMs` defaults to the wall clock.
 */
export function timeAgo(timeMs: number, nowMs: number = Date.now()): string {
  const s = Math.max(0, Math.floor((nowMs - timeMs) / 1000));
  if (s < 60) return "just now";
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h}h ago`;
  const d = Math.floor(h / 24);
  if (d === 1) return "yesterday";
  if (d < 7) return `${d}d ago`;
  const w = Math.floor(d / 7);
  if (w < 5) return `${w}w ago`;
  const mo = Math.floor(d / 30);
  if (mo < 12) return `${mo}mo ago`;
  // 360 to 364 days are twelve 30-day months but not yet a whole year:
  // say the months rather than "0y ago".
  const y = Math.floor(d / 365);
  if (y < 1) return `${mo}mo ago`;
  return `${y}y ago`;
}

/** Card backgrounds of the recent projects, picked by a hash of the path. */
export const RECENT_THUMB_BACKGROUNDS = [
  "linear-gradient(135deg,#f0a23a,#7a4a1c)",
  "linear-gradient(135deg,#a982f5,#3a2960)",
  "linear-gradient(135deg,#5ec46a,#1f5a3a)",
  "linear-gradient(135deg,#46c2cf,#1f5a6e)",
] as const;

/** The same path always gets the same background: a 31-multiplier hash over its UTF-16 units. */
export function recentThumbBackground(path: string): string {
  let h = 0;
  for (let i = 0; i < path.length; i++) h = (Math.imul(h, 31) + path.charCodeAt(i)) | 0;
  return RECENT_THUMB_BACKGROUNDS[Math.abs(h) % 4];
}
