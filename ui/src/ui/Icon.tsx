// Every icon of the page: an inline SVG of the named drawing. A name the set
// does not hold draws an empty icon rather than failing the screen.
import type { CSSProperties } from "react";
import { ICONS, type IconDrawing } from "./icons";

export interface IconProps {
  name: string;
  size?: number;
  strokeWidth?: number;
  className?: string;
  style?: CSSProperties;
}

export function Icon({ name, size = 18, strokeWidth = 2, className, style }: IconProps) {
  const drawing: IconDrawing | undefined = Object.hasOwn(ICONS, name) ? ICONS[name as keyof typeof ICONS] : undefined;
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      className={className ? `icon ${className}` : "icon"}
      data-icon={drawing ? name : undefined}
      style={style}
    >
      {drawing?.filled ? (
        <g fill="currentColor" stroke="none">
          {drawing.body}
        </g>
      ) : (
        drawing?.body
      )}
    </svg>
  );
}

export default Icon;
