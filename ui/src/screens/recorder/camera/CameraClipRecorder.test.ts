import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setShell } from "../../../shell";
import { StubShell } from "../../../shell/stub";
import { CameraClipRecorder, NO_RECORDER_SUPPORT } from "./CameraClipRecorder";

// A media recorder that hands over one piece per requestData/stop, driven by the test.
/** A recorded piece of `bytes` bytes (the test environment's Blob cannot read itself back). */
class PieceBlob extends Blob {
  constructor(private readonly pieceBytes: number) {
    super();
  }
  override get size(): number {
    return this.pieceBytes;
  }
  override async arrayBuffer(): Promise<ArrayBuffer> {
    return new ArrayBuffer(this.pieceBytes);
  }
}

class FakeMediaRecorder {
  static supported = new Set<string>();
  static isTypeSupported = (t: string) => FakeMediaRecorder.supported.has(t);
  static last: FakeMediaRecorder | null = null;
  state: "inactive" | "recording" | "paused" = "inactive";
  ondataavailable: ((e: { data: Blob }) => void) | null = null;
  private stopListeners: (() => void)[] = [];
  constructor(
    readonly stream: unknown,
    readonly options: { mimeType: string; videoBitsPerSecond: number },
  ) {
    FakeMediaRecorder.last = this;
  }
  start() {
    this.state = "recording";
  }
  pause() {
    this.state = "paused";
  }
  resume() {
    this.state = "recording";
  }
  piece(bytes: number) {
    this.ondataavailable?.({ data: new PieceBlob(bytes) });
  }
  addEventListener(_: "stop", fn: () => void) {
    this.stopListeners.push(fn);
  }
  stop() {
    this.piece(3);
    this.state = "inactive";
    for (const fn of this.stopListeners) fn();
  }
}

const fakeStream = () => ({ getTracks: () => [{ stop: vi.fn() }] });

let stub: StubShell;
let now = 0;
beforeEach(() => {
  stub = new StubShell("main", {
    answers: { append_camera_file: (a: { headers: Record<string, string> }) => `/rec/rec-1/camera.${a.headers["x-camera-ext"]}` },
  });
  setShell(stub);
  FakeMediaRecorder.supported = new Set(["video/mp4", "video/webm"]);
  vi.stubGlobal("MediaRecorder", FakeMediaRecorder);
  vi.stubGlobal("navigator", { mediaDevices: { getUserMedia: vi.fn(async () => fakeStream()) } });
  now = 1000;
});
afterEach(() => {
  vi.unstubAllGlobals();
  setShell(null);
});

async function openRecorder() {
  const r = new CameraClipRecorder({ mode: "recorder", now: () => now });
  await r.enable();
  return r;
}

describe("CameraClipRecorder with the media recorder", () => {
  it("records mp4 when supported and uploads its pieces in order, first with x-first 1", async () => {
    const r = await openRecorder();
    r.begin();
    expect(FakeMediaRecorder.last!.options).toEqual({ mimeType: "video/mp4", videoBitsPerSecond: 2_500_000 });
    FakeMediaRecorder.last!.piece(5);
    FakeMediaRecorder.last!.piece(0); // empty pieces are left out
    FakeMediaRecorder.last!.piece(4);
    now = 4000;
    const clip = await r.finish("/rec/rec-1");
    const uploads = stub.calls.filter((c) => c.kind === "invokeRaw");
    expect(uploads.map((c) => (c.kind === "invokeRaw" ? [c.bodyLength, c.headers["x-first"], c.headers["x-camera-ext"]] : null))).toEqual([
      [5, "1", "mp4"],
      [4, "0", "mp4"],
      [3, "0", "mp4"],
    ]);
    expect(clip).toEqual({ path: "/rec/rec-1/camera.mp4", offsetMs: 0, durationMs: 3000 });
  });

  const offsets: [string, number | null, number][] = [
    ["start_recording answered 1.25 s after the clip began", 2250, -1250],
    ["no answer marked", null, 0],
  ];
  it.each(offsets)("offset: %s", async (_name, answeredAt, offsetMs) => {
    const r = await openRecorder();
    r.begin();
    if (answeredAt !== null) r.markScreenStarted(answeredAt);
    now = 11_000;
    expect((await r.finish("/rec/rec-1"))?.offsetMs).toBe(offsetMs);
  });

  it("a 10 s clip with a 3 s pause lasts 7 s, also when the stop comes while paused", async () => {
    const r = await openRecorder();
    r.begin();
    now = 3000;
    r.pause();
    now = 6000;
    r.resume();
    now = 10_000;
    r.pause();
    now = 11_000; // the open 1 s pause is left out too
    expect((await r.finish("/rec/rec-1"))?.durationMs).toBe(6000);

    r.begin();
    now = 13_000;
    r.pause();
    now = 16_000;
    r.resume();
    now = 21_000;
    expect((await r.finish("/rec/rec-1"))?.durationMs).toBe(7000);
  });

  it("without a camera nothing records and finish gives none", async () => {
    const r = new CameraClipRecorder({ mode: "recorder", now: () => now });
    r.begin();
    expect(await r.finish("/rec/rec-1")).toBeNull();
    expect(stub.calls).toEqual([]);
  });

  it("without a supported format the banner says so and no clip records", async () => {
    FakeMediaRecorder.supported = new Set();
    const r = await openRecorder();
    r.begin();
    expect(r.error).toBe(NO_RECORDER_SUPPORT);
    expect(await r.finish("/rec/rec-1")).toBeNull();
  });

  it("a failed upload gives none and says so on the console", async () => {
    stub.setAnswer("append_camera_file", { reject: "disk full" });
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const r = await openRecorder();
    r.begin();
    expect(await r.finish("/rec/rec-1")).toBeNull();
    expect(log).toHaveBeenCalledWith("saving camera clip failed", "disk full");
    log.mockRestore();
  });

  it("discard stops the recorder and uploads nothing", async () => {
    const r = await openRecorder();
    r.begin();
    FakeMediaRecorder.last!.piece(5);
    r.discard();
    expect(FakeMediaRecorder.last!.state).toBe("inactive");
    expect(await r.finish("/rec/rec-1")).toBeNull();
    expect(stub.calls).toEqual([]);
  });
});
