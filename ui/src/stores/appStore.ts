// The application store: which screen shows, the open project with its undo
// history, its file and unsaved state, the cursor data and the settings.
import type { AppSettings, CursorRecording, Project } from "../api/records";
import { createStore, useStore, type Store } from "./store";

export type Screen = "recorder" | "editor" | "settings";

/** Edits with the same key closer together than this merge into one undo step. */
export const MERGE_WINDOW_MS = 800;
/** Most entries kept on each of the undo and redo stacks. */
export const HISTORY_LIMIT = 100;

export interface OpenEditorOptions {
  path?: string | null;
  cursorData?: CursorRecording | null;
  /**
   * An unsaved session recovered from an earlier run waits on disk for the
   * user's choice: this editor leaves the recovery copy alone.
   */
  holdRecovery?: boolean;
}

export interface AppState {
  screen: Screen;
  project: Project | null;
  projectPath: string | null;
  cursorData: CursorRecording | null;
  dirty: boolean;
  settings: AppSettings | null;
  past: Project[];
  future: Project[];
  lastEditKey: string | null;
  lastEditAt: number;
  /**
   * Goes up each time a project is opened in the editor or closed: work that
   * began under another value (an analysis still running) belongs to another
   * project.
   */
  editorSession: number;
  /**
   * The open editor must neither write nor delete the recovery copy: it holds
   * a session recovered from an earlier run that the user kept for later.
   */
  recoveryHeld: boolean;

  openEditor(project: Project, options?: OpenEditorOptions): void;
  closeEditor(): void;
  openSettings(): void;
  closeSettings(): void;
  setSettings(settings: AppSettings | null): void;
  updateProject(change: (project: Project) => Project, editKey?: string | null): void;
  undo(): void;
  redo(): void;
  canUndo(): boolean;
  canRedo(): boolean;
  /**
   * The project `saved` now lies in the file at `path`. Only when it is still
   * the open project is the project clean: edits made while the save was
   * under way are not in the file and stay unsaved.
   */
  markSaved(path: string, saved?: Project): void;
}

/** `now` is the wall clock in milliseconds; tests pass their own. */
// `Date.now` is looked up at each call, not once here, so that a test that
// holds the page's clock still reaches the store too.
export function createAppStore(now: () => number = () => Date.now()): Store<AppState> {
  return createStore<AppState>((set, get) => ({
    screen: "recorder",
    project: null,
    projectPath: null,
    cursorData: null,
    dirty: false,
    settings: null,
    past: [],
    future: [],
    lastEditKey: null,
    lastEditAt: 0,
    editorSession: 0,
    recoveryHeld: false,

    openEditor: (project, options = {}) => {
      const path = options.path ?? null;
      set((s) => ({
        screen: "editor",
        project,
        projectPath: path,
        cursorData: options.cursorData ?? null,
        dirty: path === null,
        past: [],
        future: [],
        lastEditKey: null,
        editorSession: s.editorSession + 1,
        recoveryHeld: options.holdRecovery ?? false,
      }));
    },

    closeEditor: () =>
      set((s) => ({
        screen: "recorder",
        project: null,
        projectPath: null,
        cursorData: null,
        dirty: false,
        past: [],
        future: [],
        lastEditKey: null,
        editorSession: s.editorSession + 1,
        recoveryHeld: false,
      })),

    openSettings: () => set({ screen: "settings" }),

    closeSettings: () => set((s) => ({ screen: s.project ? "editor" : "recorder" })),

    setSettings: (settings) => set({ settings }),

    updateProject: (change, editKey) =>
      set((s) => {
        if (!s.project) return s;
        const at = now();
        const key = editKey ?? null;
        const merge = key !== null && key === s.lastEditKey && at - s.lastEditAt < MERGE_WINDOW_MS;
        const past = merge ? s.past : [...s.past, s.project].slice(-HISTORY_LIMIT);
        return {
          project: change(s.project),
          past,
          future: [],
          dirty: true,
          lastEditKey: key,
          lastEditAt: at,
        };
      }),

    undo: () =>
      set((s) => {
        if (!s.project || s.past.length === 0) return s;
        return {
          project: s.past[s.past.length - 1],
          past: s.past.slice(0, -1),
          future: [s.project, ...s.future].slice(0, HISTORY_LIMIT),
          dirty: true,
          lastEditKey: null,
        };
      }),

    redo: () =>
      set((s) => {
        if (!s.project || s.future.length === 0) return s;
        return {
          project: s.future[0],
          future: s.future.slice(1),
          past: [...s.past, s.project].slice(-HISTORY_LIMIT),
          dirty: true,
          lastEditKey: null,
        };
      }),

    canUndo: () => get().past.length > 0,
    canRedo: () => get().future.length > 0,

    markSaved: (path, saved) =>
      set((s) => ({ projectPath: path, dirty: saved !== undefined && saved !== s.project ? s.dirty : false })),
  }));
}

/** This window's application store. */
export const appStore = createAppStore();

export function useAppStore<U>(selector: (state: AppState) => U): U {
  return useStore(appStore, selector);
}
