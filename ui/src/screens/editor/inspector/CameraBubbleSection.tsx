// The "Camera bubble" section of the Overlays tab: where and how the camera
// clip sits over the screen. Shown only for a project with a camera clip.
import type { CameraCorner, CameraOverlay, CameraShape } from "../../../api/records";
import { appStore, useAppStore } from "../../../stores/appStore";
import { Icon } from "../../../ui/Icon";
import { InspectorSection } from "../../../ui/InspectorSection";
import { ChoiceRow, Switch, ValueSlider } from "./controls";
import "./overlays.css";

const CORNERS: readonly { value: CameraCorner; name: string; turn: number }[] = [
  { value: "topLeft", name: "Top left", turn: 0 },
  { value: "topRight", name: "Top right", turn: 90 },
  { value: "bottomRight", name: "Bottom right", turn: 180 },
  { value: "bottomLeft", name: "Bottom left", turn: 270 },
];

function setOverlay(fields: Partial<CameraOverlay>, editKey?: string) {
  appStore.getState().updateProject((p) => ({ ...p, cameraOverlay: { ...p.cameraOverlay, ...fields } }), editKey);
}

export function CameraBubbleSection() {
  const overlay = useAppStore((s) => (s.project && s.project.camera !== null ? s.project.cameraOverlay : null));
  if (!overlay) return null;
  return (
    <InspectorSection title="Camera bubble" defaultOpen={false}>
      <div className="camera-bubble-controls" data-testid="camera-bubble">
        <Switch label="Show camera" checked={overlay.enabled} onChange={(enabled) => setOverlay({ enabled })} />
        <ChoiceRow<CameraCorner>
          choices={CORNERS.map(({ value, name, turn }) => ({
            value,
            ariaLabel: name,
            label: <Icon name="corner" size={16} style={{ transform: `rotate(${turn}deg)` }} />,
          }))}
          value={overlay.corner}
          onChoose={(corner) => setOverlay({ corner })}
        />
        <ValueSlider
          caption={`Size — ${overlay.sizePct.toFixed(0)}%`}
          value={overlay.sizePct}
          min={5}
          max={50}
          step={1}
          onChange={(sizePct) => setOverlay({ sizePct }, "cam-size")}
        />
        <ChoiceRow<CameraShape>
          choices={[
            {
              value: "circle",
              label: (
                <>
                  <Icon name="circle" size={15} /> Circle
                </>
              ),
            },
            {
              value: "rounded",
              label: (
                <>
                  <Icon name="square" size={15} /> Rounded
                </>
              ),
            },
          ]}
          value={overlay.shape}
          onChoose={(shape) => setOverlay({ shape })}
        />
        <Switch label="Mirror" checked={overlay.mirror} onChange={(mirror) => setOverlay({ mirror })} />
      </div>
    </InspectorSection>
  );
}

export default CameraBubbleSection;
