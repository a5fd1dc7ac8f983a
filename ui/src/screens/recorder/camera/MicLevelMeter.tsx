// MicLevelMeter: a live level of the microphone before a recording starts.
// The bar is drawn full width and a mask over its right end hides all but
// the level. The mask keeps the track's full size and is only scaled towards
// the right end: a level changes a transform, which the compositor applies,
// and never the layout (a width animated at every frame kept the web
// process busy for as long as the microphone was heard).
import { memo, useEffect, useState } from "react";
import { micLevelSource } from "./micLevelSource";
import { Icon } from "../../../ui/Icon";

export const MIC_METER_NOTE = "Allow microphone access to preview the level.";

/** The mask's transform: it covers the whole per cent of the track the level leaves unlit. */
export const maskTransform = (level: number): string => `scaleX(${Math.round((1 - level) * 100) / 100})`;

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
        <div className="mic-meter-mask" style={{ transform: maskTransform(level) }} />
      </div>
      {failed && <span className="mic-meter-note">{MIC_METER_NOTE}</span>}
    </div>
  );
});
