// The real window: the GTK/WebKitGTK shell. The wire protocol is described in
// PROTOCOL.md next to this file; keep both in step.
import { ListenerTable } from "./events";
import type {
  EventHandler,
  OpenDialogOptions,
  PageLogLevel,
  SaveDialogOptions,
  ShellAdapter,
  ShellAnswers,
  ShellOperation,
  ShellRequests,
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

/** What the shell uses of the page's window. */
export type ShellHostWindow = Pick<Window, "webkit" | "__velquinEvent" | "fetch" | "confirm">;

/** True when the page runs inside the desktop shell. */
export function webkitBridgeAvailable(w: ShellHostWindow = window): boolean {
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
    private readonly w: ShellHostWindow = window,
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

  /** One shell operation: its request and answer as the shell's table declares them. */
  private shellOp<N extends ShellOperation>(shell: N, request: ShellRequests[N]): Promise<ShellAnswers[N]> {
    return this.post<ShellAnswers[N]>({ shell, ...request });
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

  async emit(event: string, payload?: unknown): Promise<void> {
    await this.shellOp("emit", { event, payload: payload === undefined ? null : payload });
  }

  async log(level: PageLogLevel, message: string): Promise<void> {
    await this.shellOp("log", { level, message });
  }

  private windowHandle(label: string): ShellWindow {
    const done = async (answer: Promise<null>): Promise<void> => {
      await answer;
    };
    return {
      label,
      innerSize: () => this.shellOp("innerSize", { label }),
      scaleFactor: () => this.shellOp("scaleFactor", { label }),
      setSize: (width, height) => done(this.shellOp("setSize", { label, width, height })),
      setMinSize: (width, height) => done(this.shellOp("setMinSize", { label, width, height })),
      setPosition: (x, y) => done(this.shellOp("setPosition", { label, x, y })),
      setResizable: (resizable) => done(this.shellOp("setResizable", { label, resizable })),
      center: () => done(this.shellOp("center", { label })),
      minimize: () => done(this.shellOp("minimize", { label })),
      unminimize: () => done(this.shellOp("unminimize", { label })),
      setFocus: () => done(this.shellOp("setFocus", { label })),
      close: () => done(this.shellOp("close", { label })),
      startDragging: () => done(this.shellOp("startDragging", { label })),
    };
  }

  currentWindow(): ShellWindow {
    return this.windowHandle(this.label);
  }

  windowLabels(): Promise<string[]> {
    return this.shellOp("listWindows", {});
  }

  async getWindow(label: string): Promise<ShellWindow | null> {
    const labels = await this.windowLabels();
    return labels.includes(label) ? this.windowHandle(label) : null;
  }

  async createWindow(label: string, options: WindowOptions): Promise<ShellWindow> {
    await this.shellOp("createWindow", { label, options });
    return this.windowHandle(label);
  }

  monitors(): Promise<ShellAnswers["monitors"]> {
    return this.shellOp("monitors", {});
  }

  primaryMonitor(): Promise<ShellAnswers["primaryMonitor"]> {
    return this.shellOp("primaryMonitor", {});
  }

  openDialog(options: OpenDialogOptions): Promise<ShellAnswers["openDialog"]> {
    return this.shellOp("openDialog", { options });
  }

  saveDialog(options: SaveDialogOptions): Promise<ShellAnswers["saveDialog"]> {
    return this.shellOp("saveDialog", { options });
  }

  async confirm(message: string): Promise<boolean> {
    // WebKitGTK shows its own modal dialog for window.confirm.
    return this.w.confirm(message);
  }

  convertFileSrc(path: string): string {
    return `${APP_ORIGIN}/__file/${encodeURIComponent(path)}`;
  }
}
