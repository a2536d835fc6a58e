import { Brush } from "lucide-react";
import { defineNode } from "../definition";
import { CanvasBody } from "./CanvasBody";

export const canvasNode = defineNode({
  type: "canvas-node",
  name: "画板节点",
  defaultSize: { width: 600, height: 500 },
  icon: Brush,
  ports: { input: true, output: true },
  compact: false,
  highQualityAtAnyDistance: false,
  neverDrawnLow: false,
  director: false,
  suppliesText: false,
  takesPastedMedia: false,
  loadPriority: "medium",
  members: [
    "deleteNode", "viewZoom", "connections", "nodes", "setNodes", "setConnections", "generateId",
  ],
  Body: CanvasBody,
});
