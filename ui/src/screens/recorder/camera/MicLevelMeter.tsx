// MicLevelMeter: a live level of the microphone before a recording starts.
// The bar is drawn full width and a mask over its right end hides all but
// the level.
import { memo, useEffect, useState } from "react";
import { micLevelSource } from "./micLevelSource";
import { Icon } from "../../../ui/Icon";

export const MIC_METER_NOTE = "Allow microphone access to preview the level.";

export const MicLevelMeter = memo(function MicLevelMeter({ active }: { active: boolean }) {
  const [level, setLevel] = useState(0);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    if (!active) return;
    return micLevelSource({ level: setLevel, error: setFailed });
  }, [active]);
  return (
    <div className={failed ? "mic-meter muted" : "mic-meter"} title="Live microphone level" data-level={level}>
      <Icon name="mic" size={14} />
      <div className="mic-meter-track">
        <div className="mic-meter-bar" />
        <div className="mic-meter-mask" style={{ width: `${Math.round((1 - level) * 100)}%` }} />
      </div>
      {failed && <span className="mic-meter-note">{MIC_METER_NOTE}</span>}
    </div>
  );
});
