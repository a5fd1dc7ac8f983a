import { describe, expect, it } from "vitest";
import type { BackgroundPreset, BackgroundStyle, CameraOperator, FilmEmulation, FilmPreset, OperatorPreset, Project } from "../../../api/records";
import { newProject } from "../../../motion/project";
import {
  chooseBackgroundKind,
  clickFilmPreset,
  clickOperatorPreset,
  filmStockOf,
  filmWord,
  firstImage,
  operatorWord,
  replacementBackground,
  withImported,
  type BackgroundKind,
} from "./sceneRules";

const preset = (id: string): BackgroundPreset => ({ id, name: id, path: `/bg/${id}.png` });

function project(background: BackgroundStyle, paddingPct = 6): Project {
  const p = newProject({
    videoPath: "/r/recording.mp4",
    cursorDataPath: "/r/cursor.json",
    width: 1920,
    height: 1080,
    fps: 30,
    durationMs: 5000,
    hasAudio: false,
    cursorReliable: true,
    cursorCaptured: false,
  });
  return { ...p, style: { ...p.style, background, paddingPct } };
}

describe("intensity words", () => {
  // Both scales break at 25, 55 and 80: each edge and the value just below it.
  it.each([
    [0, "Subtle", "Whisper"],
    [24.9, "Subtle", "Whisper"],
    [25, "Balanced", "Subtle"],
    [54, "Balanced", "Subtle"],
    [55, "Strong", "Cinematic"],
    [79.5, "Strong", "Cinematic"],
    [80, "Full", "Full stock"],
    [100, "Full", "Full stock"],
  ])("at %d the camera operator reads %s and the film %s", (v, camera, film) => {
    expect([operatorWord(v), filmWord(v)]).toEqual([camera, film]);
  });
});

describe("camera-operator preset click", () => {
  const cases: [string, CameraOperator, OperatorPreset, CameraOperator][] = [
    ["the current preset clears it and keeps the intensity", { preset: "vlog", intensity: 30 }, "vlog", { preset: null, intensity: 30 }],
    ["another preset keeps an intensity above 0", { preset: "vlog", intensity: 30 }, "horror", { preset: "horror", intensity: 30 }],
    ["a preset after none keeps an intensity above 0", { preset: null, intensity: 30 }, "vlog", { preset: "vlog", intensity: 30 }],
    ["a preset over intensity 0 starts at 50", { preset: null, intensity: 0 }, "cinematic", { preset: "cinematic", intensity: 50 }],
    ["switching presets at intensity 0 starts at 50", { preset: "action", intensity: 0 }, "sports", { preset: "sports", intensity: 50 }],
  ];
  it.each(cases)("%s", (_, before, clicked, after) => {
    expect(clickOperatorPreset(before, clicked)).toEqual(after);
  });
});

describe("film preset click", () => {
  const cases: [string, FilmEmulation, FilmPreset, FilmEmulation][] = [
    ["Noir jumps to full intensity", { preset: "classic", intensity: 20 }, "noir", { preset: "noir", intensity: 100 }],
    ["another stock keeps the intensity", { preset: "noir", intensity: 100 }, "cinema", { preset: "cinema", intensity: 100 }],
    ["another stock keeps a low intensity", { preset: "vintage", intensity: 20 }, "bleach", { preset: "bleach", intensity: 20 }],
    ["the current stock stays chosen", { preset: "cinema", intensity: 40 }, "cinema", { preset: "cinema", intensity: 40 }],
  ];
  it.each(cases)("%s", (_, before, clicked, after) => {
    expect(clickFilmPreset(before, clicked)).toEqual(after);
  });

  it("an unknown stored stock shows the blurb of Classic", () => {
    expect(filmStockOf("kodachrome").key).toBe("classic");
    expect(filmStockOf("bleach").label).toBe("Bleach Bypass");
  });
});

describe("background kind buttons", () => {
  const gradient: BackgroundStyle = { kind: "gradient", from: "#000000", to: "#ffffff", angleDeg: 45 };
  const solid: BackgroundStyle = { kind: "solid", color: "#123456" };
  const wallpaper = preset("wall");
  // [what, current background, padding, clicked kind, image known, background after, padding after, edit key]
  const cases: [string, BackgroundStyle, number, BackgroundKind, BackgroundPreset | null, BackgroundStyle, number, string | null][] = [
    ["Solid starts from the default colour", gradient, 6, "solid", null, { kind: "solid", color: "#1e1e2e" }, 6, "bg"],
    ["Gradient starts from the first swatch at 135°", solid, 6, "gradient", null, { kind: "gradient", from: "#1e1e2e", to: "#89b4fa", angleDeg: 135 }, 6, "bg"],
    ["Image takes the known image", solid, 6, "image", wallpaper, { kind: "image", path: "/bg/wall.png" }, 6, "bg"],
    ["Ambient raises padding 6 to 8", solid, 6, "ambient", null, { kind: "ambient", intensity: 65 }, 8, null],
    ["Ambient raises padding 7.5 to 8", gradient, 7.5, "ambient", null, { kind: "ambient", intensity: 65 }, 8, null],
    ["Ambient keeps padding 8", solid, 8, "ambient", null, { kind: "ambient", intensity: 65 }, 8, null],
    ["Ambient keeps padding 12", solid, 12, "ambient", null, { kind: "ambient", intensity: 65 }, 12, null],
  ];
  it.each(cases)("%s", (_, before, padding, kind, image, after, paddingAfter, editKey) => {
    const p = project(before, padding);
    const action = chooseBackgroundKind(p, kind, image);
    if (action.kind !== "change") throw new Error(`expected a change, got ${action.kind}`);
    const next = action.change(p);
    expect([next.style.background, next.style.paddingPct, action.editKey]).toEqual([after, paddingAfter, editKey]);
    // The rest of the style is copied, not lost, and the old project is untouched.
    expect({ ...next.style, background: null, paddingPct: null }).toEqual({ ...p.style, background: null, paddingPct: null });
    expect(p.style.background).toEqual(before);
  });

  it.each<[string, BackgroundStyle, BackgroundKind, BackgroundPreset | null, string]>([
    ["the current kind does nothing", solid, "solid", null, "none"],
    ["the current image kind does nothing, even with images known", { kind: "image", path: "/x.png" }, "image", wallpaper, "none"],
    ["Image without any known image starts an import", solid, "image", null, "import"],
  ])("%s", (_, before, kind, image, expected) => {
    expect(chooseBackgroundKind(project(before), kind, image).kind).toBe(expected);
  });
});

describe("which image stands in", () => {
  const [a, b, c] = [preset("a"), preset("b"), preset("c")];
  it.each<[string, BackgroundPreset[], BackgroundPreset[], BackgroundPreset | null]>([
    ["a built-in wallpaper comes first", [a], [b, c], a],
    ["then the first imported image", [], [b, c], b],
    ["none when nothing is known", [], [], null],
  ])("%s", (_, builtIn, custom, expected) => {
    expect(firstImage(builtIn, custom)).toEqual(expected);
    const replaced = replacementBackground(builtIn, custom);
    expect(replaced).toEqual(expected ? { kind: "image", path: expected.path } : { kind: "gradient", from: "#1e1e2e", to: "#89b4fa", angleDeg: 135 });
  });

  it("an imported image goes first and replaces an older entry of its path", () => {
    const again = { ...b, name: "b again" };
    expect(withImported([a, b, c], again)).toEqual([again, a, c]);
    expect(withImported([], a)).toEqual([a]);
  });
});
