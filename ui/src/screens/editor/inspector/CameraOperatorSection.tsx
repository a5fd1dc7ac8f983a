// The "Camera Operator" section of the Scene tab: seven styles of simulated
// camera motion and their intensity. A click on the current style switches
// the motion off.
import type { OperatorPreset } from "../../../api/records";
import { operatorPresetOrder, operatorPresets } from "../../../motion/operator";
import { useAppStore } from "../../../stores/appStore";
import { InspectorSection } from "../../../ui/InspectorSection";
import { Blurb, ValueSlider } from "./controls";
import { clickOperatorPreset, operatorWord } from "./sceneRules";
import "./scene.css";

/** A line drawing of each style's movement. */
const GLYPHS: Readonly<Record<OperatorPreset, string>> = {
  cinematic: "M4 15 C 9 8, 15 8, 20 15",
  documentary: "M4 12 H 20 M9 8 V 16 M15 8 V 16",
  action: "M5 17 L 10 9 L 13 14 L 19 6 M15 6 H 19 V 10",
  sports: "M4 12 H 15 M11 8 L 16 12 L 11 16 M18 7 V 17",
  vlog: "M12 20 C 6 20, 6 11, 12 11 C 18 11, 18 20, 12 20 Z M9 6 L 12 11 L 15 6",
  horror: "M4 12 C 7 6, 9 18, 12 12 C 15 6, 17 18, 20 12",
  handheld: "M4 10 L 8 14 L 12 9 L 16 15 L 20 11",
};

function Glyph({ path }: { path: string }) {
  return (
    <svg
      className="cam-preset-glyph"
      width={22}
      height={22}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.6}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d={path} />
    </svg>
  );
}

export function CameraOperatorSection() {
  const project = useAppStore((s) => s.project);
  const updateProject = useAppStore((s) => s.updateProject);
  const op = project?.cameraOperator;
  if (!project || !op) return null;
  const current = op.preset;

  return (
    <InspectorSection title="Camera Operator">
      <div className="cam-presets" data-testid="camop-presets">
        {operatorPresetOrder.map((key) => {
          const info = operatorPresets[key];
          return (
            <button
              key={key}
              type="button"
              className={key === current ? "cam-preset active" : "cam-preset"}
              aria-pressed={key === current}
              title={info.blurb}
              onClick={() => updateProject((p) => ({ ...p, cameraOperator: clickOperatorPreset(p.cameraOperator, key) }), "camop-preset")}
            >
              <Glyph path={GLYPHS[key]} />
              <span className="cam-preset-label">{info.label}</span>
            </button>
          );
        })}
      </div>
      {current !== null && operatorPresets[current] ? (
        <>
          <ValueSlider
            caption={`Intensity — ${Math.round(op.intensity)} · ${operatorWord(op.intensity)}`}
            value={op.intensity}
            min={0}
            max={100}
            step={1}
            onChange={(v) => updateProject((p) => ({ ...p, cameraOperator: { ...p.cameraOperator, intensity: v } }), "camop-intensity")}
          />
          <Blurb>{operatorPresets[current].blurb}</Blurb>
        </>
      ) : (
        <Blurb>No camera motion. Pick a style to add it.</Blurb>
      )}
    </InspectorSection>
  );
}

export default CameraOperatorSection;
