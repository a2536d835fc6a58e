// The one toast list of the frame. Items dismiss themselves through the container's timers;
// the list only holds them.
import { useCallback, useMemo, useState } from "react";

export type ToastType = "success" | "error" | "warning" | "info" | "loading";

export interface Toast {
  id: string;
  type: ToastType;
  message: string;
  /** Milliseconds until it dismisses itself; 0 or less stays. */
  duration: number;
  /** 0 to 100; a bar is drawn when present and not negative. */
  progress?: number;
}

export const DEFAULT_TOAST_DURATION_MS = 4000;

function randomTail(length: number): string {
  let s = "";
  while (s.length < length) s += Math.random().toString(36).slice(2);
  return s.slice(0, length);
}

export function newToastId(now = Date.now()): string {
  return `toast_${now}_${randomTail(9)}`;
}

export interface ToastApi {
  toasts: Toast[];
  addToast(toast: Omit<Toast, "id">): string;
  removeToast(id: string): void;
  updateToast(id: string, fields: Partial<Omit<Toast, "id">>): void;
  success(message: string, duration?: number): string;
  error(message: string, duration?: number): string;
  warning(message: string, duration?: number): string;
  info(message: string, duration?: number): string;
  loading(message: string, progress?: number): string;
}

export function useToast(): ToastApi {
  const [toasts, setToasts] = useState<Toast[]>([]);

  const addToast = useCallback((toast: Omit<Toast, "id">) => {
    const id = newToastId();
    setToasts((list) => [...list, { ...toast, id }]);
    return id;
  }, []);
  const removeToast = useCallback((id: string) => setToasts((list) => list.filter((t) => t.id !== id)), []);
  const updateToast = useCallback(
    (id: string, fields: Partial<Omit<Toast, "id">>) => setToasts((list) => list.map((t) => (t.id === id ? { ...t, ...fields } : t))),
    [],
  );
  const shorthand = useCallback(
    (type: Exclude<ToastType, "loading">) => (message: string, duration = DEFAULT_TOAST_DURATION_MS) => addToast({ type, message, duration }),
    [addToast],
  );
  const loading = useCallback(
    (message: string, progress?: number) => addToast({ type: "loading", message, duration: 0, ...(progress === undefined ? {} : { progress }) }),
    [addToast],
  );

  const actions = useMemo(
    () => ({
      addToast, removeToast, updateToast, loading,
      success: shorthand("success"), error: shorthand("error"), warning: shorthand("warning"), info: shorthand("info"),
    }),
    [addToast, removeToast, updateToast, loading, shorthand],
  );
  return useMemo(() => ({ toasts, ...actions }), [toasts, actions]);
}
