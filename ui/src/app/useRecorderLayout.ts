// Drives the main window between the compact recorder bar and the expanded form.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { enterCompact, leaveCompact, resizeCompact } from "./windows";

export const EXPANDED_STORAGE_KEY = "velquin.recorder.expanded";

export type RecordingPhase = "idle" | "countdown" | "starting" | "recording" | "stopping";

function readExpanded(): boolean {
  try {
    return window.localStorage.getItem(EXPANDED_STORAGE_KEY) === "1";
  } catch {
    return false;
  }
}

function storeExpanded(expanded: boolean): void {
  try {
    window.localStorage.setItem(EXPANDED_STORAGE_KEY, expanded ? "1" : "0");
  } catch {
    // the choice is simply not remembered
  }
}

export interface RecorderLayout {
  expanded: boolean;
  setExpanded: (expanded: boolean) => void;
  barShellRef: RefObject<HTMLDivElement | null>;
  expandBtnRef: RefObject<HTMLButtonElement | null>;
  collapseBtnRef: RefObject<HTMLButtonElement | null>;
}

export function useRecorderLayout(phase: RecordingPhase | string, onboardingDone: boolean): RecorderLayout {
  const [expanded, setExpandedState] = useState(readExpanded);
  const toggled = useRef(false);
  const barShellRef = useRef<HTMLDivElement | null>(null);
  const expandBtnRef = useRef<HTMLButtonElement | null>(null);
  const collapseBtnRef = useRef<HTMLButtonElement | null>(null);

  useEffect(() => {
    if (!toggled.current) return;
    (expanded ? collapseBtnRef : expandBtnRef).current?.focus();
  }, [expanded]);

  useEffect(() => {
    if (phase === "recording" || phase === "stopping" || expanded || !onboardingDone) {
      void leaveCompact();
      return;
    }
    const bar = barShellRef.current;
    if (!bar) return;
    let last = 0;
    const measure = () => {
      const h = bar.offsetHeight;
      // The observer also reports the size it starts with; only changes count.
      if (h <= 0 || h === last) return;
      const first = last === 0;
      last = h;
      void (first ? enterCompact(h) : resizeCompact(h));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(bar);
    return () => observer.disconnect();
  }, [expanded, phase, onboardingDone]);

  const setExpanded = useCallback((value: boolean) => {
    toggled.current = true;
    storeExpanded(value);
    if (value) {
      // Grow the window first, so the large layout never renders into the bar.
      void leaveCompact().finally(() => setExpandedState(true));
    } else {
      setExpandedState(false);
    }
  }, []);

  return { expanded, setExpanded, barShellRef, expandBtnRef, collapseBtnRef };
}
