// Turns a local file path into a URL a video or image element can load.
import { mediaServerInfo } from "../api/commands";
import type { MediaServerInfo } from "../api/records";
import { shell } from "../shell";
import { platform, type Platform } from "./platform";

export const MEDIA_SERVER_WARNING =
  "media server unavailable — falling back to the asset protocol (video preview may not work on Linux)";

let serverInfo: MediaServerInfo | null = null;

export function setMediaServer(info: MediaServerInfo | null): void {
  serverInfo = info;
}

export function mediaServer(): MediaServerInfo | null {
  return serverInfo;
}

/** Asks for the loopback media server once at boot, on Linux only. Never rejects. */
export async function probeMediaServer(p: Platform = platform): Promise<void> {
  if (p !== "linux") return;
  let info: MediaServerInfo | null = null;
  try {
    info = (await mediaServerInfo()) ?? null;
  } catch {
    info = null;
  }
  setMediaServer(info);
  if (info === null) console.warn(MEDIA_SERVER_WARNING);
}

export function mediaUrl(path: string): string {
  if (serverInfo) {
    return `http://127.0.0.1:${serverInfo.port}/${serverInfo.token}/${encodeURIComponent(path)}`;
  }
  return shell().convertFileSrc(path);
}
