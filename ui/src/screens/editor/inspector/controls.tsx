// The few control shapes every inspector section is built from: a value
// slider whose caption carries its value, a switch row, a row of choice
// buttons, hints and an error banner. Sections pass the visible caption text
// in full ("Padding — 6.0%"), so what the user reads is written in one place.
import type { ReactNode } from "react";

export interface ValueSliderProps {
  /** The caption with its value and unit, as shown. */
  caption: ReactNode;
  value: number;
  min: number;
  max: number;
  step: number;
  disabled?: boolean;
  title?: string;
  onChange: (value: number) => void;
}

export function ValueSlider({ caption, value, min, max, step, disabled, title, onChange }: ValueSliderProps) {
  return (
    <label className="field" title={title}>
      {caption}
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={disabled}
        onChange={(e) => onChange(Number(e.target.value))}
      />
    </label>
  );
}

export interface SwitchProps {
  label: ReactNode;
  checked: boolean;
  disabled?: boolean;
  title?: string;
  onChange: (checked: boolean) => void;
}

export function Switch({ label, checked, disabled, title, onChange }: SwitchProps) {
  return (
    <label className="row toggle-row" title={title}>
      <input type="checkbox" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      {label}
    </label>
  );
}

export interface Choice<T extends string> {
  value: T;
  label: ReactNode;
  title?: string;
  disabled?: boolean;
  ariaLabel?: string;
}

export interface ChoiceRowProps<T extends string> {
  choices: readonly Choice<T>[];
  /** The current value; null marks no button. */
  value: T | null;
  onChoose: (value: T) => void;
  /** Whether the buttons carry aria-pressed (most rows do). */
  pressed?: boolean;
  disabled?: boolean;
}

export function ChoiceRow<T extends string>({ choices, value, onChoose, pressed = true, disabled }: ChoiceRowProps<T>) {
  return (
    <div className="row bg-kind-tabs">
      {choices.map((c) => (
        <button
          key={c.value}
          type="button"
          className={c.value === value ? "primary" : undefined}
          aria-pressed={pressed ? c.value === value : undefined}
          aria-label={c.ariaLabel}
          title={c.title}
          disabled={disabled || c.disabled}
          onClick={() => onChoose(c.value)}
        >
          {c.label}
        </button>
      ))}
    </div>
  );
}

export function Hint({ children }: { children: ReactNode }) {
  return <div className="hint">{children}</div>;
}

/** A short explanatory paragraph under a control. */
export function Blurb({ children, className }: { children: ReactNode; className?: string }) {
  return <p className={className ? `recorder-subtitle ${className}` : "recorder-subtitle"}>{children}</p>;
}

export function ErrorBanner({ children }: { children: ReactNode }) {
  return (
    <div className="banner error" role="alert">
      {children}
    </div>
  );
}
