// Connection paths are redrawn straight into the SVG after data changes: once at once and once
// more after node bodies had time to settle their size.
import { useEffect, useRef } from "react";

export const CONNECTION_REDRAW_AGAIN_MS = 150;

/** Calls `redraw` after every change of `deps` and again 150 ms later; the latest `redraw` is used. */
export function useConnectionRedraw(redraw: (() => void) | undefined, deps: readonly unknown[]): void {
  const latest = useRef(redraw);
  latest.current = redraw;
  useEffect(() => {
    latest.current?.();
    const again = setTimeout(() => latest.current?.(), CONNECTION_REDRAW_AGAIN_MS);
    return () => clearTimeout(again);
    // The caller names what the paths depend on.
  }, deps);
}
