// The collapsible frame around every inspector section. Closing only hides
// the body: its content stays mounted, so a control keeps what it holds. The
// open state lives here, so a re-created tab panel starts every section at
// its default again.
import { useState, type ReactNode } from "react";
import { Icon } from "./Icon";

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
        <Icon name="chevronDown" size={14} className={open ? "chev" : "chev chev-collapsed"} />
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
