// The region window: a transparent layer over one display on which the user
// drags the rectangle to record. It sends the rectangle (or the cancel) to
// every window and then closes itself; the main window's recorder screen
// takes it from there.
import { useState } from "react";
import { emitRegionCancelled, emitRegionSelected } from "../../api/events";
import { useKeyLayer, type KeyRule } from "../../app/keys";
import { shell } from "../../shell";
import { regionFromDrag, type Drag } from "./regionRect";
import "./region.css";

/** Escape cancels the pick: the whole window is the overlay. */
const REGION_KEYS: readonly KeyRule<"cancel">[] = [{ action: "cancel", level: "overlay", match: (k) => k.key === "Escape" }];

async function sendAndClose(send: () => Promise<void>): Promise<void> {
  try {
    await send();
  } finally {
    await shell()
      .currentWindow()
      .close()
      .catch(() => undefined);
  }
}

export default function RegionPicker() {
  const [drag, setDrag] = useState<Drag | null>(null);

  useKeyLayer(REGION_KEYS, () => void sendAndClose(emitRegionCancelled));

  const onPointerDown = (e: React.PointerEvent<HTMLDivElement>) => {
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // a pointer the browser does not know (a synthetic event): no capture
    }
    setDrag({ x0: e.clientX, y0: e.clientY, x1: e.clientX, y1: e.clientY });
  };
  const onPointerMove = (e: React.PointerEvent<HTMLDivElement>) => {
    setDrag((d) => (d ? { ...d, x1: e.clientX, y1: e.clientY } : d));
  };
  const onPointerUp = (e: React.PointerEvent<HTMLDivElement>) => {
    if (!drag) return;
    const done = { ...drag, x1: e.clientX, y1: e.clientY };
    setDrag(null);
    const rect = regionFromDrag(done, window.innerWidth, window.innerHeight);
    if (rect) void sendAndClose(() => emitRegionSelected(rect));
  };

  const box = drag && {
    left: Math.min(drag.x0, drag.x1),
    top: Math.min(drag.y0, drag.y1),
    width: Math.abs(drag.x1 - drag.x0),
    height: Math.abs(drag.y1 - drag.y0),
  };

  return (
    <div
      className="region-picker"
      data-testid="region-picker"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
    >
      {box ? (
        <>
          <div className="region-dim" style={{ left: 0, top: 0, right: 0, height: box.top }} />
          <div className="region-dim" style={{ left: 0, top: box.top + box.height, right: 0, bottom: 0 }} />
          <div className="region-dim" style={{ left: 0, top: box.top, width: box.left, height: box.height }} />
          <div className="region-dim" style={{ left: box.left + box.width, top: box.top, right: 0, height: box.height }} />
          <div className="region-selection" style={box}>
            <span className="region-dims">{`${Math.round(box.width)} × ${Math.round(box.height)}`}</span>
          </div>
        </>
      ) : (
        <>
          <div className="region-dim" style={{ inset: 0 }} />
          <div className="region-hint">
            Drag to select the recording region — <span className="kbd">Esc</span> to cancel
          </div>
        </>
      )}
    </div>
  );
}
