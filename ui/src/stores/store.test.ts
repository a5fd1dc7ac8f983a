import { describe, expect, it } from "vitest";
import { createStore } from "./store";

describe("createStore", () => {
  const make = () =>
    createStore<{ a: number; b: { x: number } }>(() => ({ a: 1, b: { x: 1 } }));

  it("returning the same state object notifies nobody", () => {
    const store = make();
    const before = store.getState();
    let calls = 0;
    store.subscribe(() => calls++);
    store.setState((s) => s);
    expect(store.getState()).toBe(before);
    expect(calls).toBe(0);
  });

  it("merges shallowly into a fresh object and passes new and previous state", () => {
    const store = make();
    const before = store.getState();
    const seen: unknown[] = [];
    const unsubscribe = store.subscribe((next, prev) => seen.push([next, prev]));
    store.setState({ a: 2 });
    const after = store.getState();
    expect(after).not.toBe(before);
    expect(after).toEqual({ a: 2, b: before.b });
    expect(after.b).toBe(before.b);
    expect(seen).toEqual([[after, before]]);
    unsubscribe();
    store.setState({ a: 3 });
    expect(seen).toHaveLength(1);
    expect(store.getInitialState()).toBe(before);
  });
});
