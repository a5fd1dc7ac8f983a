// The product mark: a dark rounded knob with an amber ring and dot.
export function BrandMark({ size = 28 }: { size?: number }) {
  return (
    <svg
      className="brand-mark"
      width={size}
      height={size}
      viewBox="0 0 32 32"
      fill="none"
      aria-hidden="true"
      style={{ display: "block", flexShrink: 0 }}
    >
      <defs>
        <linearGradient id="brandGrad" x1="0" y1="0" x2="0" y2="1">
          <stop offset="0%" stopColor="#424b5c" />
          <stop offset="52%" stopColor="#313947" />
          <stop offset="100%" stopColor="#232a35" />
        </linearGradient>
      </defs>
      <rect x="1" y="1" width="30" height="30" rx="9" fill="url(#brandGrad)" />
      <circle cx="16" cy="16" r="8.5" stroke="var(--accent)" strokeWidth="2" opacity="0.92" />
      <circle cx="16" cy="16" r="3.6" fill="var(--accent)" />
    </svg>
  );
}
