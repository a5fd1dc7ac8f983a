// micLevelSource: the microphone opened in the webview and analysed on every
// animation frame while the meter is active; publishes the shown level and
// whether the microphone could not be opened.
import { levelTarget, quantiseLevel, shouldPublish, smoothLevel } from "./micLevel";

export interface MicLevelSink {
  level(shown: number): void;
  error(failed: boolean): void;
}

type AudioContextCtor = typeof AudioContext;

/** Starts the source; the returned function stops it and releases the microphone. */
export function micLevelSource(sink: MicLevelSink): () => void {
  let stopped = false;
  let stream: MediaStream | null = null;
  let context: AudioContext | null = null;
  let frame = 0;
  let held = 0;
  let lastShown = 0;
  let lastPublishedAt = -Infinity;
  sink.error(false);

  const release = () => {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    if (stream) for (const t of stream.getTracks()) t.stop();
    stream = null;
    if (context) void context.close().catch(() => undefined);
    context = null;
    held = 0;
    lastShown = 0;
    sink.level(0);
  };

  const open = async () => {
    try {
      const s = await navigator.mediaDevices.getUserMedia({ audio: true, video: false });
      if (stopped) {
        for (const t of s.getTracks()) t.stop();
        return;
      }
      stream = s;
    } catch {
      if (!stopped) sink.error(true);
      return;
    }
    const Ctor: AudioContextCtor | undefined = window.AudioContext ?? window.webkitAudioContext;
    if (!Ctor) {
      sink.error(true);
      return;
    }
    context = new Ctor();
    const analyser = context.createAnalyser();
    analyser.fftSize = 1024;
    analyser.smoothingTimeConstant = 0.85;
    context.createMediaStreamSource(stream).connect(analyser);
    const samples = new Uint8Array(1024);
    const step = (time: number) => {
      if (stopped) return;
      analyser.getByteTimeDomainData(samples);
      held = smoothLevel(held, levelTarget(samples));
      const shown = quantiseLevel(held);
      if (shouldPublish(shown, lastShown, time, lastPublishedAt)) {
        lastShown = shown;
        lastPublishedAt = time;
        sink.level(shown);
      }
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
  };
  // An audio context the webview refuses (too many open, no audio device) or
  // a stream it cannot analyse is a meter that cannot show a level, never an
  // unhandled rejection: the microphone is let go and the row says so.
  open().catch(() => {
    if (stopped) return;
    release();
    sink.error(true);
  });

  return () => {
    stopped = true;
    release();
  };
}
