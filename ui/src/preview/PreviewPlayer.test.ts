// The player's clock against media elements whose time the test drives:
// animation frames and media time advance only when the test says so.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Project } from "../api/records";
import { projectTimeMap } from "../motion/timeMap";
import { newProject } from "../motion/project";
import { CALLBACK_LAG_MS, END_MARGIN_MS, PreviewPlayer, STALL_MS, type PlayerEditorState } from "./PreviewPlayer";

/**
 * A video element whose media time the test drives: it plays `speed` ms of
 * its own time per ms of the test's time, and a seek ends on the next step.
 */
class FakeMedia {
  readonly el = document.createElement("video");
  t = 0;
  paused = true;
  seeking = false;
  ended = false;
  private seekDue = false;
  /** Seeks that hang (stay "seeking" until the next seek), as WebKit's do when pausing takes too long. */
  hangSeeks = 0;
  /** The next play stands still, playing, until the next seek (WebKit's pipeline waiting on a clock that jumped). */
  standNextPlay = false;
  /** Every play stands still until the element loads the file anew. */
  standUntilLoaded = false;
  /** Plays without moving on, its seeks landing all the same, until the element loads the file anew. */
  stuckUntilLoaded = false;
  loads = 0;
  /** Pauses asked of the element while it was paused already. */
  pausesWhilePaused = 0;
  /** How long (test time) a seek takes; 0: it ends on the next step. */
  seekLatencyMs = 0;
  /** A play asked for during a seek takes effect (as a real element's does); else it is refused. */
  playWhileSeeking = false;
  private seekLeftMs = 0;
  private standing = false;
  private metadataDue = false;
  /** 0 until the element knows its file (see `unknownFile`). */
  readyState = 4;
  /** Times set while the element did not know its file: WebKit takes them for where the file starts, not for seeks. */
  startPositions: number[] = [];
  seeks: number[] = [];
  constructor(
    readonly duration: number,
    private readonly speed = 1,
  ) {
    const m = this;
    Object.defineProperties(this.el, {
      currentTime: {
        get: () => m.t / 1000,
        set: (s: number) => {
          if (m.readyState === 0) {
            m.startPositions.push(s * 1000);
            return;
          }
          m.t = Math.min(s * 1000, m.duration * 1000);
          m.ended = false;
          m.seeking = true;
          m.standing = false;
          m.seeks.push(m.t);
          m.seekDue = m.hangSeeks === 0;
          m.seekLeftMs = m.seekLatencyMs;
          if (m.hangSeeks > 0) m.hangSeeks--;
          m.el.dispatchEvent(new Event("seeking"));
        },
      },
      paused: { get: () => m.paused },
      seeking: { get: () => m.seeking },
      ended: { get: () => m.ended },
      duration: { get: () => m.duration },
      readyState: { get: () => m.readyState },
      play: {
        value: () => {
          if (!m.seeking && m.paused && (m.standNextPlay || m.standUntilLoaded)) {
            m.standNextPlay = false;
            m.standing = true;
          }
          if (!m.seeking || m.playWhileSeeking) m.paused = false;
          m.ended = false;
          return Promise.resolve();
        },
      },
      pause: {
        value: () => {
          if (m.paused) m.pausesWhilePaused++;
          m.paused = true;
        },
      },
      load: {
        value: () => {
          m.loads++;
          m.standUntilLoaded = false;
          m.stuckUntilLoaded = false;
          m.standing = false;
          m.paused = true;
          m.seeking = false;
          m.seekDue = false;
          m.metadataDue = true;
        },
      },
    });
  }
  /**
   * Gives the element per-frame callbacks: the first comes once it has played
   * `startAfterMs`, and each presented frame trails its media time by `lagMs`
   * (as a loaded browser's do).
   */
  frameCallbacks(startAfterMs: number, lagMs: number, frameMs = 1000 / 30, stopAfterMs = Infinity): void {
    let cbs: VideoFrameRequestCallback[] = [];
    let playedMs = 0;
    let presented = -1;
    Object.defineProperties(this.el, {
      requestVideoFrameCallback: { value: (cb: VideoFrameRequestCallback) => cbs.push(cb) },
      cancelVideoFrameCallback: { value: () => undefined },
    });
    this.present = (dt) => {
      if (this.paused) return;
      playedMs += dt;
      if (playedMs < startAfterMs || playedMs > stopAfterMs) return;
      const frame = Math.max(0, Math.floor((this.t - lagMs) / frameMs + 1e-6)) * frameMs;
      if (frame === presented) return;
      presented = frame;
      const due = cbs;
      cbs = [];
      for (const cb of due) cb(0, { mediaTime: frame / 1000 } as VideoFrameCallbackMetadata);
    };
  }
  /** The element learns its file after `steps` more steps, as one just given a file does. */
  unknownFile(steps: number): void {
    this.readyState = 0;
    this.unknownSteps = steps;
  }
  private unknownSteps = 0;
  private present: (dt: number) => void = () => undefined;
  advance(dt: number): void {
    if (this.unknownSteps > 0 && --this.unknownSteps === 0) this.metadataDue = true;
    if (this.readyState === 0 && !this.metadataDue) return;
    if (this.metadataDue) {
      this.metadataDue = false;
      this.readyState = 4;
      this.el.dispatchEvent(new Event("loadedmetadata"));
      return;
    }
    if (this.standing) return;
    this.present(dt);
    if (this.seekDue && this.seekLeftMs > 0) {
      this.seekLeftMs -= dt;
      return;
    }
    if (this.seekDue) {
      this.seekDue = false;
      this.seeking = false;
      this.el.dispatchEvent(new Event("seeked"));
      return;
    }
    if (this.paused || this.stuckUntilLoaded) return;
    this.t += dt * this.el.playbackRate * this.speed;
    if (this.t >= this.duration * 1000) {
      this.t = this.duration * 1000;
      this.ended = true;
      this.paused = true;
    }
  }
}

const recording = {
  videoPath: "/r/recording.mp4",
  cursorDataPath: "/r/cursor.json",
  width: 640,
  height: 360,
  fps: 30,
  durationMs: 3000,
  hasAudio: false,
  cursorReliable: true,
  cursorCaptured: true,
};

function editorState(): PlayerEditorState & { heads: number[]; stops: number } {
  const s = {
    playheadMs: 0,
    playing: false,
    selectedKind: null,
    selectedId: null,
    heads: [] as number[],
    stops: 0,
    setPlayhead(ms: number) {
      s.playheadMs = ms;
      s.heads.push(ms);
    },
    setPlaying(p: boolean) {
      s.playing = p;
      if (!p) s.stops++;
    },
  };
  return s;
}

let frames: Map<number, FrameRequestCallback>;
let nextId = 1;
let now = 0;

beforeEach(() => {
  frames = new Map();
  now = 0;
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => {
    frames.set(nextId, cb);
    return nextId++;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => frames.delete(id));
  vi.spyOn(performance, "now").mockImplementation(() => now);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** One animation frame `dt` ms after the last: media time moves first, then the frame callbacks run. */
function step(media: FakeMedia[], dt: number): void {
  now += dt;
  for (const m of media) m.advance(dt);
  const due = [...frames.values()];
  frames.clear();
  for (const cb of due) cb(now);
}

function setUp(project: Project, video: FakeMedia, camera: FakeMedia | null = null, sound: FakeMedia | null = null) {
  const ed = editorState();
  const player = new PreviewPlayer({ editor: { getState: () => ed }, mediaUrl: (p) => p, gpuFilm: () => false });
  const el = {
    container: document.createElement("div"),
    canvas: document.createElement("canvas"),
    video: video.el,
    camera: camera?.el ?? null,
    music: null,
    sound: (sound?.el ?? null) as HTMLAudioElement | null,
  };
  player.attach(el);
  player.update({ project, cursorData: null, timemap: projectTimeMap(project) });
  return { ed, player };
}

/** Plays the project from its start until playback stops by itself (or 400 frames passed). */
function playToEnd(project: Project, video: FakeMedia, onFrame: () => void = () => undefined) {
  const { ed, player } = setUp(project, video);
  ed.playing = true;
  player.play();
  for (let i = 0; i < 400 && ed.stops === 0; i++) {
    step([video], 1000 / 30);
    onFrame();
  }
  return { ed, player };
}

/**
 * Plays the project from its start with a separate sound until playback
 * stops by itself (or `limit` frames passed): how many frames were played,
 * and for each frame in which the sound played, its number, the shown time
 * and the sound's time.
 */
function playWithSound(ed: PlayerEditorState & { stops: number }, player: PreviewPlayer, video: FakeMedia, sound: FakeMedia, limit: number) {
  ed.playing = true;
  player.play();
  let frames = 0;
  const heard: { i: number; shownMs: number; soundMs: number }[] = [];
  for (let i = 0; i < limit && ed.stops === 0; i++) {
    step([video, sound], 1000 / 30);
    frames++;
    if (!sound.paused && !sound.seeking) heard.push({ i, shownMs: ed.playheadMs, soundMs: sound.t });
  }
  return { frames, heard };
}

/** The steps a case drives the player through. */
interface Go {
  seek(ms: number): void;
  play(frames: number): void;
  pause(): void;
  playToEnd(): void;
}

describe("PreviewPlayer", () => {
  it("mapped playback ends when the output clock reaches the end, not when a video running ahead passes the last kept frame", () => {
    const project: Project = { ...newProject(recording), cuts: [{ id: "c", startMs: 1000, endMs: 2000 }] };
    // A page that gets an animation frame only every 150 ms: the clock may
    // take at most 100 ms a frame, so the video plays ahead of it and reaches
    // the end of the file while the clock is still short of it.
    const video = new FakeMedia(3);
    const { ed, player } = setUp(project, video);
    ed.playing = true;
    player.play();
    let clockAtVideoEnd: number | null = null;
    let playingAtVideoEnd = false;
    for (let i = 0; i < 400 && ed.stops === 0; i++) {
      step([video], 150);
      if (clockAtVideoEnd === null && video.t >= 3000) {
        clockAtVideoEnd = ed.playheadMs;
        playingAtVideoEnd = ed.stops === 0;
      }
    }
    expect(ed.stops).toBe(1);
    expect(ed.playheadMs).toBe(3000);
    expect(clockAtVideoEnd).not.toBeNull();
    // The video got there first; playback went on, short of the end, and
    // ended on a later frame once the clock itself reached the end.
    expect(playingAtVideoEnd).toBe(true);
    expect(clockAtVideoEnd!).toBeLessThan(2990);
    expect(ed.heads.every((ms, i) => i === 0 || ms >= ed.heads[i - 1] - 1)).toBe(true);
    expect(ed.heads.filter((ms) => ms > 1000 && ms < 2000)).toEqual([]);
  });

  it("a video whose first frame callback comes late, its frames behind its own time: every shown time is a presented frame's, never going back", () => {
    // Its time runs a little ahead of the page's clock, as a loaded page's does.
    const video = new FakeMedia(3, 1.1);
    video.frameCallbacks(200, 80);
    const { ed } = playToEnd(newProject(recording), video);
    expect(ed.stops).toBe(1);
    expect(ed.playheadMs).toBe(3000);
    expect(ed.heads.length).toBeGreaterThan(20);
    expect(ed.heads.filter((ms, i) => i > 0 && ms < ed.heads[i - 1] - 1)).toEqual([]);
    const frame = 1000 / 30;
    expect(ed.heads.filter((ms) => Math.abs(ms / frame - Math.round(ms / frame)) > 1e-6)).toEqual([]);
  });

  it("a video that offers frame callbacks but never calls one still plays, on the clock, to the end", () => {
    const video = new FakeMedia(3);
    video.frameCallbacks(Infinity, 0);
    const { ed } = playToEnd(newProject(recording), video);
    expect(ed.stops).toBe(1);
    expect(ed.playheadMs).toBe(3000);
    // Nothing is shown while it waits for the first callback; then the clock runs.
    expect(ed.heads.filter((ms) => ms > 0 && ms < 3000).length).toBeGreaterThan(40);
    expect(ed.heads.filter((ms, i) => i > 0 && ms < ed.heads[i - 1] - 1)).toEqual([]);
  });

  it.each([
    ["the clock alone", false],
    ["frame callbacks", true],
  ])("with %s, the video stops short of a trim end and reaches the end's frame by a seek, never playing past it", (_how, callbacks) => {
    const end = 2000;
    const video = new FakeMedia(3);
    if (callbacks) video.frameCallbacks(0, 0);
    let furthestPlayed = 0;
    const { ed, player } = playToEnd({ ...newProject(recording), trimEndMs: end }, video, () => {
      if (!video.paused) furthestPlayed = Math.max(furthestPlayed, video.t);
    });
    for (let i = 0; i < 3; i++) step([video], 1000 / 30);
    expect(ed.stops).toBe(1);
    expect(ed.playheadMs).toBe(end);
    // Stopped within a frame after coming within the margin, and the clock ran on to the end.
    expect(furthestPlayed).toBeLessThan(end - END_MARGIN_MS + 2 * (1000 / 30));
    expect(ed.heads.filter((ms) => ms > end - END_MARGIN_MS + 40).length).toBeGreaterThan(3);
    expect(ed.heads.filter((ms, i) => i > 0 && ms < ed.heads[i - 1] - 1)).toEqual([]);
    expect(video.seeks.at(-1)).toBe(end);
    expect([video.paused, video.seeking, video.ended]).toEqual([true, false, false]);

    // The next play starts again from the first kept moment.
    player.play();
    for (let i = 0; i < 5; i++) step([video], 1000 / 30);
    expect(video.seeks.at(-1)).toBe(0);
    expect(video.paused).toBe(false);
    player.dispose();
  });

  it("the camera clip stops playing when it is hidden during playback", () => {
    const camera = { path: "/r/camera.webm", offsetMs: 0, durationMs: 3000 };
    const shown: Project = { ...newProject(recording), camera, cameraOverlay: { ...newProject(recording).cameraOverlay, enabled: true } };
    const video = new FakeMedia(3);
    const clip = new FakeMedia(3);
    const { ed, player } = setUp(shown, video, clip);
    ed.playing = true;
    player.play();
    for (let i = 0; i < 5; i++) step([video, clip], 1000 / 30);
    expect(clip.paused).toBe(false);

    const hidden: Project = { ...shown, cameraOverlay: { ...shown.cameraOverlay, enabled: false } };
    player.update({ project: hidden, cursorData: null, timemap: projectTimeMap(hidden) });
    for (let i = 0; i < 5; i++) step([video, clip], 1000 / 30);
    expect(clip.paused).toBe(true);
    expect(video.paused).toBe(false);
    player.dispose();
  });

  // WebKit's media player, paused again while its pipeline was still
  // changing state, recursed until the web process's stack ran out; an
  // element that is paused is never paused again.
  it.each([
    { how: "seeks of the paused preview", cuts: [] as Project["cuts"], run: (go: Go) => [400, 1500, 2600, 1100].forEach((ms) => go.seek(ms)) },
    { how: "a play to the end and a replay", cuts: [], run: (go: Go) => (go.playToEnd(), go.playToEnd()) },
    { how: "a play across a cut, paused and sought", cuts: [{ id: "c", startMs: 1000, endMs: 1500 }], run: (go: Go) => (go.play(40), go.pause(), go.seek(500), go.play(20), go.pause()) },
  ])("no element already paused is paused again: $how", ({ cuts, run }) => {
    const project: Project = { ...newProject({ ...recording, hasAudio: true }), cuts };
    const video = new FakeMedia(3);
    video.frameCallbacks(0, 0);
    const sound = new FakeMedia(3);
    const { ed, player } = setUp(project, video, null, sound);
    const frames = (n: number) => {
      for (let i = 0; i < n; i++) step([video, sound], 1000 / 30);
    };
    frames(3);
    run({
      seek: (ms) => {
        ed.playheadMs = ms;
        player.seek(ms);
        frames(5);
      },
      play: (n) => {
        ed.playing = true;
        player.play();
        frames(n);
      },
      pause: () => {
        ed.playing = false;
        player.pause();
        frames(3);
      },
      playToEnd: () => {
        const stops = ed.stops;
        ed.playing = true;
        player.play();
        for (let i = 0; i < 400 && ed.stops === stops; i++) frames(1);
        frames(3);
      },
    });
    expect({ video: video.pausesWhilePaused, sound: sound.pausesWhilePaused }).toEqual({ video: 0, sound: 0 });
    player.dispose();
  });

  it("a seek that hangs is made once more after a while, and playback crosses the cut and ends", () => {
    const project: Project = { ...newProject(recording), cuts: [{ id: "c", startMs: 1000, endMs: 2000 }] };
    const video = new FakeMedia(3);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { ed, player } = setUp(project, video);
    ed.playing = true;
    player.play();
    // The crossing's seek hangs.
    for (let i = 0; i < 20; i++) step([video], 1000 / 30);
    video.hangSeeks = 1;
    for (let i = 0; i < 600 && ed.stops === 0; i++) step([video], 1000 / 30);
    expect(ed.stops).toBe(1);
    expect(ed.playheadMs).toBe(3000);
    const toCutEnd = video.seeks.filter((ms) => Math.abs(ms - 2000) < 40);
    expect(toCutEnd.length).toBe(2);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(ed.heads.filter((ms) => ms > 1000 && ms < 2000)).toEqual([]);
  });

  it.each([
    { how: "with frame callbacks that trail the picture", callbacks: true },
    { how: "on the clock", callbacks: false },
  ])("a video that runs into a cut ahead of the clock is held there, not drawn, and sought past it once ($how)", ({ callbacks }) => {
    const cut = { id: "c", startMs: 1000, endMs: 2000 };
    const project: Project = { ...newProject(recording), cuts: [cut] };
    // A loaded page: animation frames 50 ms apart, the video's own time a
    // little ahead of the page's clock and, with callbacks, the picture it
    // would draw 80 ms newer than the last frame they reported.
    const video = new FakeMedia(3, 1.05);
    if (callbacks) video.frameCallbacks(0, 80);
    const { ed, player } = setUp(project, video);
    ed.playing = true;
    player.play();
    const frame = 1000 / 30;
    const drawnInside: number[] = [];
    let heads = ed.heads.length;
    for (let i = 0; i < 400 && ed.stops === 0; i++) {
      step([video], 50);
      // A new shown time while playing is a drawn frame: the picture is the video's own.
      if (ed.heads.length !== heads && ed.stops === 0 && video.t > cut.startMs + frame && video.t < cut.endMs - frame) drawnInside.push(Math.round(video.t));
      heads = ed.heads.length;
    }
    expect(ed.stops).toBe(1);
    expect(ed.playheadMs).toBe(3000);
    expect(drawnInside).toEqual([]);
    expect(ed.heads.filter((ms) => ms > cut.startMs && ms < cut.endMs)).toEqual([]);
    // One seek, to where the clock crossed the cut (one animation frame at most past its end).
    const seeks = video.seeks.filter((ms) => ms > 0 && ms < 2900);
    expect(seeks.length).toBe(1);
    expect(seeks[0]).toBeGreaterThanOrEqual(cut.endMs);
    expect(seeks[0]).toBeLessThan(cut.endMs + 60);
    player.dispose();
  });

  it.each([
    { how: "on the clock, after a cut's seek", cuts: [{ id: "c", startMs: 1000, endMs: 2000 }], callbacks: false, standAfterFrames: 20, standsAt: 2000 },
    { how: "as the clock, from the start", cuts: [], callbacks: true, standAfterFrames: 0, standsAt: 0 },
  ])("a video that stands still while playing ($how) is sought again where it stands, and playback ends", ({ cuts, callbacks, standAfterFrames, standsAt }) => {
    const project: Project = { ...newProject(recording), cuts };
    const video = new FakeMedia(3);
    if (callbacks) video.frameCallbacks(0, 0);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { ed, player } = setUp(project, video);
    ed.playing = true;
    // The play that stands: the first, or the one after the cut's seek.
    video.standNextPlay = standAfterFrames === 0;
    player.play();
    for (let i = 0; i < standAfterFrames; i++) step([video], 1000 / 30);
    if (standAfterFrames > 0) video.standNextPlay = true;
    let stoodFor = 0;
    let last = -1;
    for (let i = 0; i < 600 && ed.stops === 0; i++) {
      step([video], 1000 / 30);
      if (!video.paused && video.t === last) stoodFor += 1000 / 30;
      last = video.t;
    }
    expect(ed.stops).toBe(1);
    expect(ed.playheadMs).toBe(3000);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(stoodFor).toBeGreaterThan(STALL_MS - 100);
    expect(stoodFor).toBeLessThan(STALL_MS + 200);
    expect(video.seeks.filter((ms) => Math.abs(ms - standsAt) < 40).length).toBe(standsAt === 0 ? 1 : 2);
    if (cuts.length > 0) expect(ed.heads.filter((ms) => ms > 1000 && ms < 2000)).toEqual([]);
    player.dispose();
  });

  it.each([
    { how: "without cuts", cuts: [] },
    { how: "across a cut", cuts: [{ id: "c", startMs: 1000, endMs: 2000 }] },
  ])("frame callbacks that stop while the video plays on ($how): the shown time follows the video, and playback ends", ({ cuts }) => {
    const project: Project = { ...newProject(recording), cuts };
    const video = new FakeMedia(3);
    video.frameCallbacks(0, 0, 1000 / 30, 600);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { ed, player } = setUp(project, video);
    ed.playing = true;
    player.play();
    let lastHeadAt = 0;
    let longestStand = 0;
    let head = ed.playheadMs;
    for (let i = 0; i < 600 && ed.stops === 0; i++) {
      step([video], 1000 / 30);
      if (ed.playheadMs !== head) {
        head = ed.playheadMs;
        lastHeadAt = now;
      }
      longestStand = Math.max(longestStand, now - lastHeadAt);
    }
    expect(ed.stops).toBe(1);
    expect(ed.playheadMs).toBe(3000);
    expect(longestStand).toBeLessThan(CALLBACK_LAG_MS + 200);
    expect(warn).toHaveBeenCalledTimes(1);
    if (cuts.length > 0) expect(ed.heads.filter((ms) => ms > 1000 && ms < 2000)).toEqual([]);
    player.dispose();
  });

  it("a video that stands still after every seek too is loaded anew and sought where it stood, and playback ends", () => {
    const project: Project = { ...newProject(recording), cuts: [{ id: "c", startMs: 1000, endMs: 2000 }] };
    const video = new FakeMedia(3);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { ed, player } = setUp(project, video);
    ed.playing = true;
    player.play();
    for (let i = 0; i < 20; i++) step([video], 1000 / 30);
    video.standUntilLoaded = true;
    for (let i = 0; i < 1200 && ed.stops === 0; i++) step([video], 1000 / 30);
    expect(ed.stops).toBe(1);
    expect(ed.playheadMs).toBe(3000);
    expect(video.loads).toBe(1);
    // The cut's seek, two seeks again where it stood, and one after the load.
    expect(video.seeks.filter((ms) => Math.abs(ms - 2000) < 40).length).toBe(4);
    expect(warn.mock.calls.map((c) => String(c[0]).replace(/ at \d+ ms.*/, ""))).toEqual([
      "preview: the video stood",
      "preview: the video stood",
      "preview: the video still stood",
    ]);
    player.dispose();
  });

  it.each([
    { how: "without cuts", cuts: [], speedSegments: [] },
    { how: "across a cut", cuts: [{ id: "c", startMs: 1000, endMs: 2000 }], speedSegments: [] },
    { how: "through a speed-up", cuts: [], speedSegments: [{ id: "s", startMs: 1000, endMs: 2000, factor: 2, rampInMs: 0, rampOutMs: 0 }] },
  ])("the recording's sound on its own element follows the shown time ($how), and the video stays muted", ({ cuts, speedSegments }) => {
    const project: Project = { ...newProject({ ...recording, hasAudio: true }), cuts, speedSegments };
    const video = new FakeMedia(3);
    video.frameCallbacks(0, 0);
    const sound = new FakeMedia(3);
    const { ed, player } = setUp(project, video, null, sound);
    expect([video.el.muted, sound.el.muted]).toEqual([true, false]);
    const heard = playWithSound(ed, player, video, sound, 600).heard.filter((h) => h.i >= 3);
    expect(ed.stops).toBe(1);
    expect(ed.playheadMs).toBe(3000);
    // It plays for most of the output (2 s or more of it, at 30 frames a second).
    expect(heard.length).toBeGreaterThan(45);
    expect(Math.max(...heard.map((h) => Math.abs(h.soundMs - h.shownMs)))).toBeLessThan(200);
    expect(heard.filter((h) => cuts.some((c) => h.soundMs > c.startMs + 40 && h.soundMs < c.endMs - 40))).toEqual([]);
    // Placed where the paused preview stood, it starts by playing, with no seek (a seek would silence it a while).
    expect(sound.seeks.filter((ms) => ms < 900)).toEqual([]);
    expect(sound.loads).toBe(0);
    expect(sound.paused).toBe(true);
    // Paused and sought, it waits at the new time; the mute of the microphone reaches it.
    ed.playheadMs = 500;
    player.seek(500);
    for (let i = 0; i < 3; i++) step([video, sound], 1000 / 30);
    expect(sound.paused).toBe(true);
    expect(Math.abs(sound.t - 500)).toBeLessThan(40);
    const muted = { ...project, audio: { ...project.audio, micMuted: true } };
    player.update({ project: muted, cursorData: null, timemap: projectTimeMap(muted) });
    expect([video.el.muted, sound.el.muted]).toEqual([true, true]);
    player.dispose();
  });

  it("elements that come after the playhead moved (the split recording answered late) are sought to it", () => {
    const video = new FakeMedia(3);
    const ed = editorState();
    ed.playheadMs = 1500;
    const player = new PreviewPlayer({ editor: { getState: () => ed }, mediaUrl: (p) => p, gpuFilm: () => false });
    const project = newProject(recording);
    player.update({ project, cursorData: null, timemap: projectTimeMap(project) });
    const sound = new FakeMedia(3);
    const container = document.createElement("div");
    player.attach({ container, canvas: document.createElement("canvas"), video: video.el, camera: null, music: null, sound: sound.el as HTMLMediaElement as HTMLAudioElement });
    step([video, sound], 1000 / 30);
    expect(video.seeks).toEqual([1500]);
    expect(sound.seeks).toEqual([1500]);
    expect([video.paused, sound.paused]).toEqual([true, true]);
    player.dispose();
  });

  it.each([
    { how: "paused", play: false },
    { how: "playing", play: true },
  ])("a video given its file just now is sought once it knows the file, not before ($how)", ({ play }) => {
    const video = new FakeMedia(3);
    video.unknownFile(3);
    const ed = editorState();
    ed.playheadMs = 1500;
    ed.playing = play;
    const player = new PreviewPlayer({ editor: { getState: () => ed }, mediaUrl: (p) => p, gpuFilm: () => false });
    const project = newProject(recording);
    player.update({ project, cursorData: null, timemap: projectTimeMap(project) });
    if (play) player.play();
    player.attach({ container: document.createElement("div"), canvas: document.createElement("canvas"), video: video.el, camera: null, music: null, sound: null });
    step([video], 1000 / 30);
    step([video], 1000 / 30);
    // Paused, nothing polls while it waits: "loadedmetadata" wakes the player.
    expect(player.running).toBe(play);
    expect(video.seeks).toEqual([]);
    step([video], 1000 / 30);
    expect(video.startPositions).toEqual([]);
    expect(video.seeks).toEqual([1500]);
    step([video], 1000 / 30);
    expect(video.seeking).toBe(false);
    for (let i = 0; i < 6; i++) step([video], 1000 / 30);
    expect(video.paused).toBe(!play);
    if (play) expect(ed.playheadMs).toBeGreaterThan(1500);
    player.dispose();
  });

  it.each([
    { how: "without cuts", cuts: [] },
    { how: "across a cut", cuts: [{ id: "c", startMs: 2000, endMs: 3000 }] },
  ])("a sound whose seeks take 600 ms still plays, in step, once it has caught up ($how)", ({ cuts }) => {
    const long = { ...recording, durationMs: 6000, hasAudio: true };
    const project: Project = { ...newProject(long), cuts };
    const video = new FakeMedia(6);
    video.frameCallbacks(0, 0);
    const sound = new FakeMedia(6);
    sound.seekLatencyMs = 600;
    sound.playWhileSeeking = true;
    const { ed, player } = setUp(project, video, null, sound);
    const { frames, heard } = playWithSound(ed, player, video, sound, 900);
    const lateDrift = heard.filter((h) => h.shownMs > 4000).map((h) => Math.abs(h.soundMs - h.shownMs));
    expect(ed.stops).toBe(1);
    expect(heard.length).toBeGreaterThan(frames / 2);
    expect(lateDrift.length).toBeGreaterThan(10);
    expect(Math.max(...lateDrift)).toBeLessThan(200);
    expect(sound.loads).toBe(0);
    player.dispose();
  });

  it("a sound that stops moving on while it plays (its seeks land, and it stands again) is loaded anew once, then follows the shown time", () => {
    const long = { ...recording, durationMs: 6000, hasAudio: true };
    const project: Project = { ...newProject(long), cuts: [{ id: "c", startMs: 4000, endMs: 4500 }] };
    const video = new FakeMedia(6);
    video.frameCallbacks(0, 0);
    const sound = new FakeMedia(6);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { ed, player } = setUp(project, video, null, sound);
    ed.playing = true;
    player.play();
    for (let i = 0; i < 30; i++) step([video, sound], 1000 / 30);
    sound.stuckUntilLoaded = true;
    const heard: { shownMs: number; soundMs: number }[] = [];
    for (let i = 0; i < 900 && ed.stops === 0; i++) {
      step([video, sound], 1000 / 30);
      if (!sound.paused && !sound.seeking) heard.push({ shownMs: ed.playheadMs, soundMs: sound.t });
    }
    expect(ed.stops).toBe(1);
    expect(ed.playheadMs).toBe(6000);
    expect(sound.loads).toBe(1);
    expect(warn.mock.calls.map((c) => String(c[0]).replace(/ at \d+ ms.*/, ""))).toEqual(["preview: the sound stood"]);
    // From the load on it plays in step again, across the cut too.
    const late = heard.filter((h) => h.shownMs > 3500).map((h) => Math.abs(h.soundMs - h.shownMs));
    expect(late.length).toBeGreaterThan(30);
    expect(Math.max(...late)).toBeLessThan(200);
    player.dispose();
  });
});
