// Full-screen percentage overlay for long imports, exports and downloads. Only a cancellable
// operation takes pointer input; a plain one lets clicks through.
import { X } from "lucide-react";

export interface ProgressOverlayProps {
  visible: boolean;
  progress: number;
  status: string;
  type: "import" | "export";
  onCancel?: () => void;
  isDark?: boolean;
}

export function ProgressOverlay({ visible, progress, status, type, onCancel, isDark = true }: ProgressOverlayProps) {
  if (!visible) return null;
  const pct = Math.min(100, Math.max(0, Number.isFinite(progress) ? progress : 0));
  return (
    <div
      data-testid="progress-overlay"
      className={`fixed inset-0 flex items-center justify-center backdrop-blur-sm ${isDark ? "bg-black/50" : "bg-white/50"} ${onCancel ? "pointer-events-auto" : "pointer-events-none"}`}
      style={{ zIndex: 9999 }}
    >
      <div className={`relative w-[360px] rounded-xl border p-5 shadow-2xl ${isDark ? "border-zinc-800 bg-zinc-900/95 text-zinc-100" : "border-zinc-200 bg-white/95 text-zinc-900"}`}>
        {onCancel && (
          <button type="button" title="取消操作" aria-label="取消操作" className="absolute top-3 right-3 opacity-60 hover:opacity-100" onClick={onCancel}>
            <X size={16} />
          </button>
        )}
        <div className="font-mono text-[10px] tracking-[0.3em] text-zinc-500">{type === "import" ? "DATA INGESTION" : "SYSTEM ARCHIVING"}</div>
        <div className="mt-2 font-mono text-3xl" data-testid="progress-percent">{`${Math.round(pct)}%`}</div>
        <div className={`mt-3 h-[2px] w-full ${isDark ? "bg-zinc-800" : "bg-zinc-200"}`}>
          <div data-testid="progress-bar" className="h-full bg-sky-500 transition-[width]" style={{ width: `${pct}%` }} />
        </div>
        <div className="mt-3 truncate text-xs text-zinc-500" data-testid="progress-status">{status}</div>
      </div>
    </div>
  );
}
