// The one interface between the page and whatever hosts it. Everything the page
// needs from the desktop shell goes through a ShellAdapter; nothing else in the
// page knows how the host is reached.

// The records of the shell's operations and what each operation sends and
// answers are generated from the desktop shell's table (ui/src/api/shell.gen.ts).
import type {
  DialogFilter,
  Monitor,
  MonitorArea,
  OpenDialogOptions,
  PageLogLevel,
  PhysicalPosition,
  PhysicalSize,
  SaveDialogOptions,
  ShellAnswers,
  ShellOperation,
  ShellRequests,
  WindowOperation,
  WindowOptions,
} from "../api/shell.gen";

/** The event object handed to listeners; `payload` holds the sent value. */
export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: ShellEvent<T>) => void;
export type UnlistenFn = () => void;

export type {
  DialogFilter,
  Monitor,
  MonitorArea,
  OpenDialogOptions,
  PageLogLevel,
  PhysicalPosition,
  PhysicalSize,
  SaveDialogOptions,
  ShellAnswers,
  ShellOperation,
  ShellRequests,
  WindowOperation,
  WindowOptions,
};

/** Operations on one window, addressed by its label. */
export interface ShellWindow {
  readonly label: string;
  /** Inner size in physical pixels. */
  innerSize(): Promise<ShellAnswers["innerSize"]>;
  scaleFactor(): Promise<ShellAnswers["scaleFactor"]>;
  /** Logical pixels. */
  setSize(width: number, height: number): Promise<void>;
  /** Logical pixels. */
  setMinSize(width: number, height: number): Promise<void>;
  /** Logical pixels. */
  setPosition(x: number, y: number): Promise<void>;
  setResizable(resizable: boolean): Promise<void>;
  center(): Promise<void>;
  minimize(): Promise<void>;
  unminimize(): Promise<void>;
  setFocus(): Promise<void>;
  close(): Promise<void>;
  /** Starts moving the window with the pointer button that is down right now. */
  startDragging(): Promise<void>;
}

// A window handle has one method per window operation of the shell's table.
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
type MustHold<T extends true> = T;
export type WindowHandleCoversOperations = MustHold<Same<Exclude<keyof ShellWindow, "label">, WindowOperation>>;

export interface ShellAdapter {
  /** Calls a backend command with one JSON object of arguments. Rejects with the command's one-line text. */
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  /** Calls a backend command with a raw byte body; its parameters travel as request headers. */
  invokeRaw<T = unknown>(cmd: string, body: Uint8Array, headers: Record<string, string>): Promise<T>;

  /** Listens to a named event from any window or the backend. */
  listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn>;
  /** Sends an event to every window of the program (this one included). */
  emit(event: string, payload?: unknown): Promise<void>;

  /** The window this page runs in. */
  currentWindow(): ShellWindow;
  /** Labels of every open window. */
  windowLabels(): Promise<string[]>;
  /** A handle for an open window, or null when none has that label. */
  getWindow(label: string): Promise<ShellWindow | null>;
  /** Creates a window; resolves once the shell reports it created. */
  createWindow(label: string, options: WindowOptions): Promise<ShellWindow>;

  monitors(): Promise<ShellAnswers["monitors"]>;
  primaryMonitor(): Promise<ShellAnswers["primaryMonitor"]>;

  /** A path (or paths when `multiple`), or null when cancelled. */
  openDialog(options: OpenDialogOptions): Promise<ShellAnswers["openDialog"]>;
  saveDialog(options: SaveDialogOptions): Promise<ShellAnswers["saveDialog"]>;
  confirm(message: string): Promise<boolean>;

  /** A URL through which the page can load a local file inside the allowed folders. */
  convertFileSrc(path: string): string;

  /** Writes one line about the page (an error, say) into the program's log. */
  log(level: PageLogLevel, message: string): Promise<void>;
}
