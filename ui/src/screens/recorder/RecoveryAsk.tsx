// Asked before the editor opens on another project while a session recovered
// from an earlier run still waits for the user's choice: the one recovery
// copy would otherwise be overwritten by the other project's edits, or
// deleted when the user leaves it.
import type { Project } from "../../api/records";

/** Restore the recovered session instead, discard it, or keep it on disk for later. */
export type RecoveryChoice = "restore" | "discard" | "keep";

export interface RecoveryAskProps {
  recovered: Project;
  onChoose: (choice: RecoveryChoice) => void;
}

export function RecoveryAsk({ recovered, onChoose }: RecoveryAskProps) {
  return (
    <div className="modal-overlay" data-testid="recovery-ask-overlay">
      <div className="modal recovery-ask" role="alertdialog" aria-modal="true" aria-labelledby="recovery-ask-title" data-testid="recovery-ask">
        <h2 id="recovery-ask-title">Restore the unsaved session first?</h2>
        <p className="hint">
          {recovered.name !== "" ? `“${recovered.name}” has` : "A session has"} unsaved changes from a previous run. Kept for
          later, it stays on disk and is offered again when you come back here.
        </p>
        <div className="row recovery-ask-actions">
          <button type="button" className="ghost" onClick={() => onChoose("keep")}>
            Keep for later
          </button>
          <div className="spacer" />
          <button type="button" className="ghost" onClick={() => onChoose("discard")}>
            Discard
          </button>
          <button type="button" className="primary" autoFocus onClick={() => onChoose("restore")}>
            Restore
          </button>
        </div>
      </div>
    </div>
  );
}
