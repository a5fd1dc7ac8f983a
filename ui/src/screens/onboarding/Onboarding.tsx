// First-run guide; shown only once the settings are loaded and say it is not done.
import { useAppStore } from "../../stores/appStore";

export default function Onboarding() {
  const settings = useAppStore((s) => s.settings);
  if (!settings || settings.onboardingDone) return null;
  return <div className="onboarding" data-testid="onboarding" />;
}
