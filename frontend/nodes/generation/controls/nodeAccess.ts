// What every family piece reads: its node, the model, the store's writes and the frame's services.
import { useCallback } from "react";
import { saveModelSettingsMemory, type ModelSettingsMemory } from "../../../canvas/modelMemory";
import type { NodeRecord } from "../../../common/records";
import { useEditorStore, useFrameServices } from "../../../editor/context";
import type { EditorStore } from "../../../editor/store";
import { useNode } from "../../../editor/useNode";
import { connectNamedPort } from "../generationNodeLogic";

type Settings = Readonly<Record<string, unknown>>;

/** The node's model; absent means the type's default. */
export function modelOf(type: string, settings: Settings): string {
  const model = settings.model;
  if (typeof model === "string" && model !== "") return model;
  return type === "gen-video" ? "sora-2" : "qwen-image-edit";
}

/** A connection to a named port: the port keeps one connection; an equal one is left alone (null). */
export interface NodeChange {
  prompt?: string;
  settings?: Record<string, unknown>;
}

/** Writes prompt and settings together, onto the node as it is now. */
export function patchNodeIn(store: EditorStore, nodeId: string, change: NodeChange): void {
  const current: NodeRecord | undefined = store.getState().nodes.find((n) => n.id === nodeId);
  if (!current) return;
  store.getState().updateNode(nodeId, {
    ...(change.prompt === undefined ? {} : { prompt: change.prompt }),
    ...(change.settings ? { settings: { ...current.settings, ...change.settings } } : {}),
  });
}

export function useGenNode(nodeId: string) {
  const { node, queries } = useNode(nodeId);
  const store = useEditorStore();
  const services = useFrameServices();
  const settings: Settings = node?.settings ?? {};
  const type = node?.type ?? "";
  const modelId = modelOf(type, settings);
  const patch = useCallback((p: Record<string, unknown>) => store.getState().updateNodeSettings(nodeId, p), [store, nodeId]);
  const patchNode = useCallback((change: NodeChange) => patchNodeIn(store, nodeId, change), [store, nodeId]);
  const remember = useCallback((memory: ModelSettingsMemory | undefined) => {
    if (memory) saveModelSettingsMemory(modelId, memory);
  }, [modelId]);
  const currentNode = useCallback(() => store.getState().nodes.find((n) => n.id === nodeId), [store, nodeId]);
  return { node, queries, store, services, settings, type, modelId, patch, patchNode, remember, currentNode };
}

/** Press and release on a named port dot of this node. */
export function usePortDot(nodeId: string, port: string) {
  const store = useEditorStore();
  const services = useFrameServices();
  const onMouseDown = useCallback(
    (event: React.MouseEvent) => {
      event.stopPropagation();
      if (!services) return;
      const rect = services.canvasRef.current?.getBoundingClientRect();
      const { view } = store.getState();
      if (rect) services.setMousePos({ x: (event.clientX - rect.left - view.x) / view.zoom, y: (event.clientY - rect.top - view.y) / view.zoom });
      services.setConnectingTarget(nodeId);
      services.setConnectingInputType(port);
    },
    [services, store, nodeId, port],
  );
  const onMouseUp = useCallback(
    (event: React.MouseEvent) => {
      const source = services?.connectingSource;
      if (!services || !source || source === nodeId) return;
      event.stopPropagation();
      const s = store.getState();
      const next = connectNamedPort(s.connections, source, nodeId, port, services.generateId);
      if (next) s.setConnections(next);
      services.setConnectingSource(null);
    },
    [services, store, nodeId, port],
  );
  return { onMouseDown, onMouseUp };
}
