// Places a menu or popover beside an anchor and keeps it inside the window: it flips to the other
// side when there is no room, slides along the anchor, and never grows past the space left.
import { autoUpdate, flip, offset, shift, size, useFloating, type Placement } from "@floating-ui/react";
import { useLayoutEffect } from "react";
import type { Point } from "./types";

/** An element to sit beside, or a client point (a pointer position) to open at. */
export type FloatingAnchor = Element | Point;

export interface FloatingOptions {
  placement?: Placement;
  /** Distance from the anchor, pixels. */
  gap?: number;
  /** Least distance kept from the window's edges, pixels. */
  margin?: number;
}

const pointRect = (p: Point) => ({ x: p.x, y: p.y, left: p.x, top: p.y, right: p.x, bottom: p.y, width: 0, height: 0 });

export function useFloatingPlacement(anchor: FloatingAnchor, { placement = "right-start", gap = 8, margin = 8 }: FloatingOptions = {}) {
  const { refs, floatingStyles, placement: placed } = useFloating({
    strategy: "fixed",
    placement,
    whileElementsMounted: autoUpdate,
    middleware: [
      offset(gap),
      flip({ padding: margin }),
      shift({ padding: margin }),
      size({
        padding: margin,
        apply({ availableHeight, elements }) {
          elements.floating.style.maxHeight = `${Math.max(0, Math.floor(availableHeight))}px`;
        },
      }),
    ],
  });
  const { setReference, setPositionReference } = refs;
  useLayoutEffect(() => {
    if (anchor instanceof Element) setReference(anchor);
    else setPositionReference({ getBoundingClientRect: () => pointRect(anchor) });
  }, [anchor, setReference, setPositionReference]);
  return { setFloating: refs.setFloating, floatingStyles, placement: placed };
}
