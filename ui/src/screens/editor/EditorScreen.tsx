// The editor screen; its timeline, preview and inspector come later.
import { useEffect } from "react";
import { useAppStore } from "../../stores/appStore";
import { editorStore } from "../../stores/editorStore";
import "./editor.css";

export function EditorScreen() {
  const project = useAppStore((s) => s.project);
  const closeEditor = useAppStore((s) => s.closeEditor);
  useEffect(() => editorStore.getState().reset(), []);
  return (
    <div className="editor" data-testid="editor-screen">
      <div className="editor-toolbar">
        <span className="project-name">{project?.name ?? ""}</span>
        <button type="button" onClick={closeEditor}>
          Close
        </button>
      </div>
    </div>
  );
}

export default EditorScreen;
