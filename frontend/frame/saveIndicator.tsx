// The small "saving" card at the bottom centre while the project service saves into the
// multi-project store. It never takes pointer input.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

export const SAVE_DONE_SHOWN_MS = 1500;
export const STRIPPED_MEDIA_TOAST = "部分过大素材已省略，项目已保存";

export interface SaveIndicatorState {
  phase: "hidden" | "saving" | "done";
  percent: number;
  message: string;
}

/** What the project service calls while it saves. */
export interface SaveReporter {
  setSaving(saving: boolean): void;
  onProgress(percent: number, message: string): void;
  onStripped(): void;
}

export function useSaveIndicator(success: (message: string) => void): { state: SaveIndicatorState; reporter: SaveReporter } {
  const [state, setState] = useState<SaveIndicatorState>({ phase: "hidden", percent: 0, message: "" });
  const doneTimer = useRef<ReturnType<typeof setTimeout>>();
  const savingRef = useRef(false);
  const successRef = useRef(success);
  successRef.current = success;

  const setSaving = useCallback((saving: boolean) => {
    if (saving === savingRef.current) return;
    savingRef.current = saving;
    clearTimeout(doneTimer.current);
    if (saving) {
      setState({ phase: "saving", percent: 0, message: "" });
      return;
    }
    setState((s) => ({ ...s, phase: "done", percent: 100 }));
    doneTimer.current = setTimeout(() => setState({ phase: "hidden", percent: 0, message: "" }), SAVE_DONE_SHOWN_MS);
  }, []);

  const onProgress = useCallback((percent: number, message: string) => {
    setState((s) => ({ ...s, percent, message }));
    if (percent === 100 && message) successRef.current(message);
  }, []);
  const onStripped = useCallback(() => successRef.current(STRIPPED_MEDIA_TOAST), []);

  useEffect(() => () => clearTimeout(doneTimer.current), []);
  const reporter = useMemo(() => ({ setSaving, onProgress, onStripped }), [setSaving, onProgress, onStripped]);
  return { state, reporter };
}

export function SaveIndicator({ state, isDark }: { state: SaveIndicatorState; isDark: boolean }) {
  if (state.phase === "hidden") return null;
  const done = state.phase === "done";
  const pct = done ? 100 : Math.min(100, Math.max(0, state.percent));
  return (
    <div
      data-testid="save-indicator"
      className={`pointer-events-none fixed bottom-6 left-1/2 z-[9000] -translate-x-1/2 rounded-xl border px-4 py-3 text-xs shadow-2xl ${isDark ? "border-zinc-800 bg-zinc-900/95 text-zinc-200" : "border-zinc-200 bg-white/95 text-zinc-800"}`}
      style={{ minWidth: 280, maxWidth: "90vw" }}
    >
      <div className="font-medium" data-testid="save-indicator-title">{done ? "保存完成" : "项目管理保存中"}</div>
      <div className={`mt-2 h-1 overflow-hidden rounded ${isDark ? "bg-zinc-800" : "bg-zinc-200"}`}>
        <div data-testid="save-indicator-bar" className="h-full bg-emerald-500 transition-[width]" style={{ width: `${pct}%` }} />
      </div>
      {!done && state.message && <div className="mt-1.5 truncate text-zinc-500">{state.message}</div>}
    </div>
  );
}
