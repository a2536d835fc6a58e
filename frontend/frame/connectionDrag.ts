// The connection being dragged, held by the frame so node bodies can read it and start or
// finish a drag from their own ports. The canvas reports its gestures into the same state.
import { useMemo, useRef, useState } from "react";
import type { ConnectionDragState } from "../canvas/connectionDragSync";
import type { Point } from "../canvas/types";

export type { ConnectionDragState };

export function useConnectionDragState(): ConnectionDragState & { mousePosRef: { readonly current: Point } } {
  const [connectingSource, setConnectingSource] = useState<string | null>(null);
  const [connectingTarget, setConnectingTarget] = useState<string | null>(null);
  const [connectingInputType, setConnectingInputType] = useState<string | null>(null);
  // Pointer moves are too frequent for state; readers take the latest value when they draw.
  const mousePosRef = useRef<Point>({ x: 0, y: 0 });
  return useMemo(
    () => ({
      connectingSource, connectingTarget, connectingInputType, setConnectingSource, setConnectingTarget, setConnectingInputType, mousePosRef,
      setMousePos: (p: Point) => {
        mousePosRef.current = p;
      },
    }),
    [connectingSource, connectingTarget, connectingInputType],
  );
}
