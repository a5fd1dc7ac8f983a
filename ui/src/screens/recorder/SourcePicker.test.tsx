import { act } from "react";
import { beforeEach, describe, expect, test } from "vitest";
import type { CaptureTarget } from "../../api/records";
import { SourcePicker } from "./SourcePicker";
import { testRootPerCase } from "../../testing/reactRoot";

const display = (id: number, title = ""): CaptureTarget => ({ id, kind: "display", title });
const windowsNamed = (...titles: string[]): CaptureTarget[] => titles.map((title, i) => ({ id: 100 + i, kind: "window", title }));

let picked: CaptureTarget[];

beforeEach(() => {
  picked = [];
});

const dom = testRootPerCase();

function render(targets: CaptureTarget[], selected: CaptureTarget | null = null) {
  act(() => dom.root.render(<SourcePicker targets={targets} selected={selected} onSelect={(t) => picked.push(t)} disabled={false} />));
}

function type(text: string) {
  const input = dom.host.querySelector<HTMLInputElement>(".window-search input")!;
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setValue.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const shownWindows = () => [...dom.host.querySelectorAll(".window-name")].map((e) => e.textContent);

describe("SourcePicker", () => {
  test.each([
    [0, false, false],
    [1, true, false],
    [4, true, false],
    [5, true, true],
  ])("%d windows: section %s, search box %s", (count, section, search) => {
    render([display(1), ...windowsNamed(...Array.from({ length: count }, (_, i) => `W${i}`))]);
    expect(!!dom.host.querySelector(".source-windows-head")).toBe(section);
    expect(!!dom.host.querySelector(".window-search")).toBe(search);
  });

  test("displays without a title are named by id; no display gives the empty line", () => {
    render([display(7), display(8, "Built-in")]);
    expect([...dom.host.querySelectorAll(".source-tile .name")].map((e) => e.textContent)).toEqual(["Display 7", "Built-in"]);
    render(windowsNamed("a"));
    expect(dom.host.querySelector(".source-grid")!.textContent).toBe("No displays found.");
  });

  test("the search filters by lower-cased title, shows the typed text when nothing matches, and clears", () => {
    render([display(1), ...windowsNamed("Terminal", "Browser — Docs", "Editor", "Mail", "Terminal 2")]);
    type("  TERM ");
    expect(shownWindows()).toEqual(["Terminal", "Terminal 2"]);
    type(" zzz ");
    expect(dom.host.querySelector(".window-empty")!.textContent).toBe("No windows match “ zzz ”.");
    act(() => dom.host.querySelector<HTMLButtonElement>(".window-search-clear")!.click());
    expect(shownWindows()).toHaveLength(5);
    expect(dom.host.querySelector(".window-search-clear")).toBeNull();
  });

  test("a search keeps filtering after the list shrinks and the box goes away", () => {
    const five = windowsNamed("Terminal", "Browser", "Editor", "Mail", "Music");
    render([display(1), ...five]);
    type("o");
    expect(shownWindows()).toEqual(["Browser", "Editor"]);
    render([display(1), ...five.slice(0, 4)]);
    expect(dom.host.querySelector(".window-search")).toBeNull();
    expect(shownWindows()).toEqual(["Browser", "Editor"]);
  });

  test("the selection is marked by kind and id, and a click selects", () => {
    const targets = [display(1), display(2), ...windowsNamed("One", "Two")];
    render(targets, { id: 2, kind: "display", title: "" });
    expect([...dom.host.querySelectorAll(".source-tile")].map((e) => e.classList.contains("selected"))).toEqual([false, true]);
    expect(dom.host.querySelectorAll(".tile-check")).toHaveLength(1);
    expect(dom.host.querySelectorAll(".window-item.selected")).toHaveLength(0);
    act(() => dom.host.querySelectorAll<HTMLButtonElement>(".window-item")[1].click());
    expect(picked).toEqual([targets[3]]);
  });
});
