// One-click option sets, and the framing panel that shows the crop a
// preset's output aspect will get in the editor.
import { Icon } from "../../ui/Icon";
import { framingAspect, framingCropPercent, QUICK_PRESETS, type QuickPreset } from "./presets";

export interface QuickPresetsProps {
  highlighted: string | null;
  onApply: (preset: QuickPreset) => void;
}

export function QuickPresets({ highlighted, onApply }: QuickPresetsProps) {
  return (
    <div className="quick-presets">
      <div className="panel-title">Quick presets</div>
      <div className="preset-row">
        {QUICK_PRESETS.map((p) => {
          const on = p.label === highlighted;
          return (
            <button key={p.label} type="button" className={on ? "preset-card selected" : "preset-card"} onClick={() => onApply(p)}>
              <span className="preset-glyph">
                <Icon name={p.icon} size={18} />
              </span>
              <span className="preset-text">
                <span className="preset-label">{p.label}</span>
                <span className="preset-note">{p.note}</span>
              </span>
              {on && <Icon name="check" size={17} strokeWidth={2.4} className="preset-check" />}
            </button>
          );
        })}
      </div>
    </div>
  );
}

export function FramingPanel({ aspect }: { aspect: string | null }) {
  const known = framingAspect(aspect);
  if (!known) return null;
  return (
    <div className="framing" data-testid="framing">
      <div className="framing-screen" aria-hidden="true">
        <div className="framing-crop" style={{ width: `${framingCropPercent(known.ratio)}%` }}>
          <Icon name="crop" size={15} />
        </div>
      </div>
      <div className="framing-text">
        <div className="framing-title">{`Output: ${known.label}`}</div>
        <div className="hint">{`The full screen is recorded — the editor frames a centered ${known.label} crop you can reposition.`}</div>
      </div>
    </div>
  );
}
