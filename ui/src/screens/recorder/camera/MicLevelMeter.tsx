// MicLevelMeter: a live level of the microphone before a recording starts.
// The bar is drawn full width and a mask over its right end hides all but
// the level.
import { memo, useEffect, useState } from "react";
import { micLevelSource } from "./micLevelSource";
import "./micLevelMeter.css";

export const MIC_METER_NOTE = "Allow microphone access to preview the level.";

function MicGlyph() {
  // The "mic" icon at 14 px.
  return (
    <svg className="icon" width={14} height={14} viewBox="0 0 24 24" fill="none" stroke="currentColor"
      strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <rect x="9" y="2" width="6" height="12" rx="3" />
      <path d="M5 10a7 7 0 0 0 14 0" />
      <path d="M12 17v5" />
    </svg>
  );
}

export const MicLevelMeter = memo(function MicLevelMeter({ active }: { active: boolean }) {
  const [level, setLevel] = useState(0);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    if (!active) return;
    return micLevelSource({ level: setLevel, error: setFailed });
  }, [active]);
  return (
    <div className={failed ? "mic-meter muted" : "mic-meter"} title="Live microphone level" data-level={level}>
      <MicGlyph />
      <div className="mic-meter-track">
        <div className="mic-meter-bar" />
        <div className="mic-meter-mask" style={{ width: `${Math.round((1 - level) * 100)}%` }} />
      </div>
      {failed && <span className="mic-meter-note">{MIC_METER_NOTE}</span>}
    </div>
  );
});
