// The recorder screen. For now it carries the layout switch between the
// compact bar and the expanded form; sources and the recording flow come later.
import { useRecorderLayout } from "../../app/useRecorderLayout";
import { useAppStore } from "../../stores/appStore";

export default function RecorderScreen() {
  const settings = useAppStore((s) => s.settings);
  const openSettings = useAppStore((s) => s.openSettings);
  const onboardingDone = settings?.onboardingDone ?? false;
  const { expanded, setExpanded, barShellRef, expandBtnRef, collapseBtnRef } = useRecorderLayout("idle", onboardingDone);

  if (!expanded) {
    return (
      <div className="recorder is-collapsed" data-testid="recorder-screen">
        <div className="recorder-bar" ref={barShellRef}>
          <span className="recorder-bar-title">Velquin</span>
          <button type="button" className="ghost" onClick={openSettings}>
            Settings
          </button>
          <button
            type="button"
            className="ghost"
            ref={expandBtnRef}
            aria-label="Expand"
            data-testid="recorder-expand"
            onClick={() => setExpanded(true)}
          >
            Expand
          </button>
        </div>
      </div>
    );
  }

  return (
    <div className="recorder is-expanded" data-testid="recorder-screen">
      <header className="recorder-head">
        <h1>Velquin</h1>
        <button type="button" className="ghost" onClick={openSettings}>
          Settings
        </button>
        <button
          type="button"
          className="ghost"
          ref={collapseBtnRef}
          aria-label="Collapse"
          data-testid="recorder-collapse"
          onClick={() => setExpanded(false)}
        >
          Collapse
        </button>
      </header>
    </div>
  );
}
