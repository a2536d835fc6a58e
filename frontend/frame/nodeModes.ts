// Which node is in a mode that changes how the canvas treats it: the image node picking a crop
// (it must not be dragged meanwhile; the store follows "cropSelectModeChange") and the doodle
// board that is drawing.
import { useCallback } from "react";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import { useEditorStore } from "../editor/context";
import type { EditorStore } from "../editor/store";

export interface NodeModes {
  /** The node whose dragging is disabled while it picks a crop. */
  cropSelectNodeId: string | null;
  /** The doodle board node that is drawing. */
  doodleDrawingNodeId: string | null;
  /** The doodle board's report: its id while drawing, nothing once it stops. */
  onDoodleDrawingChange(nodeId: string | null | undefined): void;
}

export function useNodeModes(given?: EditorStore): NodeModes {
  const fromContext = useEditorStore();
  const store = given ?? fromContext;
  const modes = useStore(store, useShallow((s) => ({ cropSelectNodeId: s.cropSelectNodeId, doodleDrawingNodeId: s.doodleDrawingNodeId })));
  const { setDoodleDrawingNodeId } = store.getState();
  const onDoodleDrawingChange = useCallback((nodeId: string | null | undefined) => setDoodleDrawingNodeId(nodeId || null), [setDoodleDrawingNodeId]);
  return { ...modes, onDoodleDrawingChange };
}
