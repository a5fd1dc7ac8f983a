// The camera clip's clock arithmetic, kept apart from the media objects so it
// can be checked on its own. Times are page-clock milliseconds
// (performance.now()).

/** What the clip's clock holds between begin and finish. */
export interface ClipClock {
  /** When the clip began. */
  startedAt: number;
  /** Milliseconds spent in finished pauses. */
  pausedTotal: number;
  /** When the current pause began; 0 when not paused. */
  pauseStartedAt: number;
}

/** The clip's own recorded time at `now`: wall time since begin less every pause, the open one included. */
export function clipElapsed(clock: ClipClock, now: number, paused: boolean): number {
  const currentPause = paused && clock.pauseStartedAt ? now - clock.pauseStartedAt : 0;
  return now - clock.startedAt - clock.pausedTotal - currentPause;
}

/** The clock after a resume at `now`: the pause that ends is added to the total. */
export function resumed(clock: ClipClock, now: number): ClipClock {
  if (!clock.pauseStartedAt) return clock;
  return { ...clock, pausedTotal: clock.pausedTotal + (now - clock.pauseStartedAt), pauseStartedAt: 0 };
}

/**
 * The recording time at which the clip starts: the clip begins before the
 * screen capture answers, so this is negative. Without the moment the screen
 * recording started it stays 0.
 */
export function clipOffsetMs(clipStartedAt: number, screenStartedAt: number | null): number {
  if (screenStartedAt === null) return 0;
  return Math.round(clipStartedAt - screenStartedAt);
}
