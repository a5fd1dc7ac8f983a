// What the main window shows while a recording runs: the state polled from
// the backend every 250 ms, the elapsed time and pause, stop and discard.
import { pauseRecording, resumeRecording } from "../../api/commands";
import { hotkeyLabel } from "../../app/platform";
import { useRecordingState } from "../../app/useRecordingState";
import { formatClock } from "../../ui/format";
import { Icon } from "../../ui/Icon";

export const RECORDING_POLL_MS = 250;

export interface LiveRecordingPanelProps {
  onStop: () => void;
  onDiscard: () => void;
  stopping: boolean;
}

export function LiveRecordingPanel({ onStop, onDiscard, stopping }: LiveRecordingPanelProps) {
  const state = useRecordingState(RECORDING_POLL_MS);

  const paused = state?.status === "paused";
  const togglePause = () => {
    (paused ? resumeRecording() : pauseRecording()).catch(() => undefined);
  };

  return (
    <div className="recording-live" data-testid="recording-live">
      <div className={paused ? "recording-status is-paused" : "recording-status"}>
        <span className={paused ? "recording-dot is-paused" : "recording-dot"} />
        {paused ? "Paused" : "Recording"}
      </div>
      <div className="lcd recording-lcd">
        <span className="recording-elapsed">{formatClock(state?.elapsedMs ?? 0)}</span>
      </div>
      <div className="row recording-actions">
        <button type="button" disabled={stopping} onClick={togglePause}>
          <Icon name={paused ? "play" : "pause"} size={15} />
          {paused ? "Resume" : "Pause"}
        </button>
        <button type="button" className="danger record-button" disabled={stopping} onClick={onStop}>
          <Icon name="stop" size={15} />
          {stopping ? "Finishing…" : "Stop recording"}
        </button>
        <button type="button" className="ghost" disabled={stopping} onClick={onDiscard}>
          Discard
        </button>
      </div>
      <div className="recording-hints">
        <span className="kbd">{hotkeyLabel("R")}</span> stop
        <span className="dot-sep" />
        <span className="kbd">{hotkeyLabel("P")}</span> pause
        <span className="dot-sep" />
        <span className="kbd">{hotkeyLabel("X")}</span> discard — also on the floating widget.
      </div>
    </div>
  );
}

export default LiveRecordingPanel;
