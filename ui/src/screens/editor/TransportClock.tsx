// The transport bar's readout: the playhead in output time over the output
// length, and with cuts or speed changes also the playhead's source time.
import { memo } from "react";
import { sourceToOutputMs, type TimeMap } from "../../motion/timeMap";
import { useEditorStore } from "../../stores/editorStore";
import { formatClock } from "../../ui/format";

export interface TransportClockProps {
  timemap: TimeMap | null;
  showSrc: boolean;
}

// Memo keeps the clock to its own props and the playhead, so a playing
// preview re-renders only this readout and not the whole editor.
export const TransportClock = memo(function TransportClock({ timemap, showSrc }: TransportClockProps) {
  const playheadMs = useEditorStore((s) => s.playheadMs);
  const outputMs = timemap ? sourceToOutputMs(timemap, playheadMs) : 0;
  const totalMs = timemap ? timemap.outputDurationMs : 0;
  return (
    <div className="lcd" data-testid="transport-clock">
      <span className="time-display">{formatClock(outputMs, true)}</span>{" "}
      <span className="time-total">/ {formatClock(totalMs, true)}</span>
      {showSrc && (
        <span className="hint" title="Output time after cuts and speed changes">
          (src {formatClock(playheadMs, true)})
        </span>
      )}
    </div>
  );
});
