import { describe, expect, it } from "vitest";
import { createEditorStore } from "./editorStore";

describe("EditorStore", () => {
  it("select with a null id clears both kind and id", () => {
    const store = createEditorStore();
    store.getState().select("zoom", "z1");
    expect(store.getState()).toMatchObject({ selectedKind: "zoom", selectedId: "z1" });
    store.getState().select("zoom", null);
    expect(store.getState()).toMatchObject({ selectedKind: null, selectedId: null });
  });

  it("reset after three seeks leaves seekVersion at 3 and the rest at its start", () => {
    const store = createEditorStore();
    const st = store.getState;
    st().seekTo(100);
    st().seekTo(100);
    st().seekTo(200);
    st().setPlaying(true);
    st().setTool("rect");
    st().setPeaks([0.5]);
    st().select("cut", "c1");
    st().reset();
    expect(st()).toMatchObject({
      playheadMs: 0,
      playing: false,
      seekVersion: 3,
      selectedId: null,
      selectedKind: null,
      tool: "aim",
      peaks: null,
    });
  });

  it("setPlayhead moves the playhead without counting a seek", () => {
    const store = createEditorStore();
    store.getState().setPlayhead(42);
    expect(store.getState()).toMatchObject({ playheadMs: 42, seekVersion: 0 });
  });
});
