// The main window's root: loads the settings and switches between the screens.
import { lazy, Suspense, useEffect } from "react";
import { getSettings } from "../api/commands";
import Onboarding from "../screens/onboarding/Onboarding";
import RecorderScreen from "../screens/recorder/RecorderScreen";
import { appStore, useAppStore } from "../stores/appStore";
import { leaveCompact } from "./windows";

const EditorScreen = lazy(() => import("../screens/editor/EditorScreen"));
const SettingsScreen = lazy(() => import("../screens/settings/SettingsScreen"));

export default function AppFrame() {
  const screen = useAppStore((s) => s.screen);

  useEffect(() => {
    getSettings()
      .then((settings) => appStore.getState().setSettings(settings))
      .catch(() => undefined);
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
