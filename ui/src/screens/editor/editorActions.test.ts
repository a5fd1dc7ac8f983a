import { beforeEach, describe, expect, it } from "vitest";
import { newProject } from "../../motion/project";
import { appStore } from "../../stores/appStore";
import { editorStore, type SelectedKind } from "../../stores/editorStore";
import { removeBlock, removeSelected } from "./editorActions";

const recording = {
  videoPath: "/r/recording.mp4",
  cursorDataPath: "/r/cursor.json",
  width: 1920,
  height: 1080,
  fps: 30,
  durationMs: 20_000,
  hasAudio: false,
  cursorReliable: true,
  cursorCaptured: true,
};
const cuts = [
  { id: "c1", startMs: 1000, endMs: 2000 },
  { id: "c2", startMs: 5000, endMs: 6000 },
];

beforeEach(() => {
  appStore.getState().openEditor({ ...newProject(recording), cuts }, { path: "/p/a.screenproj", cursorData: null });
  editorStore.getState().reset();
});

const state = () => {
  const { project, past } = appStore.getState();
  const { selectedKind, selectedId } = editorStore.getState();
  return { cuts: project!.cuts.map((c) => c.id), steps: past.length, selected: [selectedKind, selectedId] };
};

describe("removing a block", () => {
  // [selection before, what removes, cuts left, undo steps, selection after]
  it.each<[string, SelectedKind | null, string | null, () => void, string[], number, (string | null)[]]>([
    ["Delete with nothing selected", null, null, removeSelected, ["c1", "c2"], 0, [null, null]],
    ["Delete with a privacy-blur region selected", "blur", "b1", removeSelected, ["c1", "c2"], 0, ["blur", "b1"]],
    ["Delete with a cut selected", "cut", "c2", removeSelected, ["c1"], 1, [null, null]],
    ["a menu on the selected cut", "cut", "c1", () => removeBlock("cut", "c1"), ["c2"], 1, [null, null]],
    ["a menu on another cut keeps the selection", "cut", "c1", () => removeBlock("cut", "c2"), ["c1"], 1, ["cut", "c1"]],
  ])("%s", (_what, kind, id, remove, left, steps, selected) => {
    editorStore.getState().select(kind, id);
    remove();
    expect(state()).toEqual({ cuts: left, steps, selected });
  });

  it("is one undo step of its own, also right after a keyed edit", () => {
    appStore.getState().updateProject((p) => ({ ...p, name: "x" }), "name");
    removeBlock("cut", "c1");
    appStore.getState().undo();
    expect([appStore.getState().project!.cuts.length, appStore.getState().project!.name]).toEqual([2, "x"]);
  });
});
