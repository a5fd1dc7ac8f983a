// The settings screen; its controls come later.
import { useAppStore } from "../../stores/appStore";

export function SettingsScreen() {
  const closeSettings = useAppStore((s) => s.closeSettings);
  return (
    <div className="settings" data-testid="settings-screen">
      <h1>Settings</h1>
      <button type="button" onClick={closeSettings}>
        Back
      </button>
    </div>
  );
}

export default SettingsScreen;
