import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, test } from "vitest";
import { Icon } from "./Icon";
import { ICON_NAMES } from "./icons";

const parse = (markup: string) => new DOMParser().parseFromString(markup, "image/svg+xml").documentElement;

describe("Icon", () => {
  test("the set holds all 45 drawings", () => {
    expect(ICON_NAMES).toHaveLength(45);
  });

  test.each(ICON_NAMES)("%s draws something", (name) => {
    const svg = parse(renderToStaticMarkup(<Icon name={name} />));
    expect(svg.childElementCount).toBeGreaterThan(0);
  });

  test.each(["nope", "", "toString", "constructor", "__proto__"])("unknown name %j draws an empty icon", (name) => {
    const svg = parse(renderToStaticMarkup(<Icon name={name} />));
    expect(svg.getAttribute("class")).toBe("icon");
    expect(svg.childElementCount).toBe(0);
  });

  test.each([
    [{}, { width: "18", "stroke-width": "2", class: "icon" }],
    [{ size: 14, strokeWidth: 2.5, className: "chev" }, { width: "14", "stroke-width": "2.5", class: "icon chev" }],
  ])("sizes and classes %j", (props, expected) => {
    const svg = parse(renderToStaticMarkup(<Icon name="check" {...props} />));
    for (const [attr, value] of Object.entries(expected)) expect(svg.getAttribute(attr)).toBe(value);
    expect(svg.getAttribute("viewBox")).toBe("0 0 24 24");
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    expect(svg.getAttribute("stroke")).toBe("currentColor");
    expect(svg.getAttribute("fill")).toBe("none");
  });

  test.each([
    ["play", true],
    ["record", true],
    ["check", false],
  ])("%s filled: %s", (name, filled) => {
    const svg = parse(renderToStaticMarkup(<Icon name={name} />));
    const group = svg.firstElementChild!;
    expect(group.tagName === "g" && group.getAttribute("fill") === "currentColor").toBe(filled);
  });
});
