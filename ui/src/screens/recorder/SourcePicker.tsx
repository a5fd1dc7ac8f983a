// The displays and windows that can be recorded. The window search box shows
// only for long lists, but a search typed earlier keeps filtering when the
// list shrinks and the box goes away.
import { memo, useMemo, useState } from "react";
import type { CaptureTarget } from "../../api/records";
import { Icon } from "../../ui/Icon";

/** More windows than this and the search box appears. */
export const WINDOW_SEARCH_MIN = 5;

export function sameTarget(a: CaptureTarget | null | undefined, b: CaptureTarget | null | undefined): boolean {
  return !!a && !!b && a.kind === b.kind && a.id === b.id;
}

/** A target's shown name: its title, or "Display " and its id when the title is empty. */
export function targetName(t: CaptureTarget): string {
  return t.title === "" ? `Display ${t.id}` : t.title;
}

export interface SourcePickerProps {
  targets: CaptureTarget[];
  selected: CaptureTarget | null;
  onSelect: (target: CaptureTarget) => void;
  disabled: boolean;
}

function SourcePickerImpl({ targets, selected, onSelect, disabled }: SourcePickerProps) {
  const [search, setSearch] = useState("");
  const query = search.trim().toLowerCase();
  const displays = useMemo(() => targets.filter((t) => t.kind === "display"), [targets]);
  const windows = useMemo(() => targets.filter((t) => t.kind === "window"), [targets]);
  const matching = useMemo(
    () => (query === "" ? windows : windows.filter((t) => t.title.toLowerCase().includes(query))),
    [windows, query],
  );

  return (
    <div className="source-picker">
      <div className="panel-title">Screens</div>
      <div className="source-grid">
        {displays.length === 0 && <p className="recorder-subtitle">No displays found.</p>}
        {displays.map((t) => {
          const isSelected = sameTarget(t, selected);
          return (
            <button
              key={`${t.kind}:${t.id}`}
              type="button"
              className={isSelected ? "source-tile selected" : "source-tile"}
              disabled={disabled}
              onClick={() => onSelect(t)}
            >
              <span className="source-thumb" aria-hidden="true">
                <span className="source-thumb-corner tl" />
                <span className="source-thumb-corner tr" />
                <span className="source-thumb-corner bl" />
                <span className="source-thumb-corner br" />
              </span>
              <span className="source-tile-foot">
                <span className="glyph">
                  <Icon name="monitor" size={16} className="source-tile-ico" />
                </span>
                <span className="name">{targetName(t)}</span>
              </span>
              {isSelected && (
                <span className="tile-check">
                  <Icon name="check" size={13} strokeWidth={2.5} />
                </span>
              )}
            </button>
          );
        })}
      </div>
      {windows.length > 0 && (
        <>
          <div className="row source-windows-head">
            <div className="panel-title">Windows</div>
            <div className="spacer" />
            {windows.length >= WINDOW_SEARCH_MIN && (
              <label className="window-search">
                <Icon name="search" size={14} />
                <input
                  type="text"
                  placeholder="Search windows…"
                  aria-label="Search windows"
                  value={search}
                  disabled={disabled}
                  onChange={(e) => setSearch(e.target.value)}
                />
                {search !== "" && (
                  <button type="button" className="ghost window-search-clear" aria-label="Clear search" onClick={() => setSearch("")}>
                    <Icon name="x" size={13} />
                  </button>
                )}
              </label>
            )}
          </div>
          <div className="window-list">
            {matching.map((t) => (
              <button
                key={`${t.kind}:${t.id}`}
                type="button"
                className={sameTarget(t, selected) ? "window-item selected" : "window-item"}
                title={t.title}
                disabled={disabled}
                onClick={() => onSelect(t)}
              >
                <Icon name="window" size={16} />
                <span className="window-name">{t.title}</span>
              </button>
            ))}
            {matching.length === 0 && <div className="window-empty">{`No windows match “${search}”.`}</div>}
          </div>
        </>
      )}
    </div>
  );
}

export const SourcePicker = memo(SourcePickerImpl);
export default SourcePicker;
