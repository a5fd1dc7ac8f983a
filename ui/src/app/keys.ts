// The page's one keydown listener. Screens and their parts register layers of
// key rules; a key press goes to the first rule that matches it, in a fixed
// order of levels rather than in the order the listeners happened to be
// installed:
//
//   1. "overlay": an open menu, dialog or overlay (the timeline's context
//      menu, the countdown before a recording, the region picker);
//   2. a focused text field keeps its keys: below this line only rules that
//      say `whileTyping` act while the user types;
//   3. "selection": what acts on the selected block (Escape, Delete);
//   4. "global": the screen's own shortcuts (play, undo, redo, save).
//
// Within a level the layer registered first wins.
import { useEffect, useRef } from "react";

export type KeyLevel = "overlay" | "selection" | "global";

/** The levels from the highest to the lowest; "typing" is the line a focused text field draws. */
export const KEY_LEVELS: readonly (KeyLevel | "typing")[] = ["overlay", "typing", "selection", "global"];

/** What a rule needs to know of a key press. */
export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export interface KeyRule<A extends string = string> {
  /** The action the layer runs for this key. */
  action: A;
  level: KeyLevel;
  match: (k: KeyPress) => boolean;
  /** Acts even while a text field has the focus (rules of the overlay level always do). */
  whileTyping?: boolean;
  /** Suppresses the browser's own action for the key. */
  preventDefault?: boolean;
  /** The key goes no further: no later listener of the page sees it. */
  final?: boolean;
}

/** The command or control key, whichever the platform uses for shortcuts. */
export const withMod = (k: KeyPress): boolean => k.metaKey || k.ctrlKey;

/**
 * Input types that take no typed text: a key pressed on one of them (a
 * slider moved, a switch flipped) is meant for the shortcuts.
 */
const NON_TEXT_INPUTS: ReadonlySet<string> = new Set(["range", "checkbox", "radio", "color", "button", "submit", "reset", "file", "image", "hidden"]);

/** What the typing test needs to know of the focused element. */
export interface KeyTarget {
  tagName: string;
  type?: string;
  isContentEditable?: boolean;
}

/**
 * Whether keys go to a field the user types in: text inputs, text areas,
 * select boxes and editable elements. Sliders, switches and buttons do not
 * count, so the shortcuts keep working after one was used.
 */
export function isTypingTarget(el: KeyTarget | null): boolean {
  if (!el) return false;
  if (el.isContentEditable) return true;
  const tag = el.tagName.toUpperCase();
  if (tag === "TEXTAREA" || tag === "SELECT") return true;
  return tag === "INPUT" && !NON_TEXT_INPUTS.has((el.type ?? "text").toLowerCase());
}

function isTypingElement(target: EventTarget | null): boolean {
  if (typeof HTMLElement === "undefined" || !(target instanceof HTMLElement)) return false;
  const type = target instanceof HTMLInputElement ? target.type : undefined;
  return isTypingTarget({ tagName: target.tagName, type, isContentEditable: target.isContentEditable });
}

const levelRank = (level: KeyLevel): number => KEY_LEVELS.indexOf(level);
const TYPING_RANK = KEY_LEVELS.indexOf("typing");

/**
 * The rule a key press goes to: the highest level first, and within a level
 * the earliest rule; null when none takes it. While a text field has the
 * focus, rules below the typing line act only when they say `whileTyping`.
 */
export function pickKeyRule<R extends KeyRule>(rules: readonly R[], press: KeyPress, typing: boolean): R | null {
  let best: R | null = null;
  for (const rule of rules) {
    const rank = levelRank(rule.level);
    if (typing && rank > TYPING_RANK && !rule.whileTyping) continue;
    if (!rule.match(press)) continue;
    if (best === null || rank < levelRank(best.level)) best = rule;
  }
  return best;
}

interface Layer {
  rules: readonly KeyRule[];
  run: (action: string) => void;
}

type Bound = KeyRule & { layer: Layer };

const layers: Layer[] = [];
let listening = false;

function onKeyDown(e: KeyboardEvent): void {
  const bound: Bound[] = layers.flatMap((layer) => layer.rules.map((rule) => ({ ...rule, layer })));
  const rule = pickKeyRule(bound, e, isTypingElement(e.target));
  if (!rule) return;
  if (rule.preventDefault) e.preventDefault();
  if (rule.final) e.stopImmediatePropagation();
  rule.layer.run(rule.action);
}

/**
 * Adds a layer of rules; `run` gets the action of each key press that one of
 * them takes. Answers the function that removes the layer again. The window's
 * listener is installed with the first layer and then stays, ahead of every
 * window listener added later, which a `final` rule keeps the key from.
 */
export function addKeyLayer<A extends string>(rules: readonly KeyRule<A>[], run: (action: A) => void): () => void {
  const layer: Layer = { rules, run: run as (action: string) => void };
  layers.push(layer);
  if (!listening) {
    listening = true;
    window.addEventListener("keydown", onKeyDown);
  }
  return () => {
    const i = layers.indexOf(layer);
    if (i >= 0) layers.splice(i, 1);
  };
}

/**
 * Keeps a layer of rules registered while the component is mounted and
 * `active` holds. `rules` should be a constant: a new list registers the
 * layer again (at the end of its level). `run` may change on every render.
 */
export function useKeyLayer<A extends string>(rules: readonly KeyRule<A>[], run: (action: A) => void, active = true): void {
  const runRef = useRef(run);
  useEffect(() => {
    runRef.current = run;
  });
  useEffect(() => {
    if (!active) return;
    return addKeyLayer(rules, (action) => runRef.current(action));
  }, [rules, active]);
}
