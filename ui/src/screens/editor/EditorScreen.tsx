// The editor screen: the toolbar, the live preview and a transport bar with
// play and pause; the timeline and the inspector come later.
import { useEffect, useMemo } from "react";
import { loadCursorData } from "../../api/commands";
import { projectTimeMap } from "../../motion/timeMap";
import { PreviewRenderer } from "../../preview/PreviewRenderer";
import { appStore, useAppStore } from "../../stores/appStore";
import { editorStore, useEditorStore } from "../../stores/editorStore";
import { Icon } from "../../ui/Icon";
import "./editor.css";

// Tests (the stub shell's page and a WebDriver session) steer the playhead,
// the selection and the tool through the editor's store.
if (typeof window !== "undefined" && window.__velquinTest) window.__velquinTest.editorStore = editorStore;

/** Starts or stops playback; a start before the trim start begins there. */
export function togglePlayback(): void {
  const project = appStore.getState().project;
  const ed = editorStore.getState();
  if (!ed.playing && project && ed.playheadMs < project.trimStartMs) ed.seekTo(project.trimStartMs);
  editorStore.getState().setPlaying(!ed.playing);
}

function isTyping(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName);
}

export function EditorScreen() {
  const project = useAppStore((s) => s.project);
  const cursorData = useAppStore((s) => s.cursorData);
  const closeEditor = useAppStore((s) => s.closeEditor);
  const playing = useEditorStore((s) => s.playing);

  useEffect(() => {
    const ed = editorStore.getState();
    ed.reset();
    const p = appStore.getState().project;
    if (p) ed.seekTo(p.trimStartMs);
  }, []);

  // Only these four edits change the map; everything else keeps the same one.
  const trimStartMs = project?.trimStartMs;
  const trimEndMs = project?.trimEndMs;
  const cuts = project?.cuts;
  const speedSegments = project?.speedSegments;
  const durationMs = project?.recording.durationMs;
  const timemap = useMemo(
    () =>
      trimStartMs === undefined || trimEndMs === undefined || !cuts || !speedSegments
        ? null
        : projectTimeMap({ trimStartMs, trimEndMs, cuts, speedSegments, recording: { durationMs: durationMs ?? Infinity } }),
    [trimStartMs, trimEndMs, cuts, speedSegments, durationMs],
  );

  // The cursor track, when the project names one and it is not loaded yet.
  const cursorPath = project?.recording.cursorDataPath;
  useEffect(() => {
    if (!cursorPath || cursorData) return;
    let live = true;
    loadCursorData(cursorPath)
      .then((data) => {
        const s = appStore.getState();
        if (live && s.project?.recording.cursorDataPath === cursorPath && s.cursorData === null) appStore.setState({ cursorData: data });
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [cursorPath, cursorData]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.code !== "Space" || isTyping(e.target)) return;
      e.preventDefault();
      togglePlayback();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  useEffect(() => () => editorStore.getState().setPlaying(false), []);

  if (!project) return null;
  return (
    <div className="editor" data-testid="editor-screen">
      <div className="editor-toolbar">
        <span className="project-name">{project.name}</span>
        <button type="button" onClick={closeEditor}>
          Close
        </button>
      </div>
      <main className="editor-main">
        <PreviewRenderer timemap={timemap} />
      </main>
      <footer className="editor-footer">
        <div className="transport">
          <button
            type="button"
            className="ghost transport-play transport-knob ring-amber"
            aria-label={playing ? "Pause" : "Play"}
            data-testid="transport-play"
            onClick={togglePlayback}
            // Space is the window's shortcut; the focused button must not toggle a second time.
            onKeyUp={(e) => e.code === "Space" && e.preventDefault()}
          >
            <Icon name={playing ? "pause" : "play"} size={16} />
          </button>
        </div>
      </footer>
    </div>
  );
}

export default EditorScreen;
