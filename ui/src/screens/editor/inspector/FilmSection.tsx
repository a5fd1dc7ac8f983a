// The "Film Emulation" section of the Scene tab: six film stocks and how
// strongly the look is laid over the picture. Intensity 0 is the look off,
// so there is no separate "off" choice.
import { useAppStore } from "../../../stores/appStore";
import { InspectorSection } from "../../../ui/InspectorSection";
import { Blurb, ValueSlider } from "./controls";
import { clickFilmPreset, filmStockOf, filmStocks, filmWord } from "./sceneRules";
import "./scene.css";

export function FilmSection() {
  const project = useAppStore((s) => s.project);
  const updateProject = useAppStore((s) => s.updateProject);
  const film = project?.film;
  if (!project || !film) return null;

  return (
    <InspectorSection title="Film Emulation" defaultOpen={false}>
      <div className="film-presets" data-testid="film-presets">
        {filmStocks.map((stock) => (
          <button
            key={stock.key}
            type="button"
            className={stock.key === film.preset ? "film-preset active" : "film-preset"}
            aria-pressed={stock.key === film.preset}
            title={stock.blurb}
            onClick={() => updateProject((p) => ({ ...p, film: clickFilmPreset(p.film, stock.key) }), "film-preset")}
          >
            <span className="film-preset-swatch" style={{ background: `linear-gradient(135deg, ${stock.swatch[0]}, ${stock.swatch[1]})` }} />
            {stock.label}
          </button>
        ))}
      </div>
      <ValueSlider
        caption={`Intensity — ${Math.round(film.intensity)} · ${filmWord(film.intensity)}`}
        value={film.intensity}
        min={0}
        max={100}
        step={1}
        onChange={(v) => updateProject((p) => ({ ...p, film: { ...p.film, intensity: v } }), "film-intensity")}
      />
      <Blurb>{filmStockOf(film.preset).blurb}</Blurb>
    </InspectorSection>
  );
}

export default FilmSection;
