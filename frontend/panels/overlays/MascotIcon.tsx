// The top bar's small cat: every 2 to 5 s its eyes glance left or right for half a second.
import { useEffect, useState } from "react";

export interface MascotIconProps {
  isDark: boolean;
  size?: number;
}

export const GLANCE_MS = 500;
export const glancePause = (random: number): number => 2000 + random * 3000;

export function MascotIcon({ isDark, size = 32 }: MascotIconProps) {
  const [look, setLook] = useState(0);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout>;
    const cycle = () => {
      timer = setTimeout(() => {
        setLook(Math.random() < 0.5 ? -2 : 2);
        timer = setTimeout(() => {
          setLook(0);
          cycle();
        }, GLANCE_MS);
      }, glancePause(Math.random()));
    };
    cycle();
    return () => clearTimeout(timer);
  }, []);
  const face = isDark ? "#3b82f6" : "#2563eb";
  return (
    <svg width={size} height={size} viewBox="0 0 32 32" aria-hidden data-testid="mascot">
      <path d="M6 12 L7 3 L13 8 Z M26 12 L25 3 L19 8 Z" fill={face} />
      <circle cx="16" cy="17" r="12" fill={face} />
      <circle cx="11.5" cy="15" r="3" fill="#fff" />
      <circle cx="20.5" cy="15" r="3" fill="#fff" />
      <g data-testid="mascot-pupils" transform={`translate(${look} 0)`}>
        <circle cx="11.5" cy="15.5" r="1.4" fill="#111827" />
        <circle cx="20.5" cy="15.5" r="1.4" fill="#111827" />
      </g>
      <path d="M15 19.5 h2 l-1 1.2 z" fill="#fda4af" />
      <path d="M16 20.7 q-1.5 2 -3 1 M16 20.7 q1.5 2 3 1" stroke="#fff" strokeWidth="0.8" fill="none" strokeLinecap="round" />
      <path d="M4 18 h5 M4 20.5 l5 -1 M28 18 h-5 M28 20.5 l-5 -1" stroke="#fff" strokeWidth="0.6" strokeLinecap="round" />
    </svg>
  );
}
