// Picks the shell the page runs on and hands it to everyone else.
import { StubShell, type StubConfig } from "./stub";
import type { ShellAdapter } from "./types";
import { WebkitShell, webkitBridgeAvailable } from "./webkit";

export type * from "./types";

let current: ShellAdapter | null = null;

declare global {
  interface Window {
    /** Set by browser tests before the page loads to script the stub shell. */
    __velquinStubConfig?: StubConfig;
    /** The stub shell, when the page runs on it. */
    __velquinStub?: StubShell;
  }
}

/** The label of the window this page runs in, from its `win` query value. */
export function labelForWin(win: string | null): string {
  return win === "controls" || win === "region" ? win : "main";
}

/** Chooses the desktop shell when its bridge is present, else the in-memory stub. */
export function installShell(label: string, w: Window = window): ShellAdapter {
  if (webkitBridgeAvailable(w)) {
    current = new WebkitShell(label, w);
  } else {
    const stub = new StubShell(label, w.__velquinStubConfig ?? {});
    w.__velquinStub = stub;
    current = stub;
  }
  return current;
}

export function setShell(shell: ShellAdapter | null): void {
  current = shell;
}

export function shell(): ShellAdapter {
  if (!current) throw new Error("no shell installed");
  return current;
}

export function isStubShell(s: ShellAdapter = shell()): s is StubShell {
  return s instanceof StubShell;
}
