// An in-memory shell for browser tests and for running the page in a plain
// browser. It answers commands from a scriptable table, records every call,
// keeps a pretend window list, and passes events between pages of the same
// origin over a BroadcastChannel, the way the desktop shell passes them
// between windows.
import { COMMAND_NAMES } from "../api/commands.gen";
import { ListenerTable } from "./events";
import type {
  EventHandler,
  Monitor,
  OpenDialogOptions,
  PageLogLevel,
  SaveDialogOptions,
  ShellAdapter,
  ShellAnswers,
  ShellWindow,
  UnlistenFn,
  WindowOperation,
  WindowOptions,
} from "./types";

/** An answer: a value, a function of the arguments (which may answer a promise), or a rejection text. */
export type StubAnswer = unknown | ((args: Record<string, unknown>) => unknown) | { reject: string };

export interface StubConfig {
  answers?: Record<string, StubAnswer>;
  monitors?: Monitor[];
  /** Defaults to the first monitor; null means the shell reports none. */
  primaryMonitor?: Monitor | null;
  /** Physical inner size of the current window. */
  innerSize?: ShellAnswers["innerSize"];
  scaleFactor?: ShellAnswers["scaleFactor"];
  openDialogResult?: ShellAnswers["openDialog"];
  saveDialogResult?: ShellAnswers["saveDialog"];
  confirmResult?: boolean;
  /**
   * Keeps what `save_settings` saves in local storage and answers
   * `get_settings` from it, so a reload sees the saved settings as the
   * desktop program would.
   */
  persistSettings?: boolean;
}

export const STUB_SETTINGS_KEY = "velquin-stub-settings";

export type StubCall =
  | { kind: "invoke"; cmd: string; args: Record<string, unknown> }
  | { kind: "invokeRaw"; cmd: string; bodyLength: number; headers: Record<string, string> }
  | { kind: "emit"; event: string; payload: unknown }
  | { kind: "window"; op: WindowOperation; label: string; args: unknown[] }
  | { kind: "createWindow"; label: string; options: WindowOptions }
  | { kind: "openDialog"; options: OpenDialogOptions }
  | { kind: "saveDialog"; options: SaveDialogOptions }
  | { kind: "confirm"; message: string }
  | { kind: "log"; level: PageLogLevel; message: string };

export interface StubWindowState {
  label: string;
  options: WindowOptions | null;
  width: number; // logical
  height: number; // logical
  minWidth: number | null;
  minHeight: number | null;
  x: number | null;
  y: number | null;
  resizable: boolean;
  minimized: boolean;
  focused: boolean;
}

export const STUB_CHANNEL = "velquin-stub-events";

export const DEFAULT_MONITOR: Monitor = {
  name: "stub-0",
  scaleFactor: 1,
  position: { x: 0, y: 0 },
  size: { width: 1920, height: 1080 },
  workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 } },
};

function defaultAnswers(): Record<string, StubAnswer> {
  return {
    get_settings: {
      defaultFps: 30,
      defaultQuality: "medium",
      countdownSecs: 3,
      hotkeysEnabled: true,
      captureCursor: false,
      onboardingDone: false,
      diagnostics: false,
    },
    check_permissions: { screenRecording: true, microphone: true },
    request_permissions: { screenRecording: true, microphone: true },
    ffmpeg_status: { available: true, path: "/usr/bin/ffmpeg", version: "ffmpeg version stub" },
    system_audio_available: false,
    ocr_available: true,
    file_exists: true,
    list_capture_targets: [],
    list_recent_projects: [],
    list_recording_assets: [],
    list_background_presets: [],
    list_custom_backgrounds: [],
    get_recording_state: { status: "idle", elapsedMs: 0 },
    media_server_info: { reject: "media server is not running" },
  };
}

const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err));

function isReject(answer: unknown): answer is { reject: string } {
  return !!answer && typeof answer === "object" && typeof (answer as { reject?: unknown }).reject === "string";
}

export class StubShell implements ShellAdapter {
  readonly calls: StubCall[] = [];
  readonly answers: Record<string, StubAnswer>;
  readonly windows = new Map<string, StubWindowState>();
  monitorList: Monitor[];
  primary: Monitor | null;
  scale: ShellAnswers["scaleFactor"];
  openDialogResult: ShellAnswers["openDialog"];
  saveDialogResult: ShellAnswers["saveDialog"];
  confirmResult: boolean;

  private readonly listeners = new ListenerTable();
  private readonly channel: BroadcastChannel | null;

  constructor(
    readonly label: string,
    config: StubConfig = {},
  ) {
    this.answers = { ...defaultAnswers(), ...(config.answers ?? {}) };
    this.monitorList = config.monitors ?? [DEFAULT_MONITOR];
    this.primary = config.primaryMonitor !== undefined ? config.primaryMonitor : (this.monitorList[0] ?? null);
    this.scale = config.scaleFactor ?? 1;
    this.openDialogResult = config.openDialogResult ?? null;
    this.saveDialogResult = config.saveDialogResult ?? null;
    this.confirmResult = config.confirmResult ?? true;
    if (config.persistSettings) this.persistSettings();
    const inner = config.innerSize ?? { width: 1280 * this.scale, height: 820 * this.scale };
    this.windows.set(label, this.newWindowState(label, null, inner.width / this.scale, inner.height / this.scale));
    this.channel = typeof BroadcastChannel === "function" ? new BroadcastChannel(STUB_CHANNEL) : null;
    if (this.channel) {
      this.channel.onmessage = (m: MessageEvent) => {
        const data = m.data as { event?: unknown; payload?: unknown };
        if (typeof data?.event === "string") this.listeners.dispatch(data.event, data.payload);
      };
    }
  }

  private persistSettings(): void {
    const fallback = this.answers.get_settings;
    this.answers.get_settings = () => {
      const saved = localStorage.getItem(STUB_SETTINGS_KEY);
      return saved !== null ? JSON.parse(saved) : fallback;
    };
    this.answers.save_settings = (args: Record<string, unknown>) => {
      localStorage.setItem(STUB_SETTINGS_KEY, JSON.stringify(args.newSettings));
      return null;
    };
  }

  private newWindowState(label: string, options: WindowOptions | null, width: number, height: number): StubWindowState {
    return {
      label,
      options,
      width,
      height,
      minWidth: options?.minWidth ?? null,
      minHeight: options?.minHeight ?? null,
      x: options?.x ?? null,
      y: options?.y ?? null,
      resizable: options?.resizable ?? true,
      minimized: false,
      focused: options?.focus ?? true,
    };
  }

  /** Sets the answer of a command for later calls. */
  setAnswer(cmd: string, answer: StubAnswer): void {
    this.answers[cmd] = answer;
  }

  /** Delivers an event to this page only, as the backend would. */
  deliver(event: string, payload?: unknown): void {
    this.listeners.dispatch(event, payload);
  }

  private answer(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    if (!(cmd in this.answers) && !(COMMAND_NAMES as readonly string[]).includes(cmd)) {
      return Promise.reject(`Command ${cmd} not found`);
    }
    const answer = this.answers[cmd];
    if (isReject(answer)) return Promise.reject(answer.reject);
    try {
      const value = typeof answer === "function" ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
      // A function may answer later with a promise, as a slow backend would.
      return Promise.resolve(value).then((v) => (v === undefined ? null : structuredClone(v)), (err) => Promise.reject(errorText(err)));
    } catch (err) {
      return Promise.reject(errorText(err));
    }
  }

  invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    this.calls.push({ kind: "invoke", cmd, args: structuredClone(args) });
    return this.answer(cmd, args) as Promise<T>;
  }

  invokeRaw<T>(cmd: string, body: Uint8Array, headers: Record<string, string>): Promise<T> {
    this.calls.push({ kind: "invokeRaw", cmd, bodyLength: body.byteLength, headers: { ...headers } });
    return this.answer(cmd, { headers }) as Promise<T>;
  }

  async listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
    return this.listeners.add(event, handler as EventHandler);
  }

  async log(level: PageLogLevel, message: string): Promise<void> {
    this.calls.push({ kind: "log", level, message });
  }

  async emit(event: string, payload?: unknown): Promise<void> {
    const value = payload === undefined ? null : payload;
    this.calls.push({ kind: "emit", event, payload: value });
    this.listeners.dispatch(event, value);
    this.channel?.postMessage({ event, payload: value });
  }

  private handle(label: string): ShellWindow {
    const state = () => {
      const s = this.windows.get(label);
      if (!s) throw `window ${label} not found`;
      return s;
    };
    const op = <T>(name: WindowOperation, args: unknown[], act: (s: StubWindowState) => T): Promise<T> => {
      this.calls.push({ kind: "window", op: name, label, args });
      try {
        return Promise.resolve(act(state()));
      } catch (err) {
        return Promise.reject(err);
      }
    };
    return {
      label,
      innerSize: () => op("innerSize", [], (s) => ({ width: s.width * this.scale, height: s.height * this.scale })),
      scaleFactor: () => op("scaleFactor", [], () => this.scale),
      setSize: (w, h) => op("setSize", [w, h], (s) => void ((s.width = w), (s.height = h))),
      setMinSize: (w, h) => op("setMinSize", [w, h], (s) => void ((s.minWidth = w), (s.minHeight = h))),
      setPosition: (x, y) => op("setPosition", [x, y], (s) => void ((s.x = x), (s.y = y))),
      setResizable: (r) => op("setResizable", [r], (s) => void (s.resizable = r)),
      center: () => op("center", [], () => undefined),
      minimize: () => op("minimize", [], (s) => void (s.minimized = true)),
      unminimize: () => op("unminimize", [], (s) => void (s.minimized = false)),
      setFocus: () => op("setFocus", [], (s) => void (s.focused = true)),
      close: () => op("close", [], (s) => void this.windows.delete(s.label)),
      startDragging: () => op("startDragging", [], () => undefined),
    };
  }

  currentWindow(): ShellWindow {
    return this.handle(this.label);
  }

  async windowLabels(): Promise<ShellAnswers["listWindows"]> {
    return [...this.windows.keys()];
  }

  async getWindow(label: string): Promise<ShellWindow | null> {
    return this.windows.has(label) ? this.handle(label) : null;
  }

  async createWindow(label: string, options: WindowOptions): Promise<ShellWindow> {
    this.calls.push({ kind: "createWindow", label, options: { ...options } });
    if (this.windows.has(label)) throw `a window labelled ${label} already exists`;
    this.windows.set(label, this.newWindowState(label, options, options.width ?? 800, options.height ?? 600));
    return this.handle(label);
  }

  async monitors(): Promise<ShellAnswers["monitors"]> {
    return structuredClone(this.monitorList);
  }

  async primaryMonitor(): Promise<ShellAnswers["primaryMonitor"]> {
    return this.primary ? structuredClone(this.primary) : null;
  }

  async openDialog(options: OpenDialogOptions): Promise<ShellAnswers["openDialog"]> {
    this.calls.push({ kind: "openDialog", options: structuredClone(options) });
    return this.openDialogResult;
  }

  async saveDialog(options: SaveDialogOptions): Promise<ShellAnswers["saveDialog"]> {
    this.calls.push({ kind: "saveDialog", options: structuredClone(options) });
    return this.saveDialogResult;
  }

  async confirm(message: string): Promise<boolean> {
    this.calls.push({ kind: "confirm", message });
    return this.confirmResult;
  }

  convertFileSrc(path: string): string {
    return `stub-asset://localhost/${encodeURIComponent(path)}`;
  }

  /** Stops listening to other pages (tests create many stubs). */
  dispose(): void {
    this.channel?.close();
  }
}
