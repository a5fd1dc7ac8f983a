// Errors of the page that nothing caught (a throw in an event handler, a
// rejected promise nobody awaited, a render that failed) are written into the
// program's log, where a user's report or the diagnostics file shows them;
// the page's own console is out of sight in the desktop program.
import type { PageLogLevel } from "../shell/types";

export type PageLogSend = (level: PageLogLevel, message: string) => Promise<void>;

/** At most this many lines per minute; a page failing in a loop must not flood the log. */
export const PAGE_LOG_LINES_PER_MINUTE = 20;
/** Longest message passed on; stacks beyond it are cut. */
export const PAGE_LOG_MAX_CHARS = 2000;

/** The text of a thrown value: its stack when it has one (which names it), else its message. */
export function errorDescription(value: unknown): string {
  if (value instanceof Error) {
    const stack = typeof value.stack === "string" ? value.stack.trim() : "";
    const head = `${value.name}: ${value.message}`;
    return stack === "" ? head : stack.includes(value.message) ? stack : `${head}\n${stack}`;
  }
  if (typeof value === "string") return value;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

/**
 * A sender that lets through at most `perMinute` lines a minute and says how
 * many it left out with the next line it lets through. Failures to send are
 * dropped: logging must never throw into the page.
 */
export function limitedPageLog(send: PageLogSend, now: () => number = Date.now, perMinute = PAGE_LOG_LINES_PER_MINUTE) {
  let windowStart = -Infinity;
  let sent = 0;
  let skipped = 0;
  return (level: PageLogLevel, message: string): void => {
    const t = now();
    if (t - windowStart >= 60_000) {
      windowStart = t;
      sent = 0;
    }
    if (sent >= perMinute) {
      skipped += 1;
      return;
    }
    sent += 1;
    let text = message.length > PAGE_LOG_MAX_CHARS ? `${message.slice(0, PAGE_LOG_MAX_CHARS)}…` : message;
    if (skipped > 0) {
      text = `(${skipped} earlier line${skipped === 1 ? "" : "s"} left out) ${text}`;
      skipped = 0;
    }
    send(level, text).catch(() => undefined);
  };
}

/** Sends the window's uncaught errors and unhandled rejections to `log`; gives the function that stops it. */
export function installPageErrorLog(w: Window, log: (level: PageLogLevel, message: string) => void): () => void {
  const onError = (e: ErrorEvent) => {
    const where = e.filename ? ` (${e.filename}:${e.lineno}:${e.colno})` : "";
    log("error", `uncaught ${e.error !== undefined && e.error !== null ? errorDescription(e.error) : e.message}${where}`);
  };
  const onRejection = (e: PromiseRejectionEvent) => {
    log("error", `unhandled rejection: ${errorDescription(e.reason)}`);
  };
  w.addEventListener("error", onError);
  w.addEventListener("unhandledrejection", onRejection);
  return () => {
    w.removeEventListener("error", onError);
    w.removeEventListener("unhandledrejection", onRejection);
  };
}
