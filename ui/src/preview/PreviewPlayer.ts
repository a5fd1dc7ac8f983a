// The editor's live preview as a plain object: it plays the recording in a
// hidden video element, keeps the camera clip and the music in step with the
// shown time, and redraws the canvas through `drawFrame` on the animation
// frames that need a new picture. The component (PreviewRenderer) only
// renders the elements and hands them over; playing, pausing and seeking come
// from the editor store.
//
// WebKit's media pipeline, told to seek while it plays, can finish the seek
// stuck in its buffering state: "playing" at one time, all of the file
// buffered, waiting for ever. So the screen video never seeks while it plays:
// it is paused, sought, and played again only once "seeked" came. A seek of
// the paused video can still hang when the pipeline takes too long to pause
// (on a loaded machine): it then stays "seeking" until another seek or a
// play. So a seek not done after SEEK_AGAIN_MS is made once more, to the
// same time, and nothing plays before it is done.
//
// A time set before the element knows its file (just attached, or loaded
// anew) is no seek in WebKit: it becomes where the file starts, and when the
// file is known "seeking" and "seeked" come at once while the picture still
// shows the file's first frame, for a good while. Such a seek waits for
// "loadedmetadata" and is made then, as a seek of its own.
//
// That pipeline runs a file with a sound track on the sound card's clock
// (muted or not), and after a seek and play that clock can stand or jump:
// the video then stands "playing" for good, or plays on without frame
// callbacks. So the video the preview draws from is, where the backend could
// split the recording, a copy without sound, and the recording's sound plays
// on an element of its own that follows the shown time (`soundFrameSync`).
// The remedies below stay for a video that carries its sound.
import type { CursorRecording, Project } from "../api/records";
import { isSourceKept, isSourceRangeKept, outputToSourceMs, sourceToOutputMs, spanAtSource, type TimeMap } from "../motion/timeMap";
import type { SelectedKind } from "../stores/editorStore";
import { backgroundImageLoads, onBackgroundImageLoad } from "./compositor";
import { drawFrame, type FilmState } from "./drawFrame";
import {
  accumulateFrame,
  backingSize,
  cameraFrameSync,
  cameraPlace,
  clicksBetween,
  clockRate,
  decideSync,
  displayBox,
  frameDurationMs,
  hasSeekLanded,
  isFrameAt,
  musicFrameSync,
  needsSeek,
  outputAspect,
  pixelBudget,
  playClickSound,
  soundFrameSync,
  speedAt,
  stepClock,
  type FilmPath,
  type MediaAction,
  type VideoFrameState,
} from "./playback";

declare global {
  interface Window {
    /** Called after every drawn preview frame in a WebDriver session (end-to-end tests). */
    __velquinPreviewDrawn?: (canvas: HTMLCanvasElement, shownSourceMs: number) => void;
  }
}

/** The elements the player works on; the media ones exist only when the project has that media. */
export interface PreviewElements {
  container: HTMLElement;
  canvas: HTMLCanvasElement;
  /** The screen video; it carries the recording's sound only when `sound` is null. */
  video: HTMLVideoElement;
  camera: HTMLVideoElement | null;
  music: HTMLAudioElement | null;
  /** The recording's sound on an element of its own, following the shown source time. */
  sound: HTMLAudioElement | null;
}

/** What the editor store holds that the player reads. */
export interface PlayerEditorState {
  playheadMs: number;
  playing: boolean;
  selectedKind: SelectedKind | null;
  selectedId: string | null;
  setPlayhead(ms: number): void;
  setPlaying(playing: boolean): void;
}

/** The editor store as the player needs it. */
export interface PlayerEditorStore {
  getState(): PlayerEditorState;
}

/** The project, cursor data and time map as the editor has them now. */
export interface PreviewInputs {
  project: Project | null;
  cursorData: CursorRecording | null;
  timemap: TimeMap | null;
}

export interface PreviewPlayerOptions {
  editor: PlayerEditorStore;
  mediaUrl: (path: string) => string;
  /** Whether the WebGL film pass is available (asked when the film look is on). */
  gpuFilm: () => boolean;
  /** Called after every drawn frame with the shown source time. */
  onDrawn?: (canvas: HTMLCanvasElement, shownSourceMs: number) => void;
}

interface PendingSeek {
  afterSerial: number;
  targetMs: number;
}

interface StillFrame {
  sig: string;
  project: unknown;
  cursor: unknown;
}

const RATE_EPS = 0.002;
/** How long a seek of the paused video may take before it is made again. */
export const SEEK_AGAIN_MS = 1500;
/**
 * How far short of a last kept moment that lies before the file's end the
 * playing video is stopped. The picture a loaded page draws can be a few
 * frames newer than the time the video last reported, so a video played up
 * to the end would show frames past it; stopped this far short, it cannot.
 * The clock runs on over the held picture, and the end's own frame is
 * reached by a seek of the paused video. (At the file's end the video plays
 * to the end of its stream: there is nothing past it to show.)
 */
export const END_MARGIN_MS = 250;
/**
 * How far a video that offers frame callbacks may play without calling one
 * before the player takes it for one that never will and runs the clock.
 */
export const FIRST_CALLBACK_WAIT_MS = 500;
/**
 * How long a playing video may stand still before it is sought afresh where
 * it stands. WebKit's media pipeline can take a seek's following play on a
 * sound clock that jumped far ahead, and then waits for it, playing, for
 * ever; a new pause, seek and play starts it on a fresh reading. Well over
 * the second a loaded machine may take to start playing.
 */
export const STALL_MS = 2500;
/**
 * How far the playing video's own time may run ahead of the last frame its
 * callbacks reported (or of the last seek) before the player takes the
 * callbacks for stopped and follows the video's time for the rest of the
 * play. WebKit now and then stops calling them while the video plays on,
 * and the picture then stood at one frame while the sound went on.
 */
export const CALLBACK_LAG_MS = 1500;
/**
 * How long the separate sound may play without moving on by itself (its
 * seeks do not count) before it is loaded afresh. On a loaded machine
 * WebKit's sound pipeline can stop moving for good, a play and a seek at a
 * time: each seek re-placed it beside the picture and it stood again, so the
 * sound came in half-second scraps for the rest of the session. Longer than
 * a start takes on a loaded machine.
 */
export const SOUND_STALL_MS = 1500;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

function setRate(el: HTMLMediaElement, rate: number): void {
  if (Math.abs(el.playbackRate - rate) > RATE_EPS) el.playbackRate = rate;
}

/**
 * Pauses an element that plays; one already paused is left alone. The web
 * process was seen to die of a stack overflow inside WebKit's GStreamer
 * player (tens of thousands of frames down to a pipeline state change, on a
 * loaded machine at a seek or a Play) while the preview paused paused
 * elements dozens of times in a few seeks (the separate sound at every
 * frame). Each such pause still reaches the player; none is made now.
 */
function pauseElement(el: HTMLMediaElement): void {
  if (!el.paused) el.pause();
}

function playElement(el: HTMLMediaElement): void {
  if (!el.paused) return;
  // A refused play is tried again on a later frame.
  el.play()?.catch(() => undefined);
}

function apply(el: HTMLMediaElement, action: MediaAction): void {
  if (action.playbackRate !== undefined) setRate(el, action.playbackRate);
  if (action.pause) pauseElement(el);
  if (action.seekToS !== undefined) el.currentTime = action.seekToS;
  if (action.play) playElement(el);
}

const isDirect = (project: Project | null) => !project || (project.cuts.length === 0 && project.speedSegments.length === 0);

export class PreviewPlayer {
  private readonly opts: PreviewPlayerOptions;
  private el: PreviewElements | null = null;
  private inputs: PreviewInputs = { project: null, cursorData: null, timemap: null };
  private teardown: (() => void)[] = [];
  private raf = 0;
  private playing = false;

  // The clocks and the frame tracking.
  private outputMs = 0;
  private lastTs: number | null = null;
  private accMs = 0;
  private frame: VideoFrameState = { supported: false, serial: 0, mediaTimeMs: 0 };
  private lastDrawnSerial = -1;
  private pendingDirect: PendingSeek | null = null;
  private pendingMapped: PendingSeek | null = null;
  /**
   * A seek of the paused screen video in flight; `resume` plays it once
   * "seeked" came. `waiting`: the element did not know its file yet, and the
   * seek is made once it does.
   */
  private gate: { resume: boolean; targetMs: number; sinceMs: number; again: number; waiting: boolean } | null = null;
  /** The video came within END_MARGIN_MS of the last kept frame, or ran past it ahead of the clock: it waits, paused, for the clock. */
  private heldAtEnd = false;
  /**
   * The video ran into a cut ahead of the shown time: it waits there,
   * paused, while the clock runs on by itself, and is sought past the cut
   * when the clock crosses it.
   */
  private heldAtCut = false;
  /** The playing video's time and since when it has stood there (see STALL_MS). */
  private standing: { timeS: number; sinceMs: number } | null = null;
  /** Where the last standing video was sought again, and how often in a row there. */
  private soughtAgainAt: { timeS: number; times: number } | null = null;
  /**
   * The last time shown while playing since the last start or seek. Where
   * the clock stood in for frame callbacks that came late after all, it can
   * have run ahead of the frames the video presents; the hand-over waits for
   * the video to catch up rather than show an earlier time.
   */
  private shownMs: number | null = null;
  /** The element offers frame callbacks; until the first arrives, a direct project waits for it. */
  private callbacksOffered = false;
  /** It offered them, yet played FIRST_CALLBACK_WAIT_MS without calling one. */
  private callbacksMissing = false;
  /** The frame callbacks stopped during this play (see CALLBACK_LAG_MS). */
  private callbacksStopped = false;
  /** The last frame a callback reported, or the last seek's target when that came later. */
  private frameRefMs = 0;
  /** The source time the current play or seek started from. */
  private playFromMs = 0;
  private cameraPrevMs: number | null = null;
  /** The source time of the sound's last sync; null after a start or seek. */
  private soundPrevMs: number | null = null;
  /** When the sound's last seek of its own began, and how long the one before took (its aim ahead). */
  private soundSeekFrom: number | null = null;
  /** Whether a sync sought the separate sound since its time was last read. */
  private soundSought = false;
  /** The separate sound's last time read while it played, and when it last moved on by itself. */
  private soundWatch: { timeS: number; movedAtMs: number } | null = null;
  /** The separate sound was loaded afresh and does not know its file yet. */
  private soundLoading = false;
  private soundSeekMs = 0;
  private clickPrevMs: number | null = null;
  private still: StillFrame | null = null;
  private readonly film: FilmState = { gpuExpected: false, gpuFailed: false };
  private box: [number, number] | null = null;
  private direct = true;
  private cameraOn = false;

  constructor(opts: PreviewPlayerOptions) {
    this.opts = opts;
  }

  /** Takes the elements over: listeners, frame callbacks, size watching; draws the playhead's frame. */
  attach(el: PreviewElements): void {
    this.detach();
    this.el = el;
    const { video } = el;
    this.frame = { supported: false, serial: 0, mediaTimeMs: 0 };
    this.lastDrawnSerial = -1;
    this.still = null;
    this.gate = null;

    let handle: number | null = null;
    const onFrame = (_now: number, meta: VideoFrameCallbackMetadata) => {
      this.frame.supported = true;
      this.frame.serial++;
      this.frame.mediaTimeMs = meta.mediaTime * 1000;
      this.frameRefMs = this.frame.mediaTimeMs;
      this.still = null;
      handle = video.requestVideoFrameCallback(onFrame);
      this.wake();
    };
    this.callbacksOffered = typeof video.requestVideoFrameCallback === "function";
    this.callbacksMissing = false;
    if (this.callbacksOffered) handle = video.requestVideoFrameCallback(onFrame);
    this.teardown.push(() => {
      if (handle !== null) video.cancelVideoFrameCallback(handle);
    });

    const reset = () => {
      this.still = null;
      this.lastDrawnSerial = -1;
      this.wake();
    };
    const seeked = () => {
      reset();
      const gate = this.gate;
      if (gate === null || gate.waiting || video.seeking) return;
      this.gate = null;
      if (gate.resume && this.playing) playElement(video);
    };
    const failed = () => console.warn("preview: failed to load recording", video.currentSrc || video.src);
    const known = () => {
      const gate = this.gate;
      if (gate === null || !gate.waiting || this.el?.video !== video) return;
      gate.waiting = false;
      gate.sinceMs = performance.now();
      video.currentTime = gate.targetMs / 1000;
      this.wake();
    };
    this.listen(video, "loadedmetadata", known);
    this.listen(video, "seeking", reset);
    this.listen(video, "seeked", seeked);
    this.listen(video, "loadeddata", reset);
    this.listen(video, "canplay", () => this.wake());
    this.listen(video, "error", failed);
    for (const media of [el.camera, el.music, el.sound]) {
      if (!media) continue;
      this.listen(media, "seeked", () => this.wake());
      this.listen(media, "loadeddata", () => this.wake());
    }
    const sound = el.sound;
    this.soundWatch = null;
    this.soundLoading = false;
    if (sound) {
      this.listen(sound, "seeked", () => {
        if (this.soundSeekFrom !== null) this.soundSeekMs = performance.now() - this.soundSeekFrom;
        this.soundSeekFrom = null;
      });
      for (const type of ["loadedmetadata", "error"]) {
        this.listen(sound, type, () => {
          this.soundLoading = false;
          this.wake();
        });
      }
    }

    // The display box follows the container's content box.
    if (typeof ResizeObserver === "function") {
      const observer = new ResizeObserver((entries) => {
        const r = entries[entries.length - 1].contentRect;
        this.box = [r.width, r.height];
        this.still = null;
        this.wake();
      });
      observer.observe(el.container);
      this.teardown.push(() => observer.disconnect());
    }
    this.teardown.push(
      onBackgroundImageLoad(() => {
        this.still = null;
        this.wake();
      }),
    );
    this.applyAudio();
    // The elements can come after the playhead moved (the video's file is
    // known only once the backend split the recording): they start there.
    if (this.playing) this.start();
    else this.seek(this.opts.editor.getState().playheadMs);
    this.wake();
  }

  /** The project, cursor data or time map changed; a change between direct and mapped playback restarts playback. */
  update(inputs: PreviewInputs): void {
    const wasDirect = this.direct;
    const wasCamera = this.cameraOn;
    this.inputs = inputs;
    const project = inputs.project;
    this.direct = isDirect(project);
    this.cameraOn = !!project?.camera && !!project.cameraOverlay.enabled;
    this.film.gpuExpected = !!project && project.film.intensity > 0 && this.opts.gpuFilm();
    this.applyAudio();
    if (wasCamera && !this.cameraOn) {
      if (this.el?.camera) pauseElement(this.el.camera);
      this.cameraPrevMs = null;
    }
    if (this.playing && wasDirect !== this.direct) this.start();
    this.wake();
  }

  /** The editor's selection or anything else drawn on a paused frame changed. */
  invalidate(): void {
    this.still = null;
    this.wake();
  }

  /** Starts playback from the playhead (from the beginning when it stands at the end). */
  play(): void {
    this.playing = true;
    this.start();
  }

  /** Stops playback where it is. */
  pause(): void {
    this.playing = false;
    this.pendingDirect = null;
    this.pendingMapped = null;
    this.heldAtEnd = false;
    this.heldAtCut = false;
    this.shownMs = null;
    this.accMs = 0;
    if (this.gate) this.gate.resume = false;
    const el = this.el;
    if (el) pauseElement(el.video);
    if (el?.camera) pauseElement(el.camera);
    if (el?.music) pauseElement(el.music);
    this.holdSound();
    this.wake();
  }

  /** An explicit seek: the playhead already holds the target t. */
  seek(t: number): void {
    this.still = null;
    this.lastDrawnSerial = -1;
    this.heldAtEnd = false;
    this.heldAtCut = false;
    this.shownMs = null;
    this.playFromMs = t;
    const el = this.el;
    if (!el) return;
    const { project, timemap } = this.inputs;
    const frameMs = frameDurationMs(project?.recording.fps);
    const s = needsSeek(el.video.currentTime * 1000, this.frame, t, frameMs);
    if (this.playing && s) {
      if (el.camera) pauseElement(el.camera);
      if (el.music) pauseElement(el.music);
    }
    this.pendingDirect = null;
    this.pendingMapped = null;
    if (this.playing && (s || (this.frame.supported && !isFrameAt(this.frame, t, frameMs)))) this.setPending(t);
    if (s) this.seekVideo(t, this.playing);
    this.placeCamera(t);
    this.holdSound();
    this.outputMs = timemap ? sourceToOutputMs(timemap, t) : 0;
    this.lastTs = null;
    this.accMs = 0;
    this.wake();
  }

  /** Lets go of the elements: listeners, frame callbacks, the loop. */
  detach(): void {
    for (const undo of this.teardown.splice(0)) undo();
    if (this.raf !== 0) cancelAnimationFrame(this.raf);
    this.raf = 0;
    this.el = null;
  }

  dispose(): void {
    this.pause();
    this.detach();
  }

  /** Whether the loop is scheduled (it stops while paused and nothing changes). */
  get running(): boolean {
    return this.raf !== 0;
  }

  // ------------------------------------------------------------- internals

  private listen(target: EventTarget, type: string, fn: () => void): void {
    target.addEventListener(type, fn);
    this.teardown.push(() => target.removeEventListener(type, fn));
  }

  private wake(): void {
    if (this.raf === 0 && this.el) this.raf = requestAnimationFrame(this.loop);
  }

  private readonly loop = (now: number): void => {
    this.raf = 0;
    this.seekAgainIfHung();
    this.seekAgainIfStanding();
    this.tick(now);
    if (this.busy()) this.wake();
  };

  /** A seek of the paused video still running after SEEK_AGAIN_MS is made once more (see the top of the file). */
  private seekAgainIfHung(): void {
    const gate = this.gate;
    const video = this.el?.video;
    if (!gate || !video) return;
    const now = performance.now();
    if (!video.seeking) return; // "seeked" comes and lets the gate go
    if (now - gate.sinceMs <= SEEK_AGAIN_MS) return;
    gate.again++;
    gate.sinceMs = now;
    console.warn(`preview: the seek to ${Math.round(gate.targetMs)} ms did not finish in ${SEEK_AGAIN_MS} ms; seeking again (${gate.again})`);
    video.currentTime = gate.targetMs / 1000;
  }

  /** A video playing but standing still for STALL_MS is sought again where it stands, and plays on (see STALL_MS). */
  private seekAgainIfStanding(): void {
    const video = this.el?.video;
    if (!video || !this.playing || this.gate !== null || this.heldAtEnd || video.paused || video.seeking || video.ended) {
      this.standing = null;
      return;
    }
    const now = performance.now();
    const timeS = video.currentTime;
    if (this.standing === null || this.standing.timeS !== timeS) {
      this.standing = { timeS, sinceMs: now };
      return;
    }
    if (now - this.standing.sinceMs <= STALL_MS) return;
    this.standing = null;
    const at = timeS * 1000;
    const again = this.soughtAgainAt !== null && this.soughtAgainAt.timeS === timeS ? this.soughtAgainAt.times + 1 : 1;
    this.soughtAgainAt = { timeS, times: again };
    if (again <= 2) {
      console.warn(`preview: the video stood at ${Math.round(at)} ms for ${STALL_MS} ms while playing; seeking it again there`);
      this.seekVideo(at, true);
      return;
    }
    // Sought again twice to no avail (it stays without data to play): the
    // element loads the recording anew and is sought once it knows it, to
    // where the gate then stands (a pause or seek meanwhile changes it).
    console.warn(`preview: the video still stood at ${Math.round(at)} ms; loading it again`);
    this.soughtAgainAt = null;
    pauseElement(video);
    const loaded = () => {
      const gate = this.gate;
      if (this.el?.video === video && gate !== null) this.seekVideo(gate.targetMs, gate.resume);
    };
    video.addEventListener("loadedmetadata", loaded, { once: true });
    this.teardown.push(() => video.removeEventListener("loadedmetadata", loaded));
    this.gate = { resume: true, targetMs: at, sinceMs: performance.now(), again: 0, waiting: false };
    video.load();
  }

  /** Whether another animation frame is needed: playing, a seek in flight, or a paused frame not drawn yet. */
  private busy(): boolean {
    const el = this.el;
    if (!el || !this.inputs.project || !this.inputs.timemap) return false;
    // A seek waiting for the file is woken by "loadedmetadata", not polled.
    if (this.playing || (this.gate !== null && !this.gate.waiting) || el.video.seeking) return true;
    if (this.still === null) return el.video.readyState >= 2 && isFrameAt(this.frame, this.opts.editor.getState().playheadMs, frameDurationMs(this.inputs.project.recording.fps));
    return false;
  }

  private applyAudio(): void {
    const el = this.el;
    const project = this.inputs.project;
    if (!el || !project) return;
    const silent = !project.recording.hasAudio || project.audio.micMuted;
    const video = el.video;
    video.muted = el.sound !== null || silent;
    video.volume = clamp(project.audio.micVolume, 0, 1);
    video.preservesPitch = true;
    const sound = el.sound;
    if (sound) {
      sound.muted = silent;
      sound.volume = clamp(project.audio.micVolume, 0, 1);
      sound.preservesPitch = true;
    }
    const music = el.music;
    const track = project.audio.music;
    if (music && track) {
      music.volume = track.muted ? 0 : clamp(track.volume, 0, 1);
      music.muted = track.muted;
    }
  }

  private setPending(targetMs: number): void {
    const pending = { afterSerial: this.frame.serial, targetMs };
    if (this.direct) {
      this.pendingDirect = pending;
      this.pendingMapped = null;
    } else {
      this.pendingMapped = pending;
      this.pendingDirect = null;
    }
  }

  /** Seeks the screen video only while it is paused, and plays it again (when asked) once the seek is done. */
  private seekVideo(t: number, resume: boolean): void {
    const video = this.el?.video;
    if (!video) return;
    pauseElement(video);
    // See the top of the file: before the file is known, the seek waits.
    const waiting = video.readyState === HTMLMediaElement.HAVE_NOTHING;
    if (!waiting) video.currentTime = t / 1000;
    this.frameRefMs = t;
    this.gate = { resume, targetMs: t, sinceMs: performance.now(), again: 0, waiting };
    this.still = null;
  }

  private placeCamera(t: number): void {
    const camera = this.el?.camera;
    const project = this.inputs.project;
    if (camera && project?.camera && project.cameraOverlay.enabled) {
      apply(camera, cameraPlace(project.camera, t, { currentTimeS: camera.currentTime }));
      this.cameraPrevMs = t;
    } else {
      if (camera) pauseElement(camera);
      this.cameraPrevMs = null;
    }
  }

  /** Holds the separate sound for a seek or a start: paused, it is sought by its next sync (one seek, aimed ahead when playing). */
  private holdSound(): void {
    if (this.el?.sound) pauseElement(this.el.sound);
    this.soundPrevMs = null;
    this.soundWatch = null;
  }

  /**
   * Whether the playing separate sound has stood still, its seeks aside, for
   * SOUND_STALL_MS; then it is loaded afresh and its next sync, once it
   * knows its file, places it and plays it (the watch starts anew then, so
   * a second load comes SOUND_STALL_MS later at the earliest).
   */
  private reloadSoundIfStanding(sound: HTMLMediaElement, t: number): boolean {
    if (!this.playing || sound.paused) {
      this.soundWatch = null;
      return false;
    }
    if (sound.seeking) return false;
    const now = performance.now();
    const timeS = sound.currentTime;
    let w = this.soundWatch;
    if (w === null) {
      w = this.soundWatch = { timeS, movedAtMs: now };
    } else {
      if (timeS > w.timeS && !this.soundSought) w.movedAtMs = now;
      w.timeS = timeS;
    }
    this.soundSought = false;
    if (now - w.movedAtMs <= SOUND_STALL_MS) return false;
    console.warn(`preview: the sound stood at ${Math.round(timeS * 1000)} ms for ${SOUND_STALL_MS} ms while the picture played at ${Math.round(t)} ms; loading it again`);
    this.soundLoading = true;
    this.soundWatch = null;
    this.soundPrevMs = null;
    this.soundSeekFrom = null;
    sound.load();
    return true;
  }

  /** The separate sound's step for a tick that shows source time t (see `soundFrameSync`). */
  private syncSound(t: number, timemap: TimeMap, frameMs: number): void {
    const sound = this.el?.sound;
    if (!sound) return;
    if (this.soundLoading) return;
    if (this.reloadSoundIfStanding(sound, t)) return;
    const clip = { currentTimeS: sound.currentTime, paused: sound.paused, seeking: sound.seeking, playbackRate: sound.playbackRate };
    const r = soundFrameSync(timemap, t, this.playing, this.soundPrevMs, clip, frameMs, this.soundSeekMs);
    this.soundPrevMs = r.prevMs;
    if (r.action.seekToS !== undefined) {
      this.soundSeekFrom = performance.now();
      this.soundSought = true;
    }
    apply(sound, r.action);
  }

  private start(): void {
    const el = this.el;
    const { project, timemap } = this.inputs;
    if (!el || !project || !timemap || timemap.spans.length === 0) return;
    const video = el.video;
    const frameMs = frameDurationMs(project.recording.fps);
    let out = sourceToOutputMs(timemap, this.opts.editor.getState().playheadMs);
    if (out >= timemap.outputDurationMs - 10) out = 0;
    const src = outputToSourceMs(timemap, out);
    this.playFromMs = src;
    this.outputMs = out;
    this.lastTs = null;
    this.accMs = 0;
    this.still = null;
    this.lastDrawnSerial = -1;
    this.heldAtEnd = false;
    this.heldAtCut = false;
    this.shownMs = null;
    this.pendingDirect = null;
    this.pendingMapped = null;
    this.callbacksStopped = false;
    this.frameRefMs = src;
    const seeked = needsSeek(video.currentTime * 1000, this.frame, src, frameMs);
    if (seeked || (this.frame.supported && !isFrameAt(this.frame, src, frameMs))) this.setPending(src);
    setRate(video, speedAt(timemap, src));
    if (seeked) this.seekVideo(src, true);
    else if (this.gate) this.gate.resume = true;
    else playElement(video);
    this.placeCamera(src);
    this.holdSound();
    if (el.camera && this.cameraPrevMs !== null && cameraPlaceInRange(project, src)) {
      setRate(el.camera, video.playbackRate);
      playElement(el.camera);
    }
    this.wake();
  }

  private reachEnd(timemap: TimeMap): number {
    const end = timemap.spans[timemap.spans.length - 1].srcEndMs;
    this.outputMs = timemap.outputDurationMs;
    this.playing = false;
    this.heldAtEnd = false;
    this.heldAtCut = false;
    this.pendingDirect = null;
    this.pendingMapped = null;
    this.accMs = 0;
    const el = this.el;
    if (el?.music) pauseElement(el.music);
    if (el?.camera) pauseElement(el.camera);
    this.holdSound();
    const frameMs = frameDurationMs(this.inputs.project?.recording.fps);
    if (el && needsEndSeek(el.video.currentTime * 1000, end, frameMs) && !atFileEnd(el.video, end)) {
      this.seekVideo(end, false);
    } else if (el) {
      pauseElement(el.video);
      // A video that stands at the end of its file shows the file's last
      // frame, but the frame callback may never have reported that frame
      // (it is not called for a frame presented as the stream ends): the
      // paused end would then wait for ever for a frame at the end time.
      if ((el.video.ended || atFileEnd(el.video, end)) && this.frame.supported && !isFrameAt(this.frame, end, frameMs)) {
        this.frame.mediaTimeMs = Math.max(this.frame.mediaTimeMs, end - frameMs);
        this.still = null;
      }
    }
    const ed = this.opts.editor.getState();
    ed.setPlaying(false);
    ed.setPlayhead(end);
    return end;
  }

  /** The video is the clock: the playhead is each presented frame's time. */
  private directStep(video: HTMLVideoElement, timemap: TimeMap, frameMs: number): number | null {
    if (video.ended) return this.reachEnd(timemap);
    if (this.gate !== null || video.seeking || this.frame.serial === this.lastDrawnSerial) return null;
    if (!this.frame.supported) {
      // No frame presented yet: the first one starts the shown time. (The
      // clock standing in would run ahead of frames that come late.)
      if (video.currentTime * 1000 > this.playFromMs + FIRST_CALLBACK_WAIT_MS) this.callbacksMissing = true;
      playElement(video);
      return null;
    }
    if (this.pendingDirect) {
      if (!hasSeekLanded(this.frame, this.pendingDirect.afterSerial, this.pendingDirect.targetMs, frameMs)) return null;
      this.pendingDirect = null;
    }
    const first = timemap.spans[0].srcStartMs;
    const end = timemap.spans[timemap.spans.length - 1].srcEndMs;
    if (this.frame.mediaTimeMs < first - frameMs) return null;
    const x = clamp(this.frame.mediaTimeMs, first, end);
    if (x >= end) return this.reachEnd(timemap);
    if (this.shownMs !== null && x < this.shownMs - 1) {
      playElement(video);
      return null;
    }
    if (shortOfEnd(video, x, end)) {
      this.heldAtEnd = true;
      this.lastTs = null;
      this.accMs = 0;
      pauseElement(video);
    } else {
      playElement(video);
    }
    this.outputMs = sourceToOutputMs(timemap, x);
    this.opts.editor.getState().setPlayhead(x);
    return x;
  }

  /** The output clock in fixed ticks; the video is steered after it. */
  private mappedStep(now: number, video: HTMLVideoElement, project: Project, timemap: TimeMap, frameMs: number): number | null {
    const firstFrame = this.lastTs === null;
    this.accMs = accumulateFrame(this.accMs, this.lastTs, now);
    this.lastTs = now;
    let forced = false;
    if (this.gate !== null || video.seeking) {
      this.accMs = 0;
      return null;
    }
    if (this.pendingMapped) {
      if (!this.callbacksStopped && !hasSeekLanded(this.frame, this.pendingMapped.afterSerial, this.pendingMapped.targetMs, frameMs)) {
        this.accMs = 0;
        return null;
      }
      this.pendingMapped = null;
      forced = true;
    }
    const end = timemap.spans[timemap.spans.length - 1].srcEndMs;
    const v = this.frame.supported && !this.callbacksStopped ? this.frame.mediaTimeMs : video.currentTime * 1000;
    // A video that came within END_MARGIN_MS of the last kept frame, or ran
    // ahead of the clock past it, waits there, paused, until the clock
    // reaches the end: playing on would show frames past the end, and ending
    // at once would cut the output short by the video's lead.
    if (!this.heldAtEnd && (video.ended || v >= end || shortOfEnd(video, v, end))) {
      this.heldAtEnd = true;
      if (v >= end && needsEndSeek(v, end, frameMs) && !atFileEnd(video, end)) {
        this.seekVideo(end, false);
        return null;
      }
      pauseElement(video);
    }
    if (!this.heldAtEnd && spanAtSource(timemap, v)) setRate(video, speedAt(timemap, v));
    let advance = 0;
    if (!firstFrame) {
      const step = stepClock(this.accMs, clockRate(project.export.fps, project.recording.fps), forced);
      if (!step.process) return null;
      advance = step.advanceMs;
      this.accMs = step.remainingMs;
    }
    const prev = outputToSourceMs(timemap, this.outputMs);
    const next = this.outputMs + advance;
    if (next >= timemap.outputDurationMs) return this.reachEnd(timemap);
    this.outputMs = next;
    const target = outputToSourceMs(timemap, next);
    if (this.heldAtEnd) {
      const shown = Math.max(prev, target);
      this.opts.editor.getState().setPlayhead(shown);
      return shown;
    }
    // Held in a cut: the clock runs on by itself (the held video reports
    // nothing to steer it by) and nothing is drawn until it crosses the cut.
    if (this.heldAtCut && isSourceRangeKept(timemap, prev, target)) return null;
    const crossing = this.heldAtCut;
    this.heldAtCut = false;
    const d = crossing
      ? { seek: true, sourceMs: target, outputMs: next, playbackRate: speedAt(timemap, target) }
      : decideSync(timemap, target, v, prev, frameMs);
    setRate(video, d.playbackRate);
    if (d.seek) {
      this.pendingMapped = { afterSerial: this.frame.serial, targetMs: d.sourceMs };
      this.outputMs = d.outputMs;
      this.seekVideo(d.sourceMs, true);
      const el = this.el;
      if (el?.camera && project.camera && project.cameraOverlay.enabled) {
        pauseElement(el.camera);
        const place = cameraPlace(project.camera, d.sourceMs, { currentTimeS: el.camera.currentTime });
        if (place.seekToS !== undefined) el.camera.currentTime = place.seekToS;
        this.cameraPrevMs = d.sourceMs;
      }
      if (el?.music) pauseElement(el.music);
      this.holdSound();
      return null;
    }
    this.outputMs = d.outputMs;
    // The picture a loaded page draws can be a few frames newer than the
    // frame last reported (see END_MARGIN_MS). A video whose own time ran
    // into a cut the shown time has not reached would show frames the cut
    // removes: it waits there, paused and not drawn (see `heldAtCut`). Not
    // when the last reported frame lies further behind than a loaded page's
    // picture can: the callbacks may have stopped, and the video playing on
    // is what shows that (see CALLBACK_LAG_MS).
    const own = video.currentTime * 1000;
    if (own > d.sourceMs && own - v <= END_MARGIN_MS && !isSourceKept(timemap, own)) {
      this.heldAtCut = true;
      pauseElement(video);
      return null;
    }
    playElement(video);
    this.opts.editor.getState().setPlayhead(d.sourceMs);
    return d.sourceMs;
  }

  /** Takes the frame callbacks for stopped once the playing video ran CALLBACK_LAG_MS past the last one. */
  private noticeStoppedCallbacks(video: HTMLVideoElement): void {
    if (this.callbacksStopped || !this.frame.supported || this.gate !== null || video.paused || video.seeking) return;
    const at = video.currentTime * 1000;
    if (at - this.frameRefMs <= CALLBACK_LAG_MS * Math.max(1, video.playbackRate)) return;
    this.callbacksStopped = true;
    console.warn(`preview: the video played to ${Math.round(at)} ms with no frame callback since ${Math.round(this.frameRefMs)} ms; following its own time`);
  }

  private tick(now: number): void {
    const el = this.el;
    const { project, cursorData, timemap } = this.inputs;
    if (!el || !project || !timemap) return;
    const { video, canvas, container } = el;
    const frameMs = frameDurationMs(project.recording.fps);
    const editor = this.opts.editor;
    let z = editor.getState().playheadMs;
    if (this.playing && timemap.spans.length > 0) {
      this.noticeStoppedCallbacks(video);
      const callbacks = !this.callbacksStopped && (this.frame.supported || (this.callbacksOffered && !this.callbacksMissing));
      // Held short of the end, the video presents no more frames: the clock takes over.
      const direct = this.direct && callbacks && !this.heldAtEnd;
      const shown = direct ? this.directStep(video, timemap, frameMs) : this.mappedStep(now, video, project, timemap, frameMs);
      if (shown === null) return;
      z = shown;
      if (this.playing) this.shownMs = shown;
    }
    // The separate sound follows the shown time whether or not a picture is drawn.
    this.syncSound(z, timemap, frameMs);
    const ed = editor.getState();
    const playing = this.playing;

    // The canvas: the output's aspect inside the container, within the pixel budget.
    const [innerW, innerH] = this.box ?? contentSize(container);
    const box = displayBox(innerW, innerH, outputAspect(project));
    if (!box) return;
    const [W, H] = box;
    const cssW = `${W}px`;
    const cssH = `${H}px`;
    if (canvas.style.width !== cssW) canvas.style.width = cssW;
    if (canvas.style.height !== cssH) canvas.style.height = cssH;
    const film: FilmPath = project.film.intensity > 0 ? (this.film.gpuExpected && !this.film.gpuFailed ? "gpu" : "cpu") : "none";
    const [bw, bh] = backingSize(W, H, window.devicePixelRatio || 1, pixelBudget(film, playing));
    if (canvas.width !== bw || canvas.height !== bh) {
      canvas.width = bw;
      canvas.height = bh;
      this.still = null;
    }

    // Whether a new picture is needed.
    if (video.readyState < 2) return;
    if (video.seeking || this.gate?.waiting) {
      this.still = null;
      return;
    }
    if (!playing && !this.callbacksStopped && !isFrameAt(this.frame, z, frameMs)) {
      this.still = null;
      return;
    }
    const camera = el.camera;
    const camPart = camera ? `${camera.readyState}:${Math.round(camera.currentTime * 1000)}` : "";
    const sig = [z, bw, bh, ed.selectedKind, ed.selectedId, this.frame.serial, camPart, backgroundImageLoads()].join("|");
    const still = this.still;
    if (!playing && still && still.sig === sig && still.project === project && still.cursor === cursorData) return;

    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    const result = drawFrame(
      ctx,
      bw,
      bh,
      project,
      cursorData,
      timemap,
      z,
      { kind: ed.selectedKind, id: ed.selectedId },
      { video, camera, mediaUrl: this.opts.mediaUrl },
      this.film,
      {
        clickSounds: (t) => {
          if (!cursorData || !project.cursor.clickSound || !this.playing) {
            this.clickPrevMs = null;
            return;
          }
          const n = clicksBetween(timemap, cursorData.clicks, this.clickPrevMs, t);
          for (let i = 0; i < n; i++) playClickSound();
          this.clickPrevMs = t;
        },
        cameraSync: (t) => {
          if (!camera) return;
          if (!project.camera || !project.cameraOverlay.enabled) {
            pauseElement(camera);
            this.cameraPrevMs = null;
            return;
          }
          const clip = { currentTimeS: camera.currentTime, paused: camera.paused, seeking: camera.seeking, playbackRate: camera.playbackRate };
          const r = cameraFrameSync(timemap, project.camera, t, this.playing, this.cameraPrevMs, clip, frameMs);
          this.cameraPrevMs = r.prevMs;
          apply(camera, r.action);
        },
        musicSync: (t) => {
          const music = el.music;
          const track = project.audio.music;
          if (!music || !track) return;
          const action = musicFrameSync(sourceToOutputMs(timemap, t), track.offsetMs, music.duration, this.playing, {
            currentTimeS: music.currentTime,
            paused: music.paused,
          });
          apply(music, action);
        },
      },
    );
    if (result === "film-fallback") {
      this.still = null;
      return;
    }
    this.lastDrawnSerial = this.frame.serial;
    this.still = playing ? null : { sig, project, cursor: cursorData };
    this.opts.onDrawn?.(canvas, z);
  }
}

/**
 * Whether a video at ms must be sought back to the end: not when it stands
 * on the end or at most one frame past it, which shows as the end's frame
 * (seeking back from there would draw an earlier frame after a later one).
 */
function needsEndSeek(ms: number, end: number, frameMs: number): boolean {
  return ms < end - 0.5 || ms > end + frameMs + 0.5;
}

/** Whether a playing video at ms has come within END_MARGIN_MS of an end that lies before the file's own. */
function shortOfEnd(video: HTMLVideoElement, ms: number, end: number): boolean {
  return ms >= end - END_MARGIN_MS && !atFileEnd(video, end);
}

/**
 * Whether source time ms lies at the very end of the file (within half a
 * frame at 30 fps): a seek there is not made, since WebKit may answer a seek
 * to the end of the stream with no "seeked" at all, and the video shows its
 * last frame already.
 */
function atFileEnd(video: HTMLVideoElement, ms: number): boolean {
  const d = video.duration;
  return Number.isFinite(d) && d > 0 && ms >= d * 1000 - 17;
}

function cameraPlaceInRange(project: Project, sourceMs: number): boolean {
  if (!project.camera) return false;
  const c = (sourceMs - project.camera.offsetMs) / 1000;
  return c >= 0 && c <= project.camera.durationMs / 1000 + 1;
}

/** The container's content box (client size less padding), for browsers without ResizeObserver. */
function contentSize(container: HTMLElement): [number, number] {
  const cs = getComputedStyle(container);
  return [
    container.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight),
    container.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom),
  ];
}
