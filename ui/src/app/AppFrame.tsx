// The main window's root: loads the settings and switches between the screens.
import { lazy, Suspense, useEffect } from "react";
import { getSettings } from "../api/commands";
import Onboarding from "../screens/onboarding/Onboarding";
import RecorderScreen from "../screens/recorder/RecorderScreen";
import { appStore, useAppStore } from "../stores/appStore";
import { leaveCompact } from "./windows";

const EditorScreen = lazy(() => import("../screens/editor/EditorScreen"));
const SettingsScreen = lazy(() => import("../screens/settings/SettingsScreen"));

/**
 * Loads the settings into the store. The page's start calls it beside its
 * other start-up request, so that the first paint already shows the screen
 * the settings decide (onboarding, compact bar or expanded recorder) instead
 * of a guess that a second paint replaces.
 */
export function loadSettings(): Promise<void> {
  return getSettings()
    .then((settings) => appStore.getState().setSettings(settings))
    .catch(() => undefined);
}

export default function AppFrame() {
  const screen = useAppStore((s) => s.screen);

  useEffect(() => {
    if (appStore.getState().settings === null) void loadSettings();
  }, []);

  useEffect(() => {
    if (screen !== "recorder") void leaveCompact();
  }, [screen]);

  return (
    <>
      <Suspense fallback={null}>
        {screen === "editor" ? <EditorScreen /> : screen === "settings" ? <SettingsScreen /> : <RecorderScreen />}
      </Suspense>
      <Onboarding />
    </>
  );
}
