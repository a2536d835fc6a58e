// Toasts in the bottom-right corner, above everything else.
import { AlertCircle, AlertTriangle, CheckCircle2, Info, Loader2, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import type { Toast } from "./useToast";

export const TOAST_EXIT_MS = 300;

export interface ToastContainerProps {
  toasts: Toast[];
  onClose(id: string): void;
  isDark: boolean;
}

const TONE: Record<Toast["type"], { dark: string; light: string }> = {
  success: { dark: "border-emerald-800/60 bg-emerald-950/90 text-emerald-100", light: "border-emerald-200 bg-emerald-50 text-emerald-900" },
  error: { dark: "border-red-800/60 bg-red-950/90 text-red-100", light: "border-red-200 bg-red-50 text-red-900" },
  warning: { dark: "border-amber-800/60 bg-amber-950/90 text-amber-100", light: "border-amber-200 bg-amber-50 text-amber-900" },
  info: { dark: "border-sky-800/60 bg-sky-950/90 text-sky-100", light: "border-sky-200 bg-sky-50 text-sky-900" },
  loading: { dark: "border-sky-800/60 bg-zinc-900/95 text-zinc-100", light: "border-sky-200 bg-white text-zinc-900" },
};

function ToastIcon({ type }: { type: Toast["type"] }) {
  switch (type) {
    case "success":
      return <CheckCircle2 size={16} className="shrink-0 text-green-500" />;
    case "error":
      return <AlertCircle size={16} className="shrink-0 text-red-500" />;
    case "warning":
      return <AlertTriangle size={16} className="shrink-0 text-amber-500" />;
    case "loading":
      return <Loader2 size={16} className="shrink-0 animate-spin text-blue-500" />;
    default:
      return <Info size={16} className="shrink-0 text-blue-500" />;
  }
}

function ToastItem({ toast, onClose, isDark }: { toast: Toast; onClose(id: string): void; isDark: boolean }) {
  const [leaving, setLeaving] = useState(false);
  const exitTimer = useRef<ReturnType<typeof setTimeout>>();
  const { id, duration } = toast;

  const dismiss = useCallback(() => {
    setLeaving(true);
    clearTimeout(exitTimer.current);
    exitTimer.current = setTimeout(() => onClose(id), TOAST_EXIT_MS);
  }, [id, onClose]);

  useEffect(() => {
    if (!(duration > 0)) return;
    const t = setTimeout(dismiss, duration);
    return () => clearTimeout(t);
  }, [duration, dismiss]);
  useEffect(() => () => clearTimeout(exitTimer.current), []);

  const showBar = typeof toast.progress === "number" && toast.progress >= 0;
  return (
    <div
      role="status"
      data-testid="toast"
      data-toast-type={toast.type}
      className={`pointer-events-auto min-w-[280px] max-w-[400px] rounded-lg border px-3 py-2 text-sm shadow-xl transition-all duration-300 ${isDark ? TONE[toast.type].dark : TONE[toast.type].light} ${leaving ? "translate-x-4 opacity-0" : "translate-x-0 opacity-100"}`}
    >
      <div className="flex items-start gap-2">
        <ToastIcon type={toast.type} />
        <div className="min-w-0 flex-1 whitespace-pre-line break-words">{toast.message}</div>
        {toast.type !== "loading" && (
          <button type="button" aria-label="关闭" data-testid="toast-close" className="shrink-0 opacity-60 hover:opacity-100" onClick={dismiss}>
            <X size={14} />
          </button>
        )}
      </div>
      {showBar && (
        <div className={`mt-2 h-1 overflow-hidden rounded ${isDark ? "bg-zinc-800" : "bg-zinc-200"}`}>
          <div data-testid="toast-progress" className="h-full bg-blue-500 transition-[width]" style={{ width: `${Math.min(100, toast.progress ?? 0)}%` }} />
        </div>
      )}
    </div>
  );
}

export function ToastContainer({ toasts, onClose, isDark }: ToastContainerProps) {
  if (toasts.length === 0) return null;
  return (
    <div className="pointer-events-none fixed right-4 bottom-4 flex flex-col gap-2" style={{ zIndex: 9999 }} data-testid="toast-container">
      {toasts.map((t) => (
        <ToastItem key={t.id} toast={t} onClose={onClose} isDark={isDark} />
      ))}
    </div>
  );
}
