import { afterEach, describe, expect, it, vi } from "vitest";
import { addKeyLayer, isTypingTarget, type KeyRule } from "./keys";

describe("which focused element takes the keys", () => {
  // [element, whether the shortcuts stand aside]
  it.each([
    [{ tagName: "INPUT", type: "text" }, true],
    [{ tagName: "INPUT" }, true],
    [{ tagName: "INPUT", type: "search" }, true],
    [{ tagName: "INPUT", type: "number" }, true],
    [{ tagName: "TEXTAREA" }, true],
    [{ tagName: "SELECT" }, true],
    [{ tagName: "DIV", isContentEditable: true }, true],
    [{ tagName: "INPUT", type: "range" }, false],
    [{ tagName: "INPUT", type: "checkbox" }, false],
    [{ tagName: "INPUT", type: "radio" }, false],
    [{ tagName: "INPUT", type: "color" }, false],
    [{ tagName: "BUTTON", type: "button" }, false],
    [{ tagName: "DIV" }, false],
  ])("%j: %s", (el, typing) => expect(isTypingTarget(el)).toBe(typing));

  it("nothing focused is not typing", () => expect(isTypingTarget(null)).toBe(false));
});

describe("the page's keydown listener", () => {
  const removers: (() => void)[] = [];
  afterEach(() => {
    removers.splice(0).forEach((remove) => remove());
    document.body.replaceChildren();
  });

  const escape = (level: KeyRule["level"], extra: Partial<KeyRule> = {}): KeyRule => ({ action: level, level, match: (k) => k.key === "Escape", ...extra });
  const layer = (rules: KeyRule[]) => {
    const run = vi.fn();
    removers.push(addKeyLayer(rules, run));
    return run;
  };
  const press = (key: string, target: EventTarget = window) => {
    const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
    target.dispatchEvent(e);
    return e;
  };

  it("a higher level wins whatever the order the layers came in", () => {
    const global = layer([escape("global", { whileTyping: true })]);
    const selection = layer([escape("selection", { whileTyping: true })]);
    const overlay = layer([escape("overlay")]);
    press("Escape");
    expect([overlay.mock.calls, selection.mock.calls, global.mock.calls]).toEqual([[["overlay"]], [], []]);
  });

  it("within a level the layer registered first wins, and a removed layer no longer acts", () => {
    const first = layer([escape("selection")]);
    const second = layer([escape("selection")]);
    press("Escape");
    removers.shift()?.();
    press("Escape");
    expect([first.mock.calls.length, second.mock.calls.length]).toEqual([1, 1]);
  });

  it("a final rule keeps the key from later window listeners; others let it pass", () => {
    const seen = vi.fn();
    layer([escape("overlay", { final: true, preventDefault: true }), { action: "x", level: "global", match: (k) => k.key === "x" }]);
    window.addEventListener("keydown", seen);
    try {
      const esc = press("Escape");
      const x = press("x");
      expect([esc.defaultPrevented, x.defaultPrevented, seen.mock.calls.length]).toEqual([true, false, 1]);
    } finally {
      window.removeEventListener("keydown", seen);
    }
  });

  // [focused element, keys the text field keeps]
  it.each([
    ["a text field", () => Object.assign(document.createElement("input"), { type: "text" }), ["overlay", "selection-typing"]],
    ["a slider", () => Object.assign(document.createElement("input"), { type: "range" }), ["overlay", "selection-typing", "selection", "global"]],
    ["a switch", () => Object.assign(document.createElement("input"), { type: "checkbox" }), ["overlay", "selection-typing", "selection", "global"]],
    ["a text area", () => document.createElement("textarea"), ["overlay", "selection-typing"]],
  ])("keys pressed in %s", (_what, make, acting) => {
    const ran: string[] = [];
    removers.push(
      addKeyLayer(
        [
          { action: "overlay", level: "overlay", match: (k) => k.key === "o" },
          { action: "selection-typing", level: "selection", whileTyping: true, match: (k) => k.key === "t" },
          { action: "selection", level: "selection", match: (k) => k.key === "s" },
          { action: "global", level: "global", match: (k) => k.key === "g" },
        ],
        (a) => ran.push(a),
      ),
    );
    const el = make();
    document.body.append(el);
    for (const key of ["o", "t", "s", "g"]) press(key, el);
    expect(ran).toEqual(acting);
  });
});
