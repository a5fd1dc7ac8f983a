import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import type { CaptureTarget } from "../../api/records";
import { SourcePicker } from "./SourcePicker";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const display = (id: number, title = ""): CaptureTarget => ({ id, kind: "display", title });
const windowsNamed = (...titles: string[]): CaptureTarget[] => titles.map((title, i) => ({ id: 100 + i, kind: "window", title }));

let host: HTMLDivElement;
let root: Root;
let picked: CaptureTarget[];

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  picked = [];
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

function render(targets: CaptureTarget[], selected: CaptureTarget | null = null) {
  act(() => root.render(<SourcePicker targets={targets} selected={selected} onSelect={(t) => picked.push(t)} disabled={false} />));
}

function type(text: string) {
  const input = host.querySelector<HTMLInputElement>(".window-search input")!;
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setValue.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const shownWindows = () => [...host.querySelectorAll(".window-name")].map((e) => e.textContent);

describe("SourcePicker", () => {
  test.each([
    [0, false, false],
    [1, true, false],
    [4, true, false],
    [5, true, true],
  ])("%d windows: section %s, search box %s", (count, section, search) => {
    render([display(1), ...windowsNamed(...Array.from({ length: count }, (_, i) => `W${i}`))]);
    expect(!!host.querySelector(".source-windows-head")).toBe(section);
    expect(!!host.querySelector(".window-search")).toBe(search);
  });

  test("displays without a title are named by id; no display gives the empty line", () => {
    render([display(7), display(8, "Built-in")]);
    expect([...host.querySelectorAll(".source-tile .name")].map((e) => e.textContent)).toEqual(["Display 7", "Built-in"]);
    render(windowsNamed("a"));
    expect(host.querySelector(".source-grid")!.textContent).toBe("No displays found.");
  });

  test("the search filters by lower-cased title, shows the typed text when nothing matches, and clears", () => {
    render([display(1), ...windowsNamed("Terminal", "Browser — Docs", "Editor", "Mail", "Terminal 2")]);
    type("  TERM ");
    expect(shownWindows()).toEqual(["Terminal", "Terminal 2"]);
    type(" zzz ");
    expect(host.querySelector(".window-empty")!.textContent).toBe("No windows match “ zzz ”.");
    act(() => host.querySelector<HTMLButtonElement>(".window-search-clear")!.click());
    expect(shownWindows()).toHaveLength(5);
    expect(host.querySelector(".window-search-clear")).toBeNull();
  });

  test("a search keeps filtering after the list shrinks and the box goes away", () => {
    const five = windowsNamed("Terminal", "Browser", "Editor", "Mail", "Music");
    render([display(1), ...five]);
    type("o");
    expect(shownWindows()).toEqual(["Browser", "Editor"]);
    render([display(1), ...five.slice(0, 4)]);
    expect(host.querySelector(".window-search")).toBeNull();
    expect(shownWindows()).toEqual(["Browser", "Editor"]);
  });

  test("the selection is marked by kind and id, and a click selects", () => {
    const targets = [display(1), display(2), ...windowsNamed("One", "Two")];
    render(targets, { id: 2, kind: "display", title: "" });
    expect([...host.querySelectorAll(".source-tile")].map((e) => e.classList.contains("selected"))).toEqual([false, true]);
    expect(host.querySelectorAll(".tile-check")).toHaveLength(1);
    expect(host.querySelectorAll(".window-item.selected")).toHaveLength(0);
    act(() => host.querySelectorAll<HTMLButtonElement>(".window-item")[1].click());
    expect(picked).toEqual([targets[3]]);
  });
});
