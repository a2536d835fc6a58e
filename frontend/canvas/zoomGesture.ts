// A wheel or pinch zoom runs on the live view alone: each step rewrites the content transform,
// with the content layer promoted so the compositor scales what is already drawn and nothing
// renders. Once the wheel has been still for ZOOM_SETTLE_MS the view is committed once (quality
// tiers, name labels and edge sizes follow the new zoom) and the layer loses its promotion, so it
// is drawn again at the new scale instead of showing the old pixels magnified.
import { useCallback, useEffect, useMemo, useRef, type MutableRefObject, type RefObject } from "react";
import type { CanvasView } from "./types";

export const ZOOM_SETTLE_MS = 150;

export interface ZoomGestureOptions {
  contentRef: RefObject<HTMLElement | null>;
  /** The live view and its immediate write (the view hook's). */
  liveRef: MutableRefObject<CanvasView>;
  flushView(view: CanvasView): void;
  /** Commits the settled view. */
  commit(view: CanvasView): void;
}

export interface ZoomGesture {
  /** One wheel or pinch step to `next`. */
  step(next: CanvasView): void;
  /** Commits a running gesture now (a press or a key must start from the view it shows). */
  settle(): void;
  /** Drops a running gesture without committing it (a view set from outside took over). */
  cancel(): void;
}

export function useZoomGesture({ contentRef, liveRef, flushView, commit }: ZoomGestureOptions): ZoomGesture {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const end = useCallback((): boolean => {
    if (timer.current === null) return false;
    clearTimeout(timer.current);
    timer.current = null;
    if (contentRef.current) contentRef.current.style.willChange = "";
    return true;
  }, [contentRef]);

  const settle = useCallback(() => {
    if (end()) commit({ ...liveRef.current });
  }, [end, commit, liveRef]);

  const step = useCallback((next: CanvasView) => {
    if (timer.current === null) {
      if (contentRef.current) contentRef.current.style.willChange = "transform";
    } else {
      clearTimeout(timer.current);
    }
    flushView(next);
    timer.current = setTimeout(settle, ZOOM_SETTLE_MS);
  }, [contentRef, flushView, settle]);

  const cancel = useCallback(() => void end(), [end]);

  // A press or key during the gesture sees the committed view it expects; capture runs before
  // every handler of the page.
  useEffect(() => {
    window.addEventListener("mousedown", settle, true);
    window.addEventListener("keydown", settle, true);
    return () => {
      window.removeEventListener("mousedown", settle, true);
      window.removeEventListener("keydown", settle, true);
      end();
    };
  }, [settle, end]);

  return useMemo(() => ({ step, settle, cancel }), [step, settle, cancel]);
}
