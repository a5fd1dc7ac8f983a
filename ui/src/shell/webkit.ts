// The real window: the GTK/WebKitGTK shell. The wire protocol is described in
// PROTOCOL.md next to this file; keep both in step.
import { ListenerTable } from "./events";
import type {
  EventHandler,
  Monitor,
  OpenDialogOptions,
  PageLogLevel,
  SaveDialogOptions,
  ShellAdapter,
  ShellWindow,
  UnlistenFn,
  WindowOptions,
} from "./types";

export const APP_ORIGIN = "velquin://app";

interface MessageHandler {
  postMessage(text: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { invoke?: MessageHandler } };
    __velquinEvent?: (name: string, payload: unknown) => void;
  }
}

/** True when the page runs inside the desktop shell. */
export function webkitBridgeAvailable(w: Window = window): boolean {
  return typeof w.webkit?.messageHandlers?.invoke?.postMessage === "function";
}

/** The one-line text of a rejection, whatever form the engine gave it. */
export function rejectionText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  if (err && typeof err === "object" && "message" in err) return String((err as { message: unknown }).message);
  return String(err);
}

function decodeReply(reply: unknown): unknown {
  // The shell answers with JSON text; an empty answer means null.
  if (typeof reply !== "string") return reply ?? null;
  if (reply === "") return null;
  return JSON.parse(reply);
}

export class WebkitShell implements ShellAdapter {
  private readonly listeners = new ListenerTable();
  private readonly handler: MessageHandler;

  constructor(
    private readonly label: string,
    private readonly w: Window = window,
  ) {
    const handler = w.webkit?.messageHandlers?.invoke;
    if (!handler) throw new Error("the desktop shell's message handler is missing");
    this.handler = handler;
    w.__velquinEvent = (name, payload) => this.listeners.dispatch(name, payload);
  }

  private async post<T>(message: Record<string, unknown>): Promise<T> {
    let reply: unknown;
    try {
      reply = await this.handler.postMessage(JSON.stringify(message));
    } catch (err) {
      throw rejectionText(err);
    }
    return decodeReply(reply) as T;
  }

  invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.post<T>({ cmd, args });
  }

  async invokeRaw<T>(cmd: string, body: Uint8Array, headers: Record<string, string>): Promise<T> {
    let response: Response;
    try {
      response = await this.w.fetch(`${APP_ORIGIN}/__invoke/${encodeURIComponent(cmd)}`, {
        method: "POST",
        body: body as BodyInit,
        headers: { "content-type": "application/octet-stream", ...headers },
      });
    } catch (err) {
      throw rejectionText(err);
    }
    const text = await response.text();
    if (!response.ok) throw text;
    return decodeReply(text) as T;
  }

  async listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
    return this.listeners.add(event, handler as EventHandler);
  }

  emit(event: string, payload?: unknown): Promise<void> {
    return this.post<void>({ shell: "emit", event, payload: payload === undefined ? null : payload });
  }

  log(level: PageLogLevel, message: string): Promise<void> {
    return this.post<void>({ shell: "log", level, message });
  }

  private windowHandle(label: string): ShellWindow {
    const op = <T>(name: string, extra: Record<string, unknown> = {}) =>
      this.post<T>({ shell: name, label, ...extra });
    return {
      label,
      innerSize: () => op("innerSize"),
      scaleFactor: () => op("scaleFactor"),
      setSize: (width, height) => op("setSize", { width, height }),
      setMinSize: (width, height) => op("setMinSize", { width, height }),
      setPosition: (x, y) => op("setPosition", { x, y }),
      setResizable: (resizable) => op("setResizable", { resizable }),
      center: () => op("center"),
      minimize: () => op("minimize"),
      unminimize: () => op("unminimize"),
      setFocus: () => op("setFocus"),
      close: () => op("close"),
      startDragging: () => op("startDragging"),
    };
  }

  currentWindow(): ShellWindow {
    return this.windowHandle(this.label);
  }

  windowLabels(): Promise<string[]> {
    return this.post<string[]>({ shell: "listWindows" });
  }

  async getWindow(label: string): Promise<ShellWindow | null> {
    const labels = await this.windowLabels();
    return labels.includes(label) ? this.windowHandle(label) : null;
  }

  async createWindow(label: string, options: WindowOptions): Promise<ShellWindow> {
    await this.post<void>({ shell: "createWindow", label, options });
    return this.windowHandle(label);
  }

  monitors(): Promise<Monitor[]> {
    return this.post<Monitor[]>({ shell: "monitors" });
  }

  primaryMonitor(): Promise<Monitor | null> {
    return this.post<Monitor | null>({ shell: "primaryMonitor" });
  }

  openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
    return this.post({ shell: "openDialog", options });
  }

  saveDialog(options: SaveDialogOptions): Promise<string | null> {
    return this.post({ shell: "saveDialog", options });
  }

  async confirm(message: string): Promise<boolean> {
    // WebKitGTK shows its own modal dialog for window.confirm.
    return this.w.confirm(message);
  }

  convertFileSrc(path: string): string {
    return `${APP_ORIGIN}/__file/${encodeURIComponent(path)}`;
  }
}
