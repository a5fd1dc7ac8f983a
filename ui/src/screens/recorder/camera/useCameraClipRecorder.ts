// The recorder screen's one CameraClipRecorder, with its stream and error as
// rendered state; the camera is released when the screen unmounts.
import { useEffect, useState, useSyncExternalStore } from "react";
import { CameraClipRecorder, type CameraClipOptions } from "./CameraClipRecorder";

export function useCameraClipRecorder(options?: CameraClipOptions): CameraClipRecorder {
  const [recorder] = useState(() => new CameraClipRecorder(options));
  useSyncExternalStore(recorder.subscribe, recorder.getSnapshot);
  useEffect(() => () => recorder.dispose(), [recorder]);
  return recorder;
}
