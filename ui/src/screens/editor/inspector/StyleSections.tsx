// The Scene tab's four style sections over `project.style`: "Background"
// (solid, gradient, image with import and removal, ambient light),
// "Finishing" (padding, corners, shadow), "Frame" and "Canvas".
import { useEffect, useRef, useState } from "react";
import { importBackgroundImage, listBackgroundPresets, listCustomBackgrounds, removeCustomBackground } from "../../../api/commands";
import { openFileDialog } from "../../../api/dialogs";
import type { AspectPreset, BackgroundPreset, BackgroundStyle, FrameStyle, Project } from "../../../api/records";
import { mediaUrl } from "../../../app/media";
import { appStore, useAppStore } from "../../../stores/appStore";
import { fileBaseName } from "../../../ui/format";
import { InspectorSection } from "../../../ui/InspectorSection";
import { Blurb, ChoiceRow, ErrorBanner, Switch, ValueSlider, type Choice } from "./controls";
import {
  chooseBackgroundKind,
  firstImage,
  gradientPresets,
  replacementBackground,
  withImported,
  type BackgroundKind,
} from "./sceneRules";
import "./scene.css";

export const IMPORT_FAILED = "Couldn't import that image — it may be an unsupported format or too large (max 64 MB).";
export const REMOVE_FAILED = "Couldn't remove that background.";
export const AMBIENT_HINT =
  "The background glows with the colors at the edges of your video and follows it in real time as you play or scrub.";

const IMAGE_FILTER = { name: "Image", extensions: ["png", "jpg", "jpeg"] };

// A thumbnail's URL is worked out once per path and kept for the page's
// life, so re-created sections show their thumbnails without a new load.
const thumbUrls = new Map<string, string>();
function thumbUrl(path: string): string {
  let url = thumbUrls.get(path);
  if (url === undefined) {
    url = mediaUrl(path);
    thumbUrls.set(path, url);
  }
  return url;
}

const KINDS: readonly Choice<BackgroundKind>[] = [
  { value: "solid", label: "Solid" },
  { value: "gradient", label: "Gradient" },
  { value: "image", label: "Image" },
  { value: "ambient", label: "Ambient" },
];

const FRAMES: readonly Choice<FrameStyle>[] = [
  { value: "none", label: "None" },
  { value: "macos", label: "macOS" },
  { value: "browser", label: "Browser" },
];

const ASPECTS: readonly Choice<AspectPreset>[] = [
  { value: "auto", label: "Auto", title: "Follow the export preset / source" },
  { value: "16:9", label: "16:9", title: "16:9" },
  { value: "9:16", label: "9:16", title: "9:16" },
  { value: "1:1", label: "1:1", title: "1:1" },
  { value: "4:3", label: "4:3", title: "4:3" },
];

type Style = Project["style"];

function setBackground(background: BackgroundStyle) {
  appStore.getState().updateProject((p) => ({ ...p, style: { ...p.style, background } }), "bg");
}

function setStyle<K extends keyof Style>(field: K, value: Style[K]) {
  appStore.getState().updateProject((p) => ({ ...p, style: { ...p.style, [field]: value } }), `style-${field}`);
}

export function StyleSections() {
  const project = useAppStore((s) => s.project);
  const [builtIn, setBuiltIn] = useState<BackgroundPreset[]>([]);
  const [custom, setCustom] = useState<BackgroundPreset[]>([]);
  const [error, setError] = useState<string | null>(null);
  // The lists as last drawn and whether the sections still exist, for
  // answers that arrive later.
  const lists = useRef({ builtIn, custom });
  lists.current = { builtIn, custom };
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    // Both lists are asked at once; each answer stands on its own, and a
    // failed one leaves its list empty.
    listBackgroundPresets().then(
      (list) => alive.current && setBuiltIn(list ?? []),
      () => undefined,
    );
    listCustomBackgrounds().then(
      (list) => alive.current && setCustom(list ?? []),
      () => undefined,
    );
    return () => {
      alive.current = false;
    };
  }, []);

  if (!project) return null;
  const style = project.style;
  const bg = style.background;

  const importImage = async () => {
    let chosen: string | null;
    try {
      chosen = await openFileDialog({ multiple: false, filters: [IMAGE_FILTER] });
    } catch (err) {
      console.error("background import failed", err);
      if (alive.current) setError(IMPORT_FAILED);
      return;
    }
    if (!chosen) return;
    if (alive.current) setError(null);
    let added: BackgroundPreset;
    try {
      added = await importBackgroundImage(chosen);
    } catch (err) {
      console.error("background import failed", err);
      if (alive.current) setError(IMPORT_FAILED);
      return;
    }
    if (alive.current) setCustom((c) => withImported(c, added));
    setBackground({ kind: "image", path: added.path });
  };

  const removeImage = async (image: BackgroundPreset) => {
    setError(null);
    try {
      await removeCustomBackground(image.path);
    } catch (err) {
      console.error("background remove failed", err);
      if (alive.current) setError(REMOVE_FAILED);
      return;
    }
    const remaining = lists.current.custom.filter((c) => c.path !== image.path);
    if (alive.current) setCustom((c) => c.filter((x) => x.path !== image.path));
    const now = appStore.getState().project?.style.background;
    if (now?.kind === "image" && now.path === image.path) setBackground(replacementBackground(lists.current.builtIn, remaining));
  };

  const chooseKind = (kind: BackgroundKind) => {
    const action = chooseBackgroundKind(project, kind, firstImage(builtIn, custom));
    if (action.kind === "import") void importImage();
    else if (action.kind === "change") appStore.getState().updateProject(action.change, action.editKey);
  };

  const currentPath = bg.kind === "image" ? bg.path : null;
  const thumb = (image: BackgroundPreset) => (
    <button
      key={image.path}
      type="button"
      className={image.path === currentPath ? "bg-preset active" : "bg-preset"}
      aria-pressed={image.path === currentPath}
      title={image.name}
      aria-label={image.name}
      style={{ backgroundImage: `url("${thumbUrl(image.path)}")` }}
      onClick={() => setBackground({ kind: "image", path: image.path })}
    />
  );

  return (
    <>
      <InspectorSection title="Background">
        <div className="scene-background" data-testid="scene-background">
          <ChoiceRow choices={KINDS} value={bg.kind} onChoose={chooseKind} />
          {error !== null && <ErrorBanner>{error}</ErrorBanner>}
          {bg.kind === "solid" && (
            <label className="field scene-color">
              Color
              <input type="color" value={bg.color} onChange={(e) => setBackground({ kind: "solid", color: e.target.value })} />
            </label>
          )}
          {bg.kind === "gradient" && (
            <>
              <div className="row scene-colors">
                <label className="field scene-color">
                  From
                  <input type="color" value={bg.from} onChange={(e) => setBackground({ ...bg, from: e.target.value })} />
                </label>
                <label className="field scene-color">
                  To
                  <input type="color" value={bg.to} onChange={(e) => setBackground({ ...bg, to: e.target.value })} />
                </label>
              </div>
              <ValueSlider
                caption={`Angle — ${Math.round(bg.angleDeg)}°`}
                value={bg.angleDeg}
                min={0}
                max={360}
                step={1}
                onChange={(v) => setBackground({ ...bg, angleDeg: v })}
              />
              <div className="row swatches">
                {gradientPresets.map((g) => (
                  <button
                    key={`${g.from}-${g.to}`}
                    type="button"
                    className="swatch"
                    title={`${g.from} → ${g.to}`}
                    aria-label={`${g.from} → ${g.to}`}
                    style={{ background: `linear-gradient(${bg.angleDeg}deg, ${g.from}, ${g.to})` }}
                    onClick={() => setBackground({ kind: "gradient", from: g.from, to: g.to, angleDeg: bg.angleDeg })}
                  />
                ))}
              </div>
            </>
          )}
          {bg.kind === "image" && (
            <>
              {builtIn.length + custom.length > 0 && (
                <div className="bg-presets">
                  {builtIn.map(thumb)}
                  {custom.map((image) => (
                    <div key={`c:${image.path}`} className="bg-preset-wrap">
                      {thumb(image)}
                      <button
                        type="button"
                        className="bg-preset-remove"
                        title="Remove this background"
                        aria-label={`Remove background ${image.name}`}
                        onClick={(e) => {
                          e.stopPropagation();
                          void removeImage(image);
                        }}
                      >
                        ×
                      </button>
                    </div>
                  ))}
                </div>
              )}
              <div className="row scene-image-row">
                <span className="recorder-subtitle scene-image-name">{fileBaseName(bg.path)}</span>
                <div className="spacer" />
                <button type="button" onClick={() => void importImage()}>
                  Import image…
                </button>
              </div>
              <ValueSlider
                caption={`Blur — ${Math.round(style.backgroundBlur)}px`}
                value={style.backgroundBlur}
                min={0}
                max={40}
                step={1}
                onChange={(v) => setStyle("backgroundBlur", v)}
              />
            </>
          )}
          {bg.kind === "ambient" && (
            <>
              <Blurb className="ambient-hint">{AMBIENT_HINT}</Blurb>
              <ValueSlider
                caption={`Glow intensity — ${Math.round(bg.intensity)}`}
                value={bg.intensity}
                min={0}
                max={100}
                step={5}
                onChange={(v) => setBackground({ kind: "ambient", intensity: v })}
              />
            </>
          )}
        </div>
      </InspectorSection>

      <InspectorSection title="Finishing" defaultOpen={false}>
        <ValueSlider
          caption={`Padding — ${style.paddingPct.toFixed(1)}%`}
          value={style.paddingPct}
          min={0}
          max={20}
          step={0.5}
          onChange={(v) => setStyle("paddingPct", v)}
        />
        <ValueSlider
          caption={`Corner radius — ${style.cornerRadiusPct.toFixed(1)}%`}
          value={style.cornerRadiusPct}
          min={0}
          max={10}
          step={0.5}
          onChange={(v) => setStyle("cornerRadiusPct", v)}
        />
        <ValueSlider
          caption={`Shadow — ${Math.round(style.shadow)}`}
          value={style.shadow}
          min={0}
          max={100}
          step={5}
          onChange={(v) => setStyle("shadow", v)}
        />
      </InspectorSection>

      <InspectorSection title="Frame" defaultOpen={false}>
        <ChoiceRow choices={FRAMES} value={style.frame} onChoose={(v) => setStyle("frame", v)} />
      </InspectorSection>

      <InspectorSection title="Canvas" defaultOpen={false}>
        <ChoiceRow choices={ASPECTS} value={style.aspect} onChoose={(v) => setStyle("aspect", v)} />
        <Switch
          label="Auto-reframe — crop to canvas aspect, following the action"
          checked={style.autoReframe}
          onChange={(v) => setStyle("autoReframe", v)}
        />
        <Switch label="Motion blur during zoom moves" checked={style.motionBlur} onChange={(v) => setStyle("motionBlur", v)} />
      </InspectorSection>
    </>
  );
}

export default StyleSections;
