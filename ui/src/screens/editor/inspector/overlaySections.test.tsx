import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Caption, Project } from "../../../api/records";
import { newProject } from "../../../motion/project";
import { setShell } from "../../../shell";
import { StubShell } from "../../../shell/stub";
import { appStore } from "../../../stores/appStore";
import { editorStore } from "../../../stores/editorStore";
import { analysisStore, attachSection, startScan, startTranscription } from "./analyses";
import { AnnotationsSection } from "./AnnotationsSection";
import { CaptionsSection } from "./CaptionsSection";
import { PrivacyBlurSection } from "./PrivacyBlurSection";
import { testRootPerCase } from "../../../testing/reactRoot";

const recording = {
  videoPath: "/r/recording.mp4",
  cursorDataPath: "/r/cursor.json",
  width: 1920,
  height: 1080,
  fps: 30,
  durationMs: 6000,
  hasAudio: true,
  cursorReliable: true,
  cursorCaptured: true,
};

let stub: StubShell;

async function open(ui: React.ReactNode, change: Partial<Project> = {}) {
  act(() => {
    appStore.getState().openEditor({ ...newProject(recording), ...change }, { cursorData: null });
    editorStore.getState().reset();
  });
  await act(async () => dom.root.render(ui));
}
const buttons = (text: string) => [...dom.host.querySelectorAll("button")].filter((b) => b.textContent === text);
const hints = () => [...dom.host.querySelectorAll(".hint")].map((h) => h.textContent);
const project = () => appStore.getState().project!;
const key = (el: Element, k: string) => {
  const e = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true });
  act(() => void el.dispatchEvent(e));
  return e.defaultPrevented;
};
function type(input: HTMLInputElement, value: string) {
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

beforeEach(() => {
  stub = new StubShell("main");
  setShell(stub);
});
afterEach(() => {
  act(() => appStore.getState().closeEditor());
  stub.dispose();
  setShell(null);
});

// After the file's own hooks, so that its root is unmounted before they clean up.
const dom = testRootPerCase();

describe("AnnotationsSection", () => {
  it("a tool button picks its tool and a second click returns to aim", async () => {
    await open(<AnnotationsSection />);
    const box = buttons("Box")[0];
    act(() => box.click());
    expect(editorStore.getState().tool).toBe("rect");
    expect(box.className).toBe("tool-btn primary");
    act(() => box.click());
    expect(editorStore.getState().tool).toBe("aim");
  });
});

describe("CaptionsSection", () => {
  const plain: Caption = { id: "p", startMs: 1300, endMs: 2000, text: "No timing", words: [] };

  it("without word timing keeps karaoke stored, shows its hint and disables what needs words", async () => {
    await open(<CaptionsSection />, { captions: [plain], captionMode: "karaoke" });
    const karaoke = buttons("Karaoke")[0];
    expect(karaoke.disabled).toBe(true);
    expect(karaoke.title).toBe("Needs word-level timing — regenerate captions with Whisper");
    expect(buttons(" Remove filler words")[0].disabled).toBe(true);
    expect(hints()).toContain("Karaoke highlighting needs word-level timing. Re-run Auto-generate to get per-word timestamps.");
    expect(project().captionMode).toBe("karaoke");
  });

  it("a caption row selects and seeks on click, Enter and Space, and Space does not scroll", async () => {
    await open(<CaptionsSection />, { captions: [plain] });
    const row = dom.host.querySelector("[data-testid=caption-list] [role=button]")!;
    expect(row.getAttribute("tabindex")).toBe("0");
    expect(row.querySelector(".lcd")!.textContent).toBe("0:01");
    for (const choose of [() => act(() => (row as HTMLElement).click()), () => key(row, "Enter"), () => expect(key(row, " ")).toBe(true)]) {
      act(() => editorStore.getState().select(null, null));
      act(() => editorStore.getState().seekTo(0));
      choose();
      expect([editorStore.getState().selectedKind, editorStore.getState().selectedId, editorStore.getState().playheadMs]).toEqual(["caption", "p", 1300]);
    }
    expect(dom.host.querySelector("[data-testid=caption-list] [role=button]")!.getAttribute("aria-pressed")).toBe("true");
  });

  it("without audio the transcription cannot start", async () => {
    await open(<CaptionsSection />, { recording: { ...recording, hasAudio: false } });
    const generate = buttons(" Auto-generate")[0];
    expect(generate.disabled).toBe(true);
    expect(generate.title).toBe("This recording has no audio");
  });
});

describe("PrivacyBlurSection", () => {
  it("edits the selected region: typed times in whole ms within their limits, sliders, delete", async () => {
    await open(<PrivacyBlurSection />, { blurRegions: [{ id: "b", startMs: 1000, endMs: 4000, x: 0.35, y: 0.4, w: 0.3, h: 0.2 }] });
    act(() => (dom.host.querySelector("[data-testid=blur-list] [role=button]") as HTMLElement).click());
    expect(editorStore.getState().playheadMs).toBe(1000);
    const start = dom.host.querySelector<HTMLInputElement>("[data-testid=blur-start]")!;
    type(start, "1500.7");
    expect(project().blurRegions[0].startMs).toBe(1501);
    type(start, "5000");
    expect(project().blurRegions[0].startMs).toBe(4000);
    type(dom.host.querySelector<HTMLInputElement>("[data-testid=blur-end]")!, "7000.2");
    expect(project().blurRegions[0].endMs).toBe(6000);
    const width = [...dom.host.querySelectorAll("label.field")].find((l) => l.textContent!.startsWith("Width"))!;
    expect(width.textContent).toBe("Width — 30%");
    type(width.querySelector("input")!, "42.5");
    expect(project().blurRegions[0].w).toBeCloseTo(0.425, 10);
    act(() => buttons("Delete region")[0].click());
    expect(project().blurRegions).toEqual([]);
    expect(dom.host.querySelector("[data-testid=blur-selected]")).toBeNull();
  });

  it("says OCR is unavailable when the backend says so and disables the scan", async () => {
    stub.setAnswer("ocr_available", false);
    await open(<PrivacyBlurSection />);
    expect(buttons(" Detect sensitive info")[0].disabled).toBe(true);
    expect(hints()).toEqual(["On-device OCR is unavailable on this system — add regions manually."]);
  });
});

describe("a scan's outcome and the sections that show it", () => {
  // [what, a section shown when the answer arrives, outcome shown by the next section]
  it.each([
    ["arrives while the tab is shown: it goes with that section", true, ""],
    ["arrives while another tab is shown: the next section shows it", false, "No sensitive text found."],
  ])("%s", async (_what, shownAtAnswer, nextNote) => {
    await open(<></>);
    let answer: (v: unknown) => void = () => {};
    stub.setAnswer("detect_sensitive_regions", () => new Promise((r) => (answer = r)));
    const first = {};
    const detach = attachSection("scan", first);
    const running = startScan(recording.videoPath, recording.durationMs, []);
    expect(analysisStore.getState().scan.busy).toBe(true);
    if (!shownAtAnswer) detach();
    await act(async () => {
      answer([]);
      await running;
    });
    expect(analysisStore.getState().scan).toMatchObject({ busy: false, note: "No sensitive text found." });
    if (shownAtAnswer) detach();
    const second = {};
    const detachSecond = attachSection("scan", second);
    expect(analysisStore.getState().scan.note).toBe(nextNote);
    // The same section attaching again (a development remount) keeps what it shows.
    detachSecond();
    attachSection("scan", second)();
    expect(analysisStore.getState().scan.note).toBe(nextNote);
  });
});

describe("an analysis whose project was left while it ran", () => {
  const caption: Caption = { id: "c", startMs: 0, endMs: 900, text: "hello", words: [] };
  const region = { id: "r", startMs: 0, endMs: 3000, x: 0.1, y: 0.1, w: 0.3, h: 0.05 };
  // [analysis, command, the answer (a value, or a rejection text), how the project was left]
  it.each([
    ["scan", "detect_sensitive_regions", [region], "another project of another recording"],
    ["scan", "detect_sensitive_regions", [region], "another project of the same recording"],
    ["scan", "detect_sensitive_regions", { reject: "ffmpeg not found" }, "another project of the same recording"],
    ["scan", "detect_sensitive_regions", [region], "the recorder"],
    ["transcription", "generate_captions", [caption], "another project of the same recording"],
    ["transcription", "generate_captions", { reject: "whisper-cli failed" }, "another project of another recording"],
  ] as const)("%s answered by %s with %j after leaving for %s: dropped without a word", async (kind, command, reply, left) => {
    await open(<></>);
    let answer: () => void = () => {};
    stub.setAnswer(
      command,
      () =>
        new Promise((ok, fail) => {
          answer = () => ("reject" in reply ? fail(new Error(reply.reject)) : ok(reply));
        }),
    );
    const running =
      kind === "scan" ? startScan(recording.videoPath, recording.durationMs, []) : startTranscription(recording.videoPath);
    expect(analysisStore.getState()[kind].busy).toBe(true);
    act(() => {
      if (left === "the recorder") appStore.getState().closeEditor();
      else {
        const other = left === "another project of the same recording" ? recording : { ...recording, videoPath: "/r2/recording.mp4" };
        appStore.getState().openEditor({ ...newProject(other), name: "Other" }, { path: "/p/other.screenproj", cursorData: null });
      }
    });
    const before = appStore.getState().project;
    await act(async () => {
      answer();
      await running;
    });
    expect(appStore.getState().project).toBe(before);
    expect(appStore.getState().dirty).toBe(false);
    expect(analysisStore.getState()[kind]).toMatchObject({ busy: false, note: "", error: "" });
  });
});
