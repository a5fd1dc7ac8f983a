// The floating recording bar of the `controls` window; its buttons come later.
// The whole bar is a window drag area.
import { shell } from "../../shell";

export default function ControlsWidget() {
  const onPointerDown = (e: React.PointerEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest("button")) return;
    shell().currentWindow().startDragging().catch(() => undefined);
  };
  return (
    <div className="controls-widget" data-testid="controls-widget" onPointerDown={onPointerDown}>
      <span className="controls-dot" />
      <span className="lcd controls-time">00:00</span>
    </div>
  );
}
