// The first/last frame and Midjourney reference ports: press a dot to start, release on one to connect.
import { useCallback } from "react";
import type { PointerEvent as ReactPointerEvent } from "react";
import { generateId } from "../../common/ids";
import { useEditorStore, useFrameServices } from "../../editor/context";
import { connectNamedPort } from "./generationNodeLogic";

export interface PortHandlers {
  onPointerDown(e: ReactPointerEvent): void;
  onPointerUp(e: ReactPointerEvent): void;
}

/** Handlers for the dot of one named port of node `nodeId`. */
export function useNamedPortHandlers(nodeId: string): (port: string) => PortHandlers {
  const store = useEditorStore();
  const services = useFrameServices();
  return useCallback(
    (port: string) => ({
      onPointerDown: (e) => {
        e.stopPropagation();
        const rect = services?.canvasRef.current?.getBoundingClientRect();
        const { view } = store.getState();
        if (rect) services?.setMousePos({ x: (e.clientX - rect.left - view.x) / view.zoom, y: (e.clientY - rect.top - view.y) / view.zoom });
        services?.setConnectingTarget(nodeId);
        services?.setConnectingInputType(port);
      },
      onPointerUp: (e) => {
        const source = services?.connectingSource;
        // A release from the node itself does nothing.
        if (!source || source === nodeId) return;
        e.stopPropagation();
        const next = connectNamedPort(store.getState().connections, source, nodeId, port, services.generateId ?? generateId);
        if (next) store.getState().setConnections(next);
        services.setConnectingSource(null);
      },
    }),
    [store, services, nodeId],
  );
}
