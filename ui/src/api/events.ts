// EventBridge: one function per named event, to listen to it or send it.
import { shell, type EventHandler, type ShellEvent, type UnlistenFn } from "../shell";
import type { ExportProgress, RegionRect } from "./records";

export const EVENTS = {
  exportProgress: "export://progress",
  hotkeyRecord: "hotkey://record",
  hotkeyPause: "hotkey://pause",
  hotkeyCancel: "hotkey://cancel",
  controlsStop: "controls://stop",
  controlsCancel: "controls://cancel",
  regionSelected: "region://selected",
  regionCancelled: "region://cancelled",
} as const;

type Listen<T> = (handler: T) => Promise<UnlistenFn>;
const whole = (name: string): Listen<EventHandler<null>> => (handler) => shell().listen<null>(name, handler);
const unwrapped =
  <T>(name: string): Listen<(payload: T) => void> =>
  (handler) =>
    shell().listen<T>(name, (e: ShellEvent<T>) => handler(e.payload));

export const onExportProgress = unwrapped<ExportProgress>(EVENTS.exportProgress);
export const onHotkeyRecord = whole(EVENTS.hotkeyRecord);
export const onHotkeyPause = whole(EVENTS.hotkeyPause);
export const onHotkeyCancel = whole(EVENTS.hotkeyCancel);
export const onControlsStop = whole(EVENTS.controlsStop);
export const onControlsCancel = whole(EVENTS.controlsCancel);
export const onRegionSelected = unwrapped<RegionRect>(EVENTS.regionSelected);
export const onRegionCancelled = whole(EVENTS.regionCancelled);

export const emitControlsStop = () => shell().emit(EVENTS.controlsStop);
export const emitControlsCancel = () => shell().emit(EVENTS.controlsCancel);
export const emitRegionSelected = (rect: RegionRect) => shell().emit(EVENTS.regionSelected, rect);
export const emitRegionCancelled = () => shell().emit(EVENTS.regionCancelled);
