// The editor document as the frame's layout and the canvas page take it: the store's lists and
// operations under the names CanvasPage's props use.
import { useMemo } from "react";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import type { AddNodeRequest } from "../canvas/document";
import type { CanvasView, NodeRecord } from "../canvas/types";
import { useEditorStore } from "../editor/context";
import type { EditorStore } from "../editor/store";
import { getCurrentModelSettings } from "../generation/apiConfigStore";
import { newNodeDefaults } from "./nodeDefaults";

export type { CanvasTextBox, DoodleStroke } from "../editor/types";

const readCurrentModelSettings = (kind: "Image" | "Video") => {
  const settings = getCurrentModelSettings(kind);
  return settings ? { ...settings } : null;
};

/** A new generation node starts from the remembered settings of the selected model; the request's own settings win. */
export function withModelDefaults(req: AddNodeRequest): AddNodeRequest {
  const defaults = newNodeDefaults(req.type, readCurrentModelSettings);
  return defaults ? { ...req, settings: { ...defaults, ...req.settings } } : req;
}

export function useFrameDocument(given?: EditorStore) {
  const fromContext = useEditorStore();
  const store = given ?? fromContext;
  const d = useStore(
    store,
    useShallow((s) => ({
      nodes: s.nodes, connections: s.connections, groups: s.groups, view: s.view, selectedNodeId: s.selectedNodeId, selectedNodeIds: s.selectedNodeIds,
      selectedConnectionId: s.selectedConnectionId, canvasTextBoxes: s.canvasTextBoxes, canvasDoodleStrokes: s.canvasDoodleStrokes, dataVersion: s.dataVersion,
    })),
  );
  const ops = store.getState();
  const { nodes, connections, groups, view, selectedNodeId, selectedNodeIds, selectedConnectionId } = d;

  const canvas = useMemo(
    () => ({
      nodes, setNodes: ops.setNodes, connections, setConnections: ops.setConnections, groups, setGroups: ops.setGroups, view, setView: ops.setView,
      selectedNodeId, setSelectedNodeId: ops.setSelectedNodeId, selectedNodeIds, setSelectedNodeIds: ops.setSelectedNodeIds,
      selectedConnectionId, setSelectedConnectionId: ops.setSelectedConnectionId,
      addNode: (req: AddNodeRequest) => ops.addNode(withModelDefaults(req)), deleteNode: ops.deleteNode, deleteNodes: ops.deleteNodes, deleteConnection: ops.deleteConnection,
    }),
    [nodes, connections, groups, view, selectedNodeId, selectedNodeIds, selectedConnectionId, ops],
  );
  // Handlers outside a render read the store itself, never a render's copy.
  const refs = useMemo(
    () => ({
      nodesRef: { get current(): NodeRecord[] { return store.getState().nodes; } },
      viewRef: { get current(): CanvasView { return store.getState().view; } },
    }),
    [store],
  );

  return {
    canvas,
    ...refs,
    dataVersion: d.dataVersion,
    updateNode: ops.updateNode,
    updateNodeSettings: ops.updateNodeSettings,
    appendNodes: ops.appendNodes,
    canvasTextBoxes: d.canvasTextBoxes,
    setCanvasTextBoxes: ops.setCanvasTextBoxes,
    canvasDoodleStrokes: d.canvasDoodleStrokes,
    setCanvasDoodleStrokes: ops.setCanvasDoodleStrokes,
  };
}

export type FrameDocument = ReturnType<typeof useFrameDocument>;
