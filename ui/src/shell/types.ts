// The one interface between the page and whatever hosts it. Everything the page
// needs from the desktop shell goes through a ShellAdapter; nothing else in the
// page knows how the host is reached.

/** The event object handed to listeners; `payload` holds the sent value. */
export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: ShellEvent<T>) => void;
export type UnlistenFn = () => void;

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface PhysicalPosition {
  x: number;
  y: number;
}

/** One monitor; position and size in physical pixels. */
export interface Monitor {
  name: string | null;
  scaleFactor: number;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
}

/** Options of a new window; positions and sizes in logical pixels. */
export interface WindowOptions {
  url: string;
  title?: string;
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
  transparent?: boolean;
  decorations?: boolean;
  alwaysOnTop?: boolean;
  skipTaskbar?: boolean;
  resizable?: boolean;
  focus?: boolean;
  shadow?: boolean;
}

/** Operations on one window, addressed by its label. */
export interface ShellWindow {
  readonly label: string;
  /** Inner size in physical pixels. */
  innerSize(): Promise<PhysicalSize>;
  scaleFactor(): Promise<number>;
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

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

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

  monitors(): Promise<Monitor[]>;
  primaryMonitor(): Promise<Monitor | null>;

  /** A path (or paths when `multiple`), or null when cancelled. */
  openDialog(options: OpenDialogOptions): Promise<string | string[] | null>;
  saveDialog(options: SaveDialogOptions): Promise<string | null>;
  confirm(message: string): Promise<boolean>;

  /** A URL through which the page can load a local file inside the allowed folders. */
  convertFileSrc(path: string): string;

  /** Writes one line about the page (an error, say) into the program's log. */
  log(level: PageLogLevel, message: string): Promise<void>;
}

export type PageLogLevel = "error" | "warn" | "info";
