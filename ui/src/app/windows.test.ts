import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setShell, type Monitor } from "../shell";
import { StubShell, type StubCall } from "../shell/stub";
import {
  enterCompact,
  isCompact,
  leaveCompact,
  openControlsWindow,
  openRegionWindow,
  pickMonitorForBounds,
  resetCompactState,
  resizeCompact,
} from "./windows";

const monitor = (x: number, y: number, width: number, height: number, scaleFactor: number): Monitor => ({
  name: `m${x}`,
  scaleFactor,
  position: { x, y },
  size: { width, height },
  workArea: { position: { x, y }, size: { width, height } },
});

let stub: StubShell;
const install = (s: StubShell) => {
  stub = s;
  setShell(s);
};
const windowOps = () =>
  stub.calls
    .filter((c): c is Extract<StubCall, { kind: "window" }> => c.kind === "window")
    .filter((c) => c.op !== "innerSize" && c.op !== "scaleFactor")
    .map((c) => [c.op, ...c.args]);

beforeEach(() => {
  resetCompactState();
  install(new StubShell("main"));
});
afterEach(() => {
  stub.dispose();
  setShell(null);
});

describe("openControlsWindow", () => {
  it("centres the bar 24 px above the bottom of the primary monitor", async () => {
    install(new StubShell("main", { monitors: [monitor(0, 0, 3840, 2160, 2)] }));
    await openControlsWindow();
    expect(stub.windows.get("controls")?.options).toEqual({
      url: "index.html?win=controls",
      x: 800,
      y: 1080 - 56 - 24,
      width: 320,
      height: 56,
      transparent: true,
      decorations: false,
      alwaysOnTop: true,
      skipTaskbar: true,
      resizable: false,
      focus: false,
      shadow: false,
    });
  });

  it("goes to (100, 100) without a primary monitor and replaces an older bar", async () => {
    install(new StubShell("main", { primaryMonitor: null }));
    await openControlsWindow();
    await openControlsWindow();
    expect(stub.windows.get("controls")?.options).toMatchObject({ x: 100, y: 100 });
    expect(windowOps()).toEqual([["close"]]);
  });
});

describe("openRegionWindow", () => {
  it("matches a scaled monitor through its logical position and covers it", async () => {
    const monitors = [monitor(0, 0, 2880, 1800, 2), monitor(2880, 0, 2880, 1800, 2)];
    install(new StubShell("main", { monitors, answers: { get_display_bounds: { x: 1440, y: 0, w: 1440, h: 900 } } }));
    expect(pickMonitorForBounds(monitors, { x: 1440, y: 0, w: 1440, h: 900 })).toBe(monitors[1]);
    await openRegionWindow("display", 2, "linux");
    expect(stub.windows.get("region")?.options).toMatchObject({
      url: "index.html?win=region",
      x: 1440,
      y: 0,
      width: 1440,
      height: 900,
      transparent: true,
      focus: true,
    });
    expect(stub.calls.filter((c) => c.kind === "invoke").map((c) => (c as { cmd: string; args: unknown }).args)).toEqual([
      { kind: "display", id: 2 },
      { label: "region", x: 1440, y: 0 },
    ]);
  });

  it("answers nothing when the display has no bounds", async () => {
    install(new StubShell("main", { answers: { get_display_bounds: null } }));
    await expect(openRegionWindow("display", 9, "linux")).resolves.toBeNull();
    expect(stub.windows.has("region")).toBe(false);
  });
});

describe("compact form", () => {
  it("a 30 px bar gets a 60 px window; entering twice remembers the expanded size once", async () => {
    install(new StubShell("main", { innerSize: { width: 2800, height: 1800 }, scaleFactor: 2 }));
    await enterCompact(30);
    await enterCompact(100.4);
    await resizeCompact(80);
    expect(isCompact()).toBe(true);
    await leaveCompact();
    expect(windowOps()).toEqual([
      ["setMinSize", 380, 60],
      ["setSize", 720, 60],
      ["setResizable", false],
      ["center"],
      ["setSize", 720, 100],
      ["setSize", 720, 80],
      ["setResizable", true],
      ["setSize", 1400, 900],
      ["center"],
      ["setMinSize", 980, 640],
    ]);
  });

  it("an expanded window narrower than 979 px is not remembered", async () => {
    install(new StubShell("main", { innerSize: { width: 978, height: 700 } }));
    await enterCompact(56);
    await leaveCompact();
    expect(windowOps()).toContainEqual(["setSize", 1280, 820]);
  });

  it("a leave asked while the enter is under way runs after it, and the window ends expanded", async () => {
    install(new StubShell("main", { innerSize: { width: 1280, height: 820 } }));
    // Not awaited: the editor opens while the bar is still being sized.
    const entering = enterCompact(56);
    const leaving = leaveCompact();
    await Promise.all([entering, leaving]);
    expect(isCompact()).toBe(false);
    const ops = windowOps();
    expect(ops.slice(-4)).toEqual([["setResizable", true], ["setSize", 1280, 820], ["center"], ["setMinSize", 980, 640]]);
    // Nothing of the compact form comes after the leave began.
    const leaveAt = ops.findIndex((op) => op[0] === "setResizable" && op[1] === true);
    expect(ops.slice(leaveAt).filter((op) => (op[0] === "setSize" && op[1] === 720) || (op[0] === "setResizable" && op[1] === false))).toEqual([]);
  });

  it("resize and leave do nothing unless compact", async () => {
    await resizeCompact(90);
    await leaveCompact();
    expect(windowOps()).toEqual([]);
  });
});
