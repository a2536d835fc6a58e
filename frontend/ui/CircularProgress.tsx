// A progress ring: the arc grows clockwise from the top and changes colour by how far it is;
// at exactly 0 a quarter arc spins to show that work has started.
export interface CircularProgressProps {
  progress: number;
  size?: number;
  strokeWidth?: number;
  isDark?: boolean;
  showPercentage?: boolean;
  className?: string;
}

const BANDS = {
  dark: { low: "#3b82f6", mid: "#8b5cf6", high: "#22c55e", track: "#27272a" },
  light: { low: "#0ea5e9", mid: "#6366f1", high: "#10b981", track: "#e4e4e7" },
} as const;

export function progressColor(progress: number, isDark: boolean): string {
  const band = BANDS[isDark ? "dark" : "light"];
  return progress < 30 ? band.low : progress < 70 ? band.mid : band.high;
}

export function CircularProgress({ progress, size = 48, strokeWidth = 4, isDark = true, showPercentage = true, className = "" }: CircularProgressProps) {
  const radius = (size - strokeWidth) / 2;
  const circumference = 2 * Math.PI * radius;
  const share = Math.min(100, Math.max(0, progress)) / 100;
  const colour = progressColor(progress, isDark);
  const centre = size / 2;
  return (
    <div className={`relative inline-flex items-center justify-center ${className}`} style={{ width: size, height: size }} data-testid="circular-progress">
      <svg width={size} height={size} className="-rotate-90">
        <circle cx={centre} cy={centre} r={radius} fill="none" stroke={BANDS[isDark ? "dark" : "light"].track} strokeWidth={strokeWidth} />
        {progress === 0 ? (
          <circle
            cx={centre} cy={centre} r={radius} fill="none" stroke={colour} strokeWidth={strokeWidth} strokeLinecap="round"
            strokeDasharray={`${circumference / 4} ${circumference}`}
            style={{ transformOrigin: "center", animation: "spin 1.5s linear infinite" }}
            data-testid="circular-progress-spinner"
          />
        ) : (
          <circle
            cx={centre} cy={centre} r={radius} fill="none" stroke={colour} strokeWidth={strokeWidth} strokeLinecap="round"
            strokeDasharray={circumference} strokeDashoffset={circumference * (1 - share)}
            style={{ transition: "stroke-dashoffset 0.3s ease" }}
            data-testid="circular-progress-arc"
          />
        )}
      </svg>
      {showPercentage && (
        <span className={`absolute font-medium ${isDark ? "text-zinc-200" : "text-zinc-700"}`} style={{ fontSize: size * 0.22 }}>
          {`${Math.round(progress)}%`}
        </span>
      )}
    </div>
  );
}
