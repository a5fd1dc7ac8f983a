// The floating recording bar of the `controls` window: the elapsed time
// polled from the backend, pause or resume, stop and discard. Stop and
// discard only tell the main window, which ends the recording and closes
// this window; the bar never does either itself.
import { pauseRecording, resumeRecording } from "../../api/commands";
import { emitControlsCancel, emitControlsStop } from "../../api/events";
import { hotkeyLabel } from "../../app/platform";
import { useRecordingState } from "../../app/useRecordingState";
import { shell } from "../../shell";
import { formatClock } from "../../ui/format";
import { Icon } from "../../ui/Icon";
import "./controls.css";

export const CONTROLS_POLL_MS = 250;

export default function ControlsWidget() {
  const state = useRecordingState(CONTROLS_POLL_MS);

  const paused = state?.status === "paused";
  const running = state?.status === "recording" || paused;

  const togglePause = () => {
    if (!running) return;
    (paused ? resumeRecording() : pauseRecording()).catch(() => undefined);
  };

  const onPointerDown = (e: React.PointerEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest("button")) return;
    shell().currentWindow().startDragging().catch(() => undefined);
  };

  const p = hotkeyLabel("P");
  return (
    <div className="controls-widget" data-testid="controls-widget" onPointerDown={onPointerDown}>
      <span className={paused ? "controls-dot paused" : "controls-dot"} />
      <span className="lcd controls-time">{formatClock(state?.elapsedMs ?? 0)}</span>
      <button
        type="button"
        className="ghost icon-btn"
        title={paused ? `Resume (${p})` : `Pause (${p})`}
        aria-label={paused ? "Resume" : "Pause"}
        onClick={togglePause}
      >
        <Icon name={paused ? "play" : "pause"} size={15} />
      </button>
      <button
        type="button"
        className="controls-stop icon-btn"
        title={`Stop and edit (${hotkeyLabel("R")})`}
        aria-label="Stop and edit"
        onClick={() => void emitControlsStop().catch(() => undefined)}
      >
        <Icon name="stop" size={15} />
      </button>
      <button
        type="button"
        className="ghost icon-btn"
        title={`Discard recording (${hotkeyLabel("X")})`}
        aria-label="Discard recording"
        onClick={() => void emitControlsCancel().catch(() => undefined)}
      >
        <Icon name="x" size={15} />
      </button>
    </div>
  );
}
