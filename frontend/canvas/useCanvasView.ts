// The live view: written to the content element outside the render cycle, at most once per
// animation frame, and committed to the frame's state separately.
import { useCallback, useEffect, useRef, type RefObject } from "react";
import type { CanvasView } from "./types";
import { INITIAL_VIEW, viewTransform } from "./view";

export interface CanvasViewOptions {
  contentRef: RefObject<HTMLElement | null>;
  initialView?: CanvasView;
  onViewChange?: (view: CanvasView) => void;
}

export function useCanvasView({ contentRef, initialView = INITIAL_VIEW, onViewChange }: CanvasViewOptions) {
  const liveRef = useRef<CanvasView>({ ...initialView });
  const viewRef = useRef<CanvasView>({ ...initialView });
  const frameRef = useRef(0);
  const onChangeRef = useRef(onViewChange);
  onChangeRef.current = onViewChange;

  const write = useCallback(() => {
    frameRef.current = 0;
    const view = liveRef.current;
    const el = contentRef.current;
    if (el) el.style.transform = viewTransform(view);
    viewRef.current = { ...view };
    onChangeRef.current?.(view);
  }, [contentRef]);

  const setView = useCallback(
    (view: CanvasView) => {
      liveRef.current = { ...view };
      if (!frameRef.current) frameRef.current = requestAnimationFrame(write);
    },
    [write],
  );

  /** Writes at once, for the first frame of a gesture and its end. */
  const flushView = useCallback(
    (view: CanvasView) => {
      liveRef.current = { ...view };
      if (frameRef.current) cancelAnimationFrame(frameRef.current);
      write();
    },
    [write],
  );

  const syncFromExternal = useCallback((view: CanvasView) => {
    liveRef.current = { ...view };
    viewRef.current = { ...view };
  }, []);

  useEffect(() => () => cancelAnimationFrame(frameRef.current), []);

  return { viewRef, liveRef, setView, flushView, syncFromExternal };
}
