// Size of the canvas area, kept across runs so a project opened before the first resize places
// its content for the window the user had.
import { useEffect, useRef, useState } from "react";

export const VIEWPORT_SIZE_KEY = "corvalendix_viewport_size";
export const VIEWPORT_STORE_DELAY_MS = 500;
/** A stored size below this on either side is a collapsed window, not a usable canvas. */
export const MIN_STORED_VIEWPORT = 100;

export interface ViewportSize {
  width: number;
  height: number;
}

const TAG = "[App]";
const usable = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v >= MIN_STORED_VIEWPORT;

/** The stored size when both sides are usable, else the window's inner size. */
export function initialViewportSize(storage: Storage, win: Pick<Window, "innerWidth" | "innerHeight">): ViewportSize {
  const fallback = { width: win.innerWidth, height: win.innerHeight };
  let text: string | null;
  try {
    text = storage.getItem(VIEWPORT_SIZE_KEY);
  } catch (e) {
    console.warn(TAG, "读取视口尺寸失败:", e);
    return fallback;
  }
  if (!text) return fallback;
  try {
    const parsed = JSON.parse(text) as Partial<ViewportSize> | null;
    if (parsed && usable(parsed.width) && usable(parsed.height)) return { width: parsed.width, height: parsed.height };
  } catch (e) {
    console.warn(TAG, "解析视口尺寸失败:", e);
  }
  return fallback;
}

export interface ViewportSizeOptions {
  /** Runs in the animation frame after a resize (the connection paths are redrawn there). */
  onResized?(): void;
}

export function useViewportSize(options: ViewportSizeOptions = {}): ViewportSize {
  const [size, setSize] = useState<ViewportSize>(() => initialViewportSize(window.localStorage, window));
  const onResized = useRef(options.onResized);
  onResized.current = options.onResized;

  useEffect(() => {
    let storeTimer: ReturnType<typeof setTimeout> | undefined;
    let frame = 0;
    const onResize = () => {
      const next = { width: window.innerWidth, height: window.innerHeight };
      setSize(next);
      clearTimeout(storeTimer);
      storeTimer = setTimeout(() => {
        try {
          window.localStorage.setItem(VIEWPORT_SIZE_KEY, JSON.stringify(next));
        } catch (e) {
          console.warn(TAG, "保存视口尺寸失败:", e);
        }
      }, VIEWPORT_STORE_DELAY_MS);
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => onResized.current?.());
    };
    window.addEventListener("resize", onResize);
    return () => {
      window.removeEventListener("resize", onResize);
      clearTimeout(storeTimer);
      cancelAnimationFrame(frame);
    };
  }, []);

  return size;
}
