// A small external store: one state object of data and actions, a shallow
// merge on every change, synchronous notification, and a React hook that
// re-renders only when the selected value changes by identity.
import { useSyncExternalStore } from "react";

export type Listener<T> = (state: T, previous: T) => void;
export type SetState<T> = (partial: Partial<T> | T | ((state: T) => Partial<T> | T)) => void;
export type GetState<T> = () => T;

export interface Store<T> {
  getState: GetState<T>;
  setState: SetState<T>;
  getInitialState: () => T;
  subscribe: (listener: Listener<T>) => () => void;
}

export function createStore<T extends object>(init: (set: SetState<T>, get: GetState<T>) => T): Store<T> {
  let state: T;
  const listeners = new Set<Listener<T>>();
  const setState: SetState<T> = (partial) => {
    const next = typeof partial === "function" ? (partial as (s: T) => Partial<T> | T)(state) : partial;
    if (Object.is(next, state)) return;
    const previous = state;
    state = Object.assign({}, state, next);
    for (const listener of [...listeners]) listener(state, previous);
  };
  const getState = () => state;
  state = init(setState, getState);
  const initial = state;
  return {
    getState,
    setState,
    getInitialState: () => initial,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

export function useStore<T, U>(store: Store<T>, selector: (state: T) => U): U {
  return useSyncExternalStore(
    store.subscribe,
    () => selector(store.getState()),
    () => selector(store.getInitialState()),
  );
}
