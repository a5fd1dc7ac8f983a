// The recording state as the backend answers it, asked at once and then every
// `intervalMs` while the component lives. A failed poll keeps the last answer.
import { useEffect, useState } from "react";
import { getRecordingState } from "../api/commands";
import type { RecordingState } from "../api/records";

export function useRecordingState(intervalMs: number): RecordingState | null {
  const [state, setState] = useState<RecordingState | null>(null);

  useEffect(() => {
    let live = true;
    const poll = () => {
      getRecordingState()
        .then((s) => {
          if (live) setState(s);
        })
        .catch(() => undefined);
    };
    poll();
    const timer = window.setInterval(poll, intervalMs);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, [intervalMs]);

  return state;
}
