import { beforeEach, describe, expect, it } from "vitest";
import type { AppSettings, Project } from "../api/records";
import { createAppStore, type AppState } from "./appStore";
import type { Store } from "./store";
import { testProject } from "../testing/fixtures";

// The undo rules only look at object identity, so a project here carries a
// counter in its name.
const project = (n: number): Project => testProject({ name: `p${n}` });
const counter = (p: Project | null) => (p ? Number(p.name.slice(1)) : undefined);
const bump = (p: Project) => project(counter(p)! + 1);

let clock = 0;
let store: Store<AppState>;
const s = () => store.getState();

/** Runs an edit at the given wall-clock time. */
function editAt(ms: number, key?: string | null, change: (p: Project) => Project = bump) {
  clock = ms;
  s().updateProject(change, key);
}

beforeEach(() => {
  clock = 1_000_000;
  store = createAppStore(() => clock);
  s().openEditor(project(0), { path: "/tmp/a.screenproj" });
});

describe("undo steps of updateProject", () => {
  const cases: { name: string; edits: [number, string | null][]; steps: number }[] = [
    { name: "same key 500 ms apart merges", edits: [[0, "zoom-level"], [500, "zoom-level"]], steps: 1 },
    {
      name: "same key every 700 ms for 10 s is one step",
      edits: Array.from({ length: 15 }, (_, i) => [i * 700, "zoom-level"] as [number, string]),
      steps: 1,
    },
    { name: "same key after a 900 ms pause is two steps", edits: [[0, "k"], [900, "k"]], steps: 2 },
    { name: "exactly 800 ms apart is two steps", edits: [[0, "k"], [800, "k"]], steps: 2 },
    { name: "799 ms apart merges", edits: [[0, "k"], [799, "k"]], steps: 1 },
    { name: "different keys 100 ms apart are two steps", edits: [[0, "a"], [100, "b"]], steps: 2 },
    { name: "edits without a key 10 ms apart are two steps", edits: [[0, null], [10, null]], steps: 2 },
    {
      name: "the window runs from the previous edit, not the first",
      edits: [[0, "k"], [700, "k"], [1400, "k"], [2100, "k"]],
      steps: 1,
    },
  ];
  it.each(cases)("$name", ({ edits, steps }) => {
    for (const [at, key] of edits) editAt(1_000_000 + at, key);
    expect(s().past).toHaveLength(steps);
    expect(counter(s().project)).toBe(edits.length);
    // Undoing every step returns to the project before the first edit.
    for (let i = 0; i < steps; i++) s().undo();
    expect(counter(s().project)).toBe(0);
  });

  it("two slider changes 500 ms apart then undo return to the state before the first", () => {
    const before = s().project;
    editAt(1_000_000, "zoom-level");
    editAt(1_000_500, "zoom-level");
    s().undo();
    expect(s().project).toBe(before);
  });

  it("an edit that changes nothing is still a step and marks the project dirty", () => {
    const before = s().project;
    expect(s().dirty).toBe(false);
    editAt(1_000_000, null, (p) => p);
    expect(s().project).toBe(before);
    expect(s().past).toEqual([before]);
    expect(s().dirty).toBe(true);
  });

  it("does nothing and notifies nobody without an open project", () => {
    s().closeEditor();
    const state = s();
    let notified = 0;
    store.subscribe(() => notified++);
    editAt(1_000_000, "k");
    expect(s()).toBe(state);
    expect(notified).toBe(0);
  });
});

describe("history caps", () => {
  it("150 edits without keys keep the last 100; the first 50 states are gone", () => {
    for (let i = 0; i < 150; i++) editAt(1_000_000 + i, null);
    expect(s().past).toHaveLength(100);
    expect(counter(s().past[0])).toBe(50);
    while (s().canUndo()) s().undo();
    expect(counter(s().project)).toBe(50);
    expect(s().future).toHaveLength(100);
    expect(counter(s().future[0])).toBe(51);
    expect(counter(s().future[99])).toBe(150);
  });

  it("redo keeps the undo stack at 100", () => {
    for (let i = 0; i < 100; i++) editAt(1_000_000 + i, null);
    s().undo();
    s().redo();
    expect(s().past).toHaveLength(100);
    expect(counter(s().project)).toBe(100);
  });
});

describe("undo and redo", () => {
  it("undo then any edit clears redo", () => {
    editAt(1_000_000, "a");
    editAt(1_002_000, "b");
    s().undo();
    expect(s().canRedo()).toBe(true);
    editAt(1_003_000, "c");
    expect(s().future).toEqual([]);
    const state = s();
    s().redo();
    expect(s()).toBe(state);
  });

  it("the same key 100 ms after an undo starts a new step", () => {
    editAt(1_000_000, "k");
    editAt(1_000_100, "k");
    expect(s().past).toHaveLength(1);
    s().undo();
    expect(s().lastEditKey).toBeNull();
    editAt(1_000_200, "k");
    expect(s().past).toHaveLength(1);
    s().undo();
    expect(counter(s().project)).toBe(0);
  });

  it("undo and redo walk the history and mark dirty", () => {
    editAt(1_000_000, null);
    editAt(1_000_010, null);
    s().markSaved("/tmp/b.screenproj");
    s().undo();
    expect(counter(s().project)).toBe(1);
    expect(s().dirty).toBe(true);
    s().markSaved("/tmp/b.screenproj");
    s().redo();
    expect(counter(s().project)).toBe(2);
    expect(s().dirty).toBe(true);
    expect(s().lastEditKey).toBeNull();
  });

  it("undo leaves lastEditAt alone", () => {
    editAt(1_000_000, "k");
    clock = 1_005_000;
    s().undo();
    expect(s().lastEditAt).toBe(1_000_000);
  });

  it("undo and redo with nothing to do leave the state object unchanged", () => {
    const state = s();
    s().undo();
    s().redo();
    expect(s()).toBe(state);
    expect(s().canUndo()).toBe(false);
    expect(s().canRedo()).toBe(false);
  });
});

describe("screens and flags", () => {
  const settings = { defaultFps: 30 } as AppSettings;

  it("openEditor without a path is dirty at once; with a path it is clean", () => {
    s().openEditor(project(5));
    expect(s().dirty).toBe(true);
    expect(s().projectPath).toBeNull();
    s().openEditor(project(6), { path: "/x.screenproj" });
    expect(s().dirty).toBe(false);
  });

  it.each([
    ["kept for later", { holdRecovery: true }, true],
    ["nothing pending", {}, false],
  ])("openEditor with a recovered session %s, then closeEditor", (_what, options, held) => {
    s().openEditor(project(7), { path: "/x.screenproj", ...options });
    expect(s().recoveryHeld).toBe(held);
    s().closeEditor();
    expect(s().recoveryHeld).toBe(false);
    s().openEditor(project(8));
    expect(s().recoveryHeld).toBe(false);
  });

  it("openEditor replaces the history", () => {
    editAt(1_000_000, "k");
    s().undo();
    editAt(1_001_000, null);
    s().openEditor(project(9), { path: "/y" });
    expect(s().past).toEqual([]);
    expect(s().future).toEqual([]);
    expect(s().lastEditKey).toBeNull();
    expect(s().screen).toBe("editor");
  });

  it("closeSettings returns to the editor with a project open, else to the recorder", () => {
    s().openSettings();
    s().closeSettings();
    expect(s().screen).toBe("editor");
    s().closeEditor();
    s().openSettings();
    s().closeSettings();
    expect(s().screen).toBe("recorder");
  });

  it("closeEditor clears the project and history but keeps the settings", () => {
    s().setSettings(settings);
    editAt(1_000_000, "k");
    s().closeEditor();
    expect(s()).toMatchObject({
      screen: "recorder",
      project: null,
      projectPath: null,
      cursorData: null,
      dirty: false,
      past: [],
      future: [],
      lastEditKey: null,
      settings,
    });
  });

  it("markSaved keeps the history", () => {
    editAt(1_000_000, null);
    s().markSaved("/z");
    expect(s().past).toHaveLength(1);
    expect(s()).toMatchObject({ projectPath: "/z", dirty: false });
  });

  it.each([
    ["the saved project is still the open one", false, false],
    ["an edit came after the saved project", true, true],
  ])("markSaved with the saved project: %s", (_what, editDuringSave, dirtyAfter) => {
    editAt(1_000_000, null);
    const saved = s().project!;
    if (editDuringSave) editAt(1_000_100, null);
    s().markSaved("/z", saved);
    expect(s()).toMatchObject({ projectPath: "/z", dirty: dirtyAfter });
  });
});
