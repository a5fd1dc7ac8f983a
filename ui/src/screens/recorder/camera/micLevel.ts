// The microphone meter's level arithmetic: loudness of one block of samples,
// a fast-attack slow-fall smoothing, 1/40 steps, and the publication limit.

/** Loudness of unsigned 8-bit time-domain samples (128 = silence), 0..1. */
export function levelTarget(samples: Uint8Array): number {
  let sum = 0;
  for (let i = 0; i < samples.length; i++) {
    const v = (samples[i] - 128) / 128;
    sum += v * v;
  }
  const rms = Math.sqrt(sum / (samples.length || 1));
  return Math.min(1, rms * 3.4);
}

/** The held level after one frame: it jumps up to a louder target and falls slowly otherwise. */
export function smoothLevel(held: number, target: number): number {
  return target > held ? target : held * 0.82 + target * 0.18;
}

/** The level as shown, in steps of 1/40. */
export function quantiseLevel(level: number): number {
  return Math.round(level * 40) / 40;
}

/** Whether a shown level goes out: at least 50 ms after the last publication and only when it changed. */
export function shouldPublish(shown: number, lastShown: number, frameTime: number, lastPublishedAt: number): boolean {
  return frameTime - lastPublishedAt >= 50 && shown !== lastShown;
}
