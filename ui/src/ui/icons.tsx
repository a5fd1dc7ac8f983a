// The icon drawings, on a 24 × 24 grid. Stroked in the current text colour
// unless `filled`, which fills with it and has no stroke.
import type { ReactNode } from "react";

export interface IconDrawing {
  filled?: boolean;
  body: ReactNode;
}

const stroked = (body: ReactNode): IconDrawing => ({ body });
const filled = (body: ReactNode): IconDrawing => ({ filled: true, body });

export const ICONS = {
  settings: stroked(
    <>
      <circle cx="12" cy="12" r="3" />
      <path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z" />
    </>,
  ),
  undo: stroked(
    <>
      <path d="M9 14 4 9l5-5" />
      <path d="M4 9h10.5a5.5 5.5 0 0 1 0 11H11" />
    </>,
  ),
  redo: stroked(
    <>
      <path d="m15 14 5-5-5-5" />
      <path d="M20 9H9.5a5.5 5.5 0 0 0 0 11H13" />
    </>,
  ),
  arrowLeft: stroked(<path d="M19 12H5m7 7-7-7 7-7" />),
  arrowRight: stroked(<path d="M5 12h14m-7-7 7 7-7 7" />),
  chevronDown: stroked(<path d="m6 9 6 6 6-6" />),
  play: filled(<path d="M7 4.5v15a1 1 0 0 0 1.5.86l12.2-7.5a1 1 0 0 0 0-1.72L8.5 3.64A1 1 0 0 0 7 4.5z" />),
  pause: filled(
    <>
      <rect x="6" y="4" width="4" height="16" rx="1.2" />
      <rect x="14" y="4" width="4" height="16" rx="1.2" />
    </>,
  ),
  stop: filled(<rect x="5" y="5" width="14" height="14" rx="2.5" />),
  record: filled(<circle cx="12" cy="12" r="7" />),
  x: stroked(<path d="M18 6 6 18M6 6l12 12" />),
  check: stroked(<path d="M20 6 9 17l-5-5" />),
  trash: stroked(
    <>
      <path d="M3 6h18" />
      <path d="M8 6V4.5A1.5 1.5 0 0 1 9.5 3h5A1.5 1.5 0 0 1 16 4.5V6" />
      <path d="M5 6l1.2 13.2A2 2 0 0 0 8.2 21h7.6a2 2 0 0 0 2-1.8L19 6" />
    </>,
  ),
  crop: stroked(
    <>
      <path d="M6 2v14a2 2 0 0 0 2 2h14" />
      <path d="M18 22V8a2 2 0 0 0-2-2H2" />
    </>,
  ),
  sparkles: filled(
    <>
      <path d="M10 2.5c.5 3.8 2.2 5.5 6 6-3.8.5-5.5 2.2-6 6-.5-3.8-2.2-5.5-6-6 3.8-.5 5.5-2.2 6-6z" />
      <path d="M18 13.5c.3 2.1 1.2 3 3.3 3.3-2.1.3-3 1.2-3.3 3.3-.3-2.1-1.2-3-3.3-3.3 2.1-.3 3-1.2 3.3-3.3z" />
    </>,
  ),
  scissors: stroked(
    <>
      <circle cx="6" cy="6" r="3" />
      <circle cx="6" cy="18" r="3" />
      <path d="M20 4 8.1 15.9M14.5 14.5 20 20M8.1 8.1 12 12" />
    </>,
  ),
  bolt: filled(<path d="M13 2 4 14h7l-1 8 9-12h-7l1-8z" />),
  mute: stroked(
    <>
      <path d="M11 5 6 9H2v6h4l5 4V5z" />
      <path d="m16 9 6 6m0-6-6 6" />
    </>,
  ),
  volume: stroked(
    <>
      <path d="M11 5 6 9H2v6h4l5 4V5z" />
      <path d="M15.5 8.5a5 5 0 0 1 0 7" />
    </>,
  ),
  crosshair: stroked(
    <>
      <circle cx="12" cy="12" r="6" />
      <path d="M12 2v3M12 19v3M2 12h3M19 12h3" />
    </>,
  ),
  diamond: filled(<path d="M12 2.5 21.5 12 12 21.5 2.5 12z" />),
  message: stroked(<path d="M21 11.5a8.4 8.4 0 0 1-9 8.4 9 9 0 0 1-3.9-.9L3 21l1.9-4.6A8.4 8.4 0 1 1 21 11.5z" />),
  monitor: stroked(
    <>
      <rect x="2" y="3" width="20" height="14" rx="2" />
      <path d="M12 17v4M8 21h8" />
    </>,
  ),
  window: stroked(
    <>
      <rect x="3" y="4" width="18" height="16" rx="2.5" />
      <path d="M3 9h18" />
    </>,
  ),
  video: stroked(
    <>
      <rect x="2" y="6" width="14" height="12" rx="2.5" />
      <path d="m16 10.5 6-3.5v10l-6-3.5" />
    </>,
  ),
  mic: stroked(
    <>
      <rect x="9" y="2" width="6" height="12" rx="3" />
      <path d="M5 10v1a7 7 0 0 0 14 0v-1M12 18v4" />
    </>,
  ),
  search: stroked(
    <>
      <circle cx="11" cy="11" r="7" />
      <path d="m21 21-4.8-4.8" />
    </>,
  ),
  alert: stroked(
    <>
      <path d="M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z" />
      <path d="M12 9v4M12 17h.01" />
    </>,
  ),
  circle: stroked(<circle cx="12" cy="12" r="9" />),
  square: stroked(<rect x="3.5" y="3.5" width="17" height="17" rx="3" />),
  arrowNE: stroked(<path d="M7 17 17 7M8 7h9v9" />),
  text: stroked(<path d="M5 5h14M12 5v14M9 19h6" />),
  line: stroked(<path d="M5 19 19 5" />),
  plus: stroked(<path d="M12 5v14M5 12h14" />),
  copy: stroked(
    <>
      <rect x="9" y="9" width="12" height="12" rx="2" />
      <path d="M5 15H4.5A1.5 1.5 0 0 1 3 13.5v-9A1.5 1.5 0 0 1 4.5 3h9A1.5 1.5 0 0 1 15 4.5V5" />
    </>,
  ),
  folder: stroked(<path d="M3 7.5A2.5 2.5 0 0 1 5.5 5H9l2 2.5h7.5A2.5 2.5 0 0 1 21 10v7.5a2.5 2.5 0 0 1-2.5 2.5h-13A2.5 2.5 0 0 1 3 17.5z" />),
  cap: stroked(
    <>
      <path d="M22 9 12 4 2 9l10 5 10-5z" />
      <path d="M6 11v5c2 2.2 10 2.2 12 0v-5M22 9v6" />
    </>,
  ),
  phone: stroked(
    <>
      <rect x="6" y="2" width="12" height="20" rx="2.5" />
      <path d="M10.5 18h3" />
    </>,
  ),
  film: stroked(
    <>
      <rect x="3" y="3" width="18" height="18" rx="2" />
      <path d="M7 3v18M17 3v18M3 7.5h4M3 12h4M3 16.5h4M17 7.5h4M17 12h4M17 16.5h4" />
    </>,
  ),
  droplet: stroked(<path d="M12 2.7 6.3 8.4a8 8 0 1 0 11.4 0z" />),
  layers: stroked(
    <>
      <path d="M12 2 2 7l10 5 10-5-10-5z" />
      <path d="m2 12 10 5 10-5M2 17l10 5 10-5" />
    </>,
  ),
  move: stroked(<path d="M12 2v20M2 12h20M9 5l3-3 3 3M9 19l3 3 3-3M5 9l-3 3 3 3M19 9l3 3-3 3" />),
  corner: {
    body: (
      <>
        <rect x="3.5" y="3.5" width="17" height="17" rx="3.5" opacity="0.5" />
        <circle cx="8" cy="8" r="2.2" fill="currentColor" stroke="none" />
      </>
    ),
  },
  maximize: stroked(<path d="M15 3h6v6M9 21H3v-6M21 3l-7 7M3 21l7-7" />),
  minimize: stroked(<path d="M4 14h6v6M20 10h-6V4M14 10l7-7M3 21l7-7" />),
} satisfies Record<string, IconDrawing>;

export type IconName = keyof typeof ICONS;

export const ICON_NAMES = Object.keys(ICONS) as IconName[];
