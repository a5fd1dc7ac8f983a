import type { EventHandler, ShellEvent, UnlistenFn } from "./types";

/** Page-local table of event listeners, shared by both adapters. */
export class ListenerTable {
  private readonly byName = new Map<string, Set<EventHandler>>();

  add(event: string, handler: EventHandler): UnlistenFn {
    let set = this.byName.get(event);
    if (!set) {
      set = new Set();
      this.byName.set(event, set);
    }
    // A wrapper per subscription, so the same handler listening twice is
    // two subscriptions and each unlisten removes exactly one.
    const entry: EventHandler = (e) => handler(e);
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  }

  dispatch(event: string, payload: unknown): void {
    const set = this.byName.get(event);
    if (!set) return;
    const object: ShellEvent = { event, payload: payload === undefined ? null : payload };
    for (const handler of [...set]) {
      try {
        handler(object);
      } catch (err) {
        console.error(`listener of ${event} failed:`, err);
      }
    }
  }
}
