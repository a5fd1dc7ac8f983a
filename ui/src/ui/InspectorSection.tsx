// The collapsible frame of every inspector section. The body stays mounted
// while closed, so the controls inside keep their own state.
import { useState, type ReactNode } from "react";

export interface InspectorSectionProps {
  title: string;
  defaultOpen?: boolean;
  children?: ReactNode;
}

export function InspectorSection({ title, defaultOpen = true, children }: InspectorSectionProps) {
  const [open, setOpen] = useState(defaultOpen);
  return (
    <section className="inspector-section">
      <button type="button" className="inspector-section-head" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className="inspector-section-title">{title}</span>
      </button>
      <div className={open ? "inspector-section-body is-open" : "inspector-section-body"}>
        <div className="inspector-section-body-clip">
          <div className="inspector-section-body-inner">{children}</div>
        </div>
      </div>
    </section>
  );
}

export default InspectorSection;
