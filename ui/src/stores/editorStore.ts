// The editor's own state: playhead, playback, selection, drawing tool and the
// waveform peaks. Imported only by the editor, so it loads with the editor.
import { createStore, useStore, type Store } from "./store";

export type SelectedKind = "zoom" | "speed" | "cut" | "annotation" | "caption" | "blur";
export type Tool = "aim" | "text" | "rect" | "ellipse" | "arrow" | "line";

export interface EditorState {
  playheadMs: number;
  playing: boolean;
  seekVersion: number;
  selectedId: string | null;
  selectedKind: SelectedKind | null;
  tool: Tool;
  peaks: number[] | null;

  setPlayhead(ms: number): void;
  seekTo(ms: number): void;
  setPlaying(playing: boolean): void;
  select(kind: SelectedKind | null, id: string | null): void;
  setTool(tool: Tool): void;
  setPeaks(peaks: number[] | null): void;
  reset(): void;
}

export function createEditorStore(): Store<EditorState> {
  return createStore<EditorState>((set) => ({
    playheadMs: 0,
    playing: false,
    seekVersion: 0,
    selectedId: null,
    selectedKind: null,
    tool: "aim",
    peaks: null,

    setPlayhead: (ms) => set({ playheadMs: ms }),
    seekTo: (ms) => set((s) => ({ playheadMs: ms, seekVersion: s.seekVersion + 1 })),
    setPlaying: (playing) => set({ playing }),
    select: (kind, id) => set({ selectedId: id, selectedKind: id !== null ? kind : null }),
    setTool: (tool) => set({ tool }),
    setPeaks: (peaks) => set({ peaks }),
    reset: () => set({ playheadMs: 0, playing: false, selectedId: null, selectedKind: null, tool: "aim", peaks: null }),
  }));
}

export const editorStore = createEditorStore();

export function useEditorStore<U>(selector: (state: EditorState) => U): U {
  return useStore(editorStore, selector);
}
