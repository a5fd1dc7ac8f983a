// Page start: pick the root from `?win=`, mark the body, probe the media
// server, then render.
import * as React from "react";
import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import * as commands from "../api/commands";
import * as events from "../api/events";
import { newProject } from "../motion/project";
import ControlsWidget from "../screens/controls/ControlsWidget";
import RegionPicker from "../screens/region/RegionPicker";
import * as film from "../preview/film";
import * as filmGpu from "../preview/filmGpu";
import { installShell, isStubShell, labelForWin } from "../shell";
import { appStore } from "../stores/appStore";
import { Icon } from "../ui/Icon";
import { InspectorSection } from "../ui/InspectorSection";
import AppFrame, { loadSettings } from "./AppFrame";
import { keepUnsavedWork, PageErrorBoundary } from "./PageErrorBoundary";
import { installPageErrorLog, limitedPageLog } from "./pageErrors";
import { mediaServer, mediaUrl, probeMediaServer } from "./media";
import * as platformModule from "./platform";
import * as windows from "./windows";

/** The longest the main window's first paint waits for the settings. */
const SETTINGS_WAIT_MS = 1500;

export function readWin(search: string): string | null {
  return new URLSearchParams(search).get("win");
}

export function rootFor(win: string | null): ComponentType {
  if (win === "controls") return ControlsWidget;
  if (win === "region") return RegionPicker;
  return AppFrame;
}

declare global {
  interface Window {
    /** Page internals for tests: on the stub shell, and the store alone in a WebDriver session. */
    __velquinTest?: Record<string, unknown>;
  }
}

/** Page internals for browser tests on the stub shell. */
function installTestHandle(): void {
  window.__velquinTest = {
    mediaUrl,
    mediaServer,
    appStore,
    commands,
    events,
    windows,
    newProject,
    platform: platformModule,
    // Lets a browser test mount shared components on their own.
    ui: { React, createRoot, Icon, InspectorSection },
    // The preview's film grade, both paths, on the browser's own WebGL2.
    film: { ...film, ...filmGpu },
    // Lets a browser test mount the editor's timeline on its own.
    timeline: async () => ({
      ...(await import("../screens/editor/timeline/Timeline")),
      editorStore: (await import("../stores/editorStore")).editorStore,
    }),
    // Lets a browser test mount the export dialog on its own.
    exportDialog: async () => (await import("../screens/editor/export/ExportDialog")).ExportDialog,
    // Lets a browser test draw preview frames into a canvas of its own.
    preview: async () => ({
      ...(await import("../motion/cinematic")),
      ...(await import("../preview/compositor")),
      ...(await import("../preview/overlays")),
    }),
  };
}

export async function boot(): Promise<void> {
  const win = readWin(window.location.search);
  if (win !== null) document.body.dataset.win = win;
  const sh = installShell(labelForWin(win));
  // From here on, whatever the page does not catch reaches the program's log.
  const pageLog = limitedPageLog((level, message) => sh.log(level, message));
  installPageErrorLog(window, pageLog);
  if (isStubShell(sh)) {
    installTestHandle();
  } else if (navigator.webdriver) {
    // A WebDriver session of the desktop program: the end-to-end tests read
    // the open project from the store; the preview's tests and benchmark load
    // their tools (editor store, frame timer) on demand.
    window.__velquinTest = { appStore, previewTools: () => import("../preview/benchHook") };
  }
  const Root = rootFor(win);
  const main = Root === AppFrame;
  // The main window's first paint waits for its settings, but not for long:
  // a late answer still lands in the store and the screen follows it.
  const settingsOrLater = main
    ? Promise.race([loadSettings(), new Promise<void>((resolve) => setTimeout(resolve, SETTINGS_WAIT_MS))])
    : undefined;
  await Promise.all([probeMediaServer(), settingsOrLater]);
  const element = document.getElementById("root");
  if (!element) throw new Error("the page has no #root element");
  createRoot(element).render(
    <StrictMode>
      <PageErrorBoundary main={main} log={pageLog} keepWork={main ? keepUnsavedWork : undefined}>
        <Root />
      </PageErrorBoundary>
    </StrictMode>,
  );
  if (isStubShell(sh)) document.documentElement.dataset.booted = "1";
}
