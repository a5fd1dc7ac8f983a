// The "Annotations" section of the Overlays tab: picks the drawing tool the
// preview places annotations with, and counts the annotations there are.
import { useAppStore } from "../../../stores/appStore";
import { editorStore, useEditorStore, type Tool } from "../../../stores/editorStore";
import { Icon } from "../../../ui/Icon";
import { InspectorSection } from "../../../ui/InspectorSection";
import { Hint } from "./controls";
import { annotationCountText } from "./overlayRules";
import "./overlays.css";

const TOOLS: readonly { tool: Tool; label: string; icon: string }[] = [
  { tool: "text", label: "Text", icon: "text" },
  { tool: "rect", label: "Box", icon: "square" },
  { tool: "ellipse", label: "Ellipse", icon: "circle" },
  { tool: "arrow", label: "Arrow", icon: "arrowNE" },
  { tool: "line", label: "Line", icon: "line" },
];

export function AnnotationsSection() {
  const count = useAppStore((s) => s.project?.annotations.length ?? null);
  const current = useEditorStore((s) => s.tool);
  if (count === null) return null;
  return (
    <InspectorSection title="Annotations">
      <Hint>Pick a tool, then drag on the preview to place it at the playhead.</Hint>
      <div className="tool-grid" data-testid="annotation-tools">
        {TOOLS.map(({ tool, label, icon }) => (
          <button
            key={tool}
            type="button"
            className={tool === current ? "tool-btn primary" : "tool-btn"}
            aria-pressed={tool === current}
            onClick={() => editorStore.getState().setTool(tool === editorStore.getState().tool ? "aim" : tool)}
          >
            <Icon name={icon} size={15} />
            {label}
          </button>
        ))}
      </div>
      {count > 0 && <Hint>{annotationCountText(count)}</Hint>}
    </InspectorSection>
  );
}

export default AnnotationsSection;
