// Keeps the canvas's connection gesture and the frame's connection-drag state in step: the canvas
// reports the drags it runs, and follows the ones a node body starts from its own ports.
import { useEffect, useMemo } from "react";
import { useLatest } from "../common/useLatest";
import type { ConnectionDrag } from "./connections";
import type { Point } from "./types";

/** The connection being dragged, as the frame holds it for node bodies to read and start. */
export interface ConnectionDragState {
  connectingSource: string | null;
  connectingTarget: string | null;
  connectingInputType: string | null;
  setConnectingSource(id: string | null): void;
  setConnectingTarget(id: string | null): void;
  setConnectingInputType(type: string | null): void;
  /** Pointer position in canvas units while a connection is dragged. */
  setMousePos(p: Point): void;
}

export function dragFromState(source: string | null, target: string | null, inputType: string | null): ConnectionDrag | null {
  if (source) return { kind: "source", nodeId: source };
  if (target) return inputType ? { kind: "target", nodeId: target, inputType } : { kind: "target", nodeId: target };
  return null;
}

export function stateFromDrag(drag: ConnectionDrag | null): { source: string | null; target: string | null; inputType: string | null } {
  if (!drag) return { source: null, target: null, inputType: null };
  if (drag.kind === "source") return { source: drag.nodeId, target: null, inputType: null };
  return { source: null, target: drag.nodeId, inputType: drag.inputType ?? null };
}

/** Stable callbacks through which the canvas gesture reports into the frame's drag state. */
export function useConnectionDragReport(state: ConnectionDragState | undefined) {
  const latest = useLatest(state);
  return useMemo(
    () => ({
      onConnectingChange(drag: ConnectionDrag | null) {
        const s = latest.current;
        if (!s) return;
        const next = stateFromDrag(drag);
        s.setConnectingSource(next.source);
        s.setConnectingTarget(next.target);
        s.setConnectingInputType(next.inputType);
      },
      onConnectingPointer(p: Point) {
        latest.current?.setMousePos(p);
      },
    }),
    [latest],
  );
}

/** Hands every change of the frame's drag state to the canvas gesture. */
export function useFollowConnectionDrag(state: ConnectionDragState | undefined, follow: (drag: ConnectionDrag | null) => void): void {
  const source = state?.connectingSource ?? null;
  const target = state?.connectingTarget ?? null;
  const inputType = state?.connectingInputType ?? null;
  const present = state !== undefined;
  useEffect(() => {
    if (present) follow(dragFromState(source, target, inputType));
  }, [present, source, target, inputType, follow]);
}
