export function DoodleStrokeIcon({ size = 16, className }: { size?: number; className?: string }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" className={className} aria-hidden="true">
      <path d="M3.05 9.32 Q11.5 5.4 20.08 13.92 L20.52 15.98 Q11.95 11.22 3.4 10.46 Z" fill="currentColor" />
    </svg>
  );
}
