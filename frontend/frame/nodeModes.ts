// Which node is in a mode that changes how the canvas treats it: the image node picking a crop
// (it must not be dragged meanwhile) and the doodle board that is drawing.
import { useCallback, useEffect, useState } from "react";
import { onFrameEvent } from "./events";

export interface NodeModes {
  /** The node whose dragging is disabled while it picks a crop. */
  cropSelectNodeId: string | null;
  /** The doodle board node that is drawing. */
  doodleDrawingNodeId: string | null;
  /** The doodle board's report: its id while drawing, nothing once it stops. */
  onDoodleDrawingChange(nodeId: string | null | undefined): void;
}

export function useNodeModes(): NodeModes {
  const [cropSelectNodeId, setCropSelectNodeId] = useState<string | null>(null);
  const [doodleDrawingNodeId, setDoodleDrawingNodeId] = useState<string | null>(null);

  useEffect(() => onFrameEvent("cropSelectModeChange", (id) => setCropSelectNodeId(typeof id === "string" && id ? id : null)), []);

  const onDoodleDrawingChange = useCallback((nodeId: string | null | undefined) => setDoodleDrawingNodeId(nodeId || null), []);

  return { cropSelectNodeId, doodleDrawingNodeId, onDoodleDrawingChange };
}
