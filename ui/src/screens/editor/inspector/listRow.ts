// Keys of the clickable rows of the inspector's lists.
import type { KeyboardEvent } from "react";

/** Enter and Space act like a click on a list row (Space would scroll otherwise). */
export function rowKeys(act: () => void) {
  return (e: KeyboardEvent) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    act();
  };
}
