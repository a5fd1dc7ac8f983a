// The editor screen: the toolbar (home, name, undo and redo, save, export),
// the live preview beside the resizable inspector, and the footer with the
// transport bar and the timeline. It owns the editor's keyboard shortcuts,
// saving to a file and the timed recovery copy of unsaved work.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent as ReactPointerEvent } from "react";
import { audioPeaks, clearRecovery, fileExists, loadCursorData, saveRecovery } from "../../api/commands";
import { confirmDialog } from "../../api/dialogs";
import { useKeyLayer } from "../../app/keys";
import { redoShortcutLabel, undoShortcutLabel } from "../../app/platform";
import { projectTimeMap } from "../../motion/timeMap";
import { PreviewRenderer } from "../../preview/PreviewRenderer";
import { appStore, useAppStore } from "../../stores/appStore";
import { editorStore, useEditorStore } from "../../stores/editorStore";
import { Icon } from "../../ui/Icon";
import type { IconName } from "../../ui/icons";
import { ExportDialog } from "./export/ExportDialog";
import { AutoZoomSection } from "./inspector/AutoZoomSection";
import { AnnotationsSection } from "./inspector/AnnotationsSection";
import { AudioSections } from "./inspector/AudioSections";
import { CameraBubbleSection } from "./inspector/CameraBubbleSection";
import { CameraOperatorSection } from "./inspector/CameraOperatorSection";
import { CaptionsSection } from "./inspector/CaptionsSection";
import { CursorSections } from "./inspector/CursorSections";
import { FilmSection } from "./inspector/FilmSection";
import { PrivacyBlurSection } from "./inspector/PrivacyBlurSection";
import { SelectionPopout } from "./inspector/SelectionPopout";
import { StyleSections } from "./inspector/StyleSections";
import { Timeline } from "./timeline/Timeline";
import { deselectAndAim, redo, removeSelected, saveCurrentProject, togglePlayback, undo } from "./editorActions";
import { EDITOR_KEYS, type EditorAction } from "./editorKeys";
import {
  clampSideWidth,
  PEAK_BUCKETS,
  readSideWidth,
  RECOVERY_DELAY_MS,
  SIDE_DEFAULT,
  SIDE_MAX,
  SIDE_MIN,
  sideWidthAfterKey,
  storeSideWidth,
  tabAfterKey,
  type TabId,
} from "./editorRules";
import { TransportClock } from "./TransportClock";
import "./editor.css";

// Tests (the stub shell's page and a WebDriver session) steer the playhead,
// the selection and the tool through the editor's store.
if (typeof window !== "undefined" && window.__velquinTest) window.__velquinTest.editorStore = editorStore;

const TABS: readonly { id: TabId; label: string; icon: IconName }[] = [
  { id: "scene", label: "Scene", icon: "sparkles" },
  { id: "motion", label: "Motion", icon: "move" },
  { id: "audio", label: "Audio", icon: "volume" },
  { id: "overlays", label: "Overlays", icon: "layers" },
];

const ignore = () => undefined;

export function EditorScreen() {
  // The children's effects run before this screen's: the editor state of the
  // previous project (its waveform's peaks, its selection) is dropped before
  // the timeline and the preview first draw, not after.
  useState(() => editorStore.getState().reset());

  const project = useAppStore((s) => s.project);
  const dirty = useAppStore((s) => s.dirty);
  const cursorData = useAppStore((s) => s.cursorData);
  const canUndo = useAppStore((s) => s.past.length > 0);
  const canRedo = useAppStore((s) => s.future.length > 0);
  const playing = useEditorStore((s) => s.playing);

  const [exportOpen, setExportOpen] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [missingRecording, setMissingRecording] = useState<string | null>(null);
  const [tab, setTab] = useState<TabId>("scene");
  const [sideWidth, setSideWidth] = useState(readSideWidth);
  const [resizing, setResizing] = useState(false);
  const drag = useRef<{ x: number; width: number } | null>(null);
  const widthRef = useRef(sideWidth);
  widthRef.current = sideWidth;

  // Opening: a fresh editor state at the trim start, whether the recording is
  // still there, and the waveform's peaks.
  useEffect(() => {
    const ed = editorStore.getState();
    ed.reset();
    const p = appStore.getState().project;
    if (!p) return;
    ed.seekTo(p.trimStartMs);
    let live = true;
    const videoPath = p.recording.videoPath;
    // A recording moved or deleted since the project was saved: said at once,
    // with the export's words, rather than only after the export's save
    // dialog. A failed check says nothing.
    fileExists(videoPath).then((there) => live && !there && setMissingRecording(videoPath), ignore);
    if (p.recording.hasAudio) {
      audioPeaks(videoPath, PEAK_BUCKETS).then(
        (peaks) => live && editorStore.getState().setPeaks(peaks),
        () => live && editorStore.getState().setPeaks(null),
      );
    }
    return () => {
      live = false;
    };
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
  const showSrc = (cuts?.length ?? 0) > 0 || (speedSegments?.length ?? 0) > 0;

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
      .catch(ignore);
    return () => {
      live = false;
    };
  }, [cursorPath, cursorData]);

  // The recovery copy: 1500 ms after the last change of a dirty project,
  // unless the copy holds an earlier session kept for later.
  const recoveryHeld = useAppStore((s) => s.recoveryHeld);
  useEffect(() => {
    if (!project || !dirty || recoveryHeld) return;
    const timer = setTimeout(() => {
      const current = appStore.getState().project;
      if (current) saveRecovery(current).catch(ignore);
    }, RECOVERY_DELAY_MS);
    return () => clearTimeout(timer);
  }, [project, dirty, recoveryHeld]);

  const save = useCallback(async () => {
    setSaveError(null);
    setSaveError(await saveCurrentProject());
  }, []);

  // The shortcuts also act while the export dialog is open.
  useKeyLayer(EDITOR_KEYS, (action: EditorAction) => {
    const run: Record<EditorAction, () => void> = {
      deselectAndAim,
      togglePlayback,
      removeSelected,
      undo,
      redo,
      save: () => void save(),
    };
    run[action]();
  });

  useEffect(() => () => editorStore.getState().setPlaying(false), []);

  const goHome = async () => {
    if (appStore.getState().dirty && !(await confirmDialog("Discard unsaved changes to this project?"))) return;
    editorStore.getState().setPlaying(false);
    if (!appStore.getState().recoveryHeld) clearRecovery().catch(ignore);
    appStore.getState().closeEditor();
  };

  const applyWidth = (w: number) => {
    setSideWidth(w);
    storeSideWidth(w);
  };
  const onHandleDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    e.preventDefault();
    drag.current = { x: e.clientX, width: widthRef.current };
    setResizing(true);
    e.currentTarget.setPointerCapture(e.pointerId);
  };
  const onHandleMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const start = drag.current;
    // Dragging left widens the inspector, which sits on the right.
    if (start) setSideWidth(clampSideWidth(start.width - (e.clientX - start.x)));
  };
  const onHandleUp = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    drag.current = null;
    setResizing(false);
    try {
      e.currentTarget.releasePointerCapture(e.pointerId);
    } catch {
      // The capture may already be gone with the pointer.
    }
    storeSideWidth(widthRef.current);
  };
  const onHandleKey = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    const w = sideWidthAfterKey(widthRef.current, e.key, e.altKey);
    if (w === null) return;
    e.preventDefault();
    applyWidth(w);
  };

  const tabRefs = useRef(new Map<TabId, HTMLButtonElement>());
  const onTabKey = (e: ReactKeyboardEvent<HTMLButtonElement>) => {
    const next = tabAfterKey(tab, e.key);
    if (next === null) return;
    e.preventDefault();
    setTab(next);
    tabRefs.current.get(next)?.focus();
  };

  if (!project) return null;
  const undoLabel = undoShortcutLabel();
  const redoLabel = redoShortcutLabel();
  return (
    <div className="editor" data-testid="editor-screen">
      <header className="editor-toolbar">
        <button type="button" className="ghost" title="Back to recorder" onClick={goHome} data-testid="editor-home">
          <Icon name="arrowLeft" size={16} /> Home
        </button>
        <div className="toolbar-divider" />
        <input
          className="project-name"
          aria-label="Project name"
          value={project.name}
          onChange={(e) => {
            const name = e.target.value;
            appStore.getState().updateProject((p) => ({ ...p, name }), "name");
          }}
          data-testid="project-name"
        />
        {dirty && <span className="dirty-dot" title="Unsaved changes" data-testid="dirty-dot" />}
        <div className="spacer" />
        <div className="toolbar-group">
          <button
            type="button"
            className="ghost icon-btn"
            aria-label="Undo"
            title={`Undo (${undoLabel})`}
            disabled={!canUndo}
            onClick={undo}
          >
            <Icon name="undo" size={17} />
          </button>
          <button
            type="button"
            className="ghost icon-btn"
            aria-label="Redo"
            title={`Redo (${redoLabel})`}
            disabled={!canRedo}
            onClick={redo}
          >
            <Icon name="redo" size={17} />
          </button>
        </div>
        {saveError !== null && (
          <div className="banner error" role="alert" data-testid="save-error">
            {saveError}
          </div>
        )}
        <div className="toolbar-divider" />
        <button type="button" onClick={() => void save()} data-testid="editor-save">
          Save
        </button>
        <button type="button" className="primary" onClick={() => setExportOpen(true)} data-testid="editor-export">
          <Icon name="film" size={15} /> Export
        </button>
      </header>
      {missingRecording !== null && (
        <div className="banner error editor-missing" role="alert" data-testid="recording-missing">
          {`recording file not found: ${missingRecording}`}
        </div>
      )}
      <main className={resizing ? "editor-main dragging" : "editor-main"}>
        <PreviewRenderer timemap={timemap} />
        <div
          className={resizing ? "side-resize-handle dragging" : "side-resize-handle"}
          role="separator"
          aria-orientation="vertical"
          aria-label="Resize inspector panel"
          aria-valuenow={sideWidth}
          aria-valuemin={SIDE_MIN}
          aria-valuemax={SIDE_MAX}
          tabIndex={0}
          title="Drag to resize · double-click to reset"
          onPointerDown={onHandleDown}
          onPointerMove={onHandleMove}
          onPointerUp={onHandleUp}
          onPointerCancel={onHandleUp}
          onKeyDown={onHandleKey}
          onDoubleClick={() => applyWidth(SIDE_DEFAULT)}
          data-testid="side-resize-handle"
        />
        <aside className="editor-side" style={{ width: sideWidth }} data-testid="inspector">
          <nav className="side-tabs" role="tablist" aria-label="Inspector categories">
            {TABS.map((t) => (
              <button
                key={t.id}
                ref={(el) => {
                  if (el) tabRefs.current.set(t.id, el);
                  else tabRefs.current.delete(t.id);
                }}
                type="button"
                id={`side-tab-${t.id}`}
                className={t.id === tab ? "side-tab active" : "side-tab"}
                role="tab"
                aria-selected={t.id === tab}
                aria-controls="side-tabpanel"
                tabIndex={t.id === tab ? 0 : -1}
                title={t.label}
                onClick={() => setTab(t.id)}
                onKeyDown={onTabKey}
              >
                <Icon name={t.icon} size={18} />
                {t.label}
              </button>
            ))}
          </nav>
          {/* The selected block's panel lies outside the tab panel, so it stays on every tab. */}
          <SelectionPopout />
          {/* A new key per tab rebuilds the panel: its sections start afresh. */}
          <div key={tab} className="side-panel-content" role="tabpanel" id="side-tabpanel" aria-labelledby={`side-tab-${tab}`}>
            {tab === "scene" && (
              <>
                <CameraOperatorSection />
                <StyleSections />
                <FilmSection />
              </>
            )}
            {tab === "motion" && (
              <>
                <AutoZoomSection />
                <CursorSections />
              </>
            )}
            {tab === "audio" && <AudioSections />}
            {tab === "overlays" && (
              <>
                <AnnotationsSection />
                <CaptionsSection />
                <PrivacyBlurSection />
                <CameraBubbleSection />
              </>
            )}
          </div>
        </aside>
      </main>
      <footer className="editor-footer">
        <div className="transport">
          <button
            type="button"
            className="ghost icon-btn transport-play transport-knob ring-amber"
            aria-label={playing ? "Pause" : "Play"}
            data-testid="transport-play"
            onClick={togglePlayback}
            // Space is the window's shortcut; the focused button must not toggle a second time.
            onKeyUp={(e) => e.code === "Space" && e.preventDefault()}
          >
            <Icon name={playing ? "pause" : "play"} size={16} />
          </button>
          <TransportClock timemap={timemap} showSrc={showSrc} />
          <div className="spacer" />
          <div className="transport-hints" aria-hidden="true">
            <span className="transport-hint">
              <span className="kbd">Space</span> play
            </span>
            <span className="dot-sep" />
            <span className="transport-hint">
              <span className="kbd">{undoLabel}</span> undo
            </span>
            <span className="dot-sep" />
            <span className="transport-hint">
              <span className="kbd">Del</span> remove block
            </span>
          </div>
        </div>
        <Timeline />
      </footer>
      {exportOpen && <ExportDialog onClose={() => setExportOpen(false)} />}
    </div>
  );
}

export default EditorScreen;
