// A screen that throws while it draws would leave the window blank, with no
// way on. This boundary around each window's root shows what happened and a
// way back instead; the main window first keeps unsaved work as the recovery
// copy, which the recorder screen offers to restore.
import { Component, useEffect, useState, type ErrorInfo, type ReactNode } from "react";
import { saveRecovery } from "../api/commands";
import { rejectionText } from "../shell/webkit";
import type { PageLogLevel } from "../shell/types";
import { appStore } from "../stores/appStore";
import { errorDescription } from "./pageErrors";

/** What keeping the work gave: nothing to keep, kept, or the reason it failed. */
export type KeptWork = { kind: "nothing" } | { kind: "kept" } | { kind: "failed"; reason: string };

/** The open project of the main window, when it has unsaved changes, goes to the recovery copy. */
export async function keepUnsavedWork(): Promise<KeptWork> {
  const { project, dirty, recoveryHeld } = appStore.getState();
  if (!project || !dirty) return { kind: "nothing" };
  // The one recovery copy holds an earlier session the user kept for later.
  if (recoveryHeld) return { kind: "failed", reason: "the recovery copy holds an earlier unsaved session, kept for later" };
  try {
    await saveRecovery(project);
    return { kind: "kept" };
  } catch (err) {
    return { kind: "failed", reason: rejectionText(err) };
  }
}

export interface PageErrorBoundaryProps {
  children: ReactNode;
  /** True in the main window, whose way back is the recorder screen. */
  main: boolean;
  log: (level: PageLogLevel, message: string) => void;
  keepWork?: () => Promise<KeptWork>;
  /** Starts the window's page afresh (the way back). */
  reload?: () => void;
}

interface State {
  error: unknown;
  failed: boolean;
  /** Keeping the work, started once the failure is caught. */
  kept: Promise<KeptWork> | null;
}

const NOTHING_TO_KEEP: Promise<KeptWork> = Promise.resolve({ kind: "nothing" });

export class PageErrorBoundary extends Component<PageErrorBoundaryProps, State> {
  state: State = { error: null, failed: false, kept: null };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    const where = info.componentStack ? `\n${info.componentStack.trim()}` : "";
    this.props.log("error", `a screen failed: ${errorDescription(error)}${where}`);
    if (this.state.kept === null) this.setState({ kept: this.props.keepWork ? this.props.keepWork() : NOTHING_TO_KEEP });
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <PageFailure
        error={this.state.error}
        main={this.props.main}
        kept={this.state.kept}
        reload={this.props.reload ?? (() => window.location.reload())}
      />
    );
  }
}

interface PageFailureProps {
  error: unknown;
  main: boolean;
  kept: Promise<KeptWork> | null;
  reload: () => void;
}

function PageFailure({ error, main, kept, reload }: PageFailureProps) {
  const [work, setWork] = useState<KeptWork | null>(null);
  const [leaving, setLeaving] = useState(false);
  useEffect(() => {
    if (!kept) return;
    let live = true;
    void kept.then((k) => {
      if (live) setWork(k);
    });
    return () => {
      live = false;
    };
  }, [kept]);
  const message = error instanceof Error ? error.message : rejectionText(error);
  const goBack = async () => {
    setLeaving(true);
    // The recovery copy must be on disk before the page that offers it starts.
    await kept?.catch(() => undefined);
    reload();
  };
  return (
    <div className="page-failure" role="alert" data-testid="page-failure">
      <div className="page-failure-card">
        <h2>Something went wrong</h2>
        <p>This window stopped working because of an error in Velquin.</p>
        {work?.kind === "kept" && <p>Your unsaved changes are kept as a recovery copy: the recorder screen offers to restore them.</p>}
        {work?.kind === "failed" && <p className="page-failure-warn">Your unsaved changes could not be kept: {work.reason}</p>}
        {message !== "" && <p className="hint page-failure-detail">{message}</p>}
        <button className="primary" disabled={leaving} onClick={() => void goBack()}>
          {main ? "Back to the recorder" : "Reload"}
        </button>
      </div>
    </div>
  );
}
