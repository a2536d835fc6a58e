// Loads the code of the heavier panels ahead of their first use, once start-up has settled.
import { PANEL_TABLE } from "../panels/panelTable";

export const PANEL_PRELOAD_AFTER_MS = 5000;
export const NO_IDLE_FALLBACK_MS = 2000;

type Loader = () => Promise<unknown>;

export const PRELOADED_PANELS: readonly Loader[] = PANEL_TABLE.flatMap((p) => (p.preload && p.load ? [p.load] : []));

interface IdleWindow {
  requestIdleCallback?: (cb: () => void) => number;
  cancelIdleCallback?: (id: number) => void;
}

/** Answers the function that cancels what has not started yet. */
export function schedulePanelPreload(loaders: readonly Loader[], win: IdleWindow & Pick<Window, "setTimeout" | "clearTimeout"> = window): () => void {
  const timers: number[] = [];
  const idles: number[] = [];
  const run = (load: Loader) => {
    try {
      load().catch((e: unknown) => console.warn("[App] 面板预加载失败:", e));
    } catch (e) {
      console.warn("[App] 面板预加载失败:", e);
    }
  };
  timers.push(
    win.setTimeout(() => {
      for (const load of loaders) {
        if (typeof win.requestIdleCallback === "function") idles.push(win.requestIdleCallback(() => run(load)));
        else timers.push(win.setTimeout(() => run(load), NO_IDLE_FALLBACK_MS));
      }
    }, PANEL_PRELOAD_AFTER_MS),
  );
  return () => {
    for (const t of timers) win.clearTimeout(t);
    for (const i of idles) win.cancelIdleCallback?.(i);
  };
}
