// The secondary windows and the main window's compact and expanded forms.
import { fullscreenWindowOnDisplay, getDisplayBounds } from "../api/commands";
import type { CaptureTargetKind, DisplayBounds } from "../api/records";
import { shell, type Monitor, type ShellWindow, type WindowOptions } from "../shell";
import { platform, type Platform } from "./platform";

export const COMPACT_WIDTH = 720;
export const COMPACT_MIN = { width: 380, height: 60 };
export const EXPANDED_MIN = { width: 980, height: 640 };
export const EXPANDED_DEFAULT = { width: 1280, height: 820 };
export const CONTROLS_SIZE = { width: 320, height: 56 };
const CONTROLS_BOTTOM_GAP = 24;

const OVERLAY_OPTIONS = {
  transparent: true,
  decorations: false,
  alwaysOnTop: true,
  skipTaskbar: true,
  resizable: false,
  shadow: false,
} satisfies Partial<WindowOptions>;

const scaleOf = (m: Monitor) => (m.scaleFactor ? m.scaleFactor : 1);

/** Closes the window with that label if it exists; failures are ignored. */
export async function closeWindow(label: string): Promise<void> {
  try {
    const w = await shell().getWindow(label);
    await w?.close();
  } catch {
    // the window stays as it was
  }
}

/** The monitor nearest to the bounds, matching its physical or its logical position. */
export function pickMonitorForBounds(monitors: Monitor[], bounds: DisplayBounds): Monitor | null {
  let best: Monitor | null = null;
  let bestDistance = Infinity;
  for (const m of monitors) {
    const s = scaleOf(m);
    const physical = Math.hypot(m.position.x - bounds.x, m.position.y - bounds.y);
    const logical = Math.hypot(m.position.x / s - bounds.x, m.position.y / s - bounds.y);
    const distance = Math.min(physical, logical);
    if (distance < bestDistance) {
      best = m;
      bestDistance = distance;
    }
  }
  return best;
}

export async function openRegionWindow(
  kind: CaptureTargetKind,
  id: number,
  p: Platform = platform,
): Promise<ShellWindow | null> {
  const bounds = await getDisplayBounds(kind, id);
  if (!bounds) return null;
  const sh = shell();
  let monitor = pickMonitorForBounds(await sh.monitors(), bounds);
  if (!monitor) monitor = await sh.primaryMonitor();
  if (!monitor) return null;
  const s = scaleOf(monitor);
  await closeWindow("region");
  const x = monitor.position.x / s;
  const y = monitor.position.y / s;
  const win = await sh.createWindow("region", {
    url: "index.html?win=region",
    x,
    y,
    width: monitor.size.width / s,
    height: monitor.size.height / s,
    ...OVERLAY_OPTIONS,
    focus: true,
  });
  if (p === "linux") {
    // The window manager may not honour the position of an undecorated window;
    // the shell puts it fullscreen on the monitor under (x, y). A failure leaves it placed.
    fullscreenWindowOnDisplay("region", x, y).catch(() => undefined);
  }
  return win;
}

export async function openControlsWindow(): Promise<ShellWindow> {
  const sh = shell();
  const monitor = await sh.primaryMonitor();
  await closeWindow("controls");
  let x = 100;
  let y = 100;
  if (monitor) {
    const s = scaleOf(monitor);
    x = monitor.position.x / s + (monitor.size.width / s - CONTROLS_SIZE.width) / 2;
    y = monitor.position.y / s + monitor.size.height / s - CONTROLS_SIZE.height - CONTROLS_BOTTOM_GAP;
  }
  return sh.createWindow("controls", {
    url: "index.html?win=controls",
    x,
    y,
    ...CONTROLS_SIZE,
    ...OVERLAY_OPTIONS,
    focus: false,
  });
}

// ---- compact form of the main window (module state, one copy per window) ----
let compact = false;
let rememberedExpanded: { width: number; height: number } | null = null;

export function isCompact(): boolean {
  return compact;
}

/** Forgets the compact state; for tests. */
export function resetCompactState(): void {
  compact = false;
  formChanges = Promise.resolve();
  rememberedExpanded = null;
}

async function swallow(step: () => Promise<unknown>): Promise<void> {
  try {
    await step();
  } catch {
    // a failed window operation leaves the window as it was
  }
}

async function rememberExpandedSize(): Promise<void> {
  await swallow(async () => {
    const w = shell().currentWindow();
    const size = await w.innerSize();
    const scale = (await w.scaleFactor()) || 1;
    const width = size.width / scale;
    const height = size.height / scale;
    if (width >= EXPANDED_MIN.width - 1) {
      rememberedExpanded = { width: Math.round(width), height: Math.round(height) };
    }
  });
}

const compactHeight = (h: number) => Math.max(COMPACT_MIN.height, Math.round(h));

// The form changes run one after another, in the order they were asked for:
// each is several window operations with answers awaited between them, and a
// leave asked while an enter is still under way (the editor opened at once
// after the page loaded) must not be overtaken by the enter's last steps,
// which would lock the editor into the bar's size.
let formChanges: Promise<void> = Promise.resolve();

function inOrder(change: () => Promise<void>): Promise<void> {
  const done = formChanges.then(change);
  formChanges = done.catch(() => undefined);
  return done;
}

export function enterCompact(h: number): Promise<void> {
  const height = compactHeight(h);
  // Raised before anything waits, so that overlapping calls see the compact form.
  const entering = !compact;
  compact = true;
  return inOrder(async () => {
    if (!compact) return; // left again before its turn
    const w = shell().currentWindow();
    if (entering) {
      await rememberExpandedSize();
      await swallow(() => w.setMinSize(COMPACT_MIN.width, COMPACT_MIN.height));
    }
    await swallow(() => w.setSize(COMPACT_WIDTH, height));
    if (entering) {
      await swallow(() => w.setResizable(false));
      await swallow(() => w.center());
    }
  });
}

export function resizeCompact(h: number): Promise<void> {
  if (!compact) return Promise.resolve();
  return inOrder(async () => {
    if (!compact) return;
    await swallow(() => shell().currentWindow().setSize(COMPACT_WIDTH, compactHeight(h)));
  });
}

export function leaveCompact(): Promise<void> {
  if (!compact) return Promise.resolve();
  compact = false;
  return inOrder(async () => {
    const w = shell().currentWindow();
    const size = rememberedExpanded ?? EXPANDED_DEFAULT;
    await swallow(() => w.setResizable(true));
    await swallow(() => w.setSize(size.width, size.height));
    await swallow(() => w.center());
    await swallow(() => w.setMinSize(EXPANDED_MIN.width, EXPANDED_MIN.height));
  });
}
