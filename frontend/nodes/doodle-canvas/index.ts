import { Pencil } from "lucide-react";
import { defineNode } from "../definition";
import { DoodleCanvasBody } from "./DoodleCanvasBody";

export const doodleCanvas = defineNode({
  type: "doodle-canvas",
  name: "涂鸦画板",
  defaultSize: { width: 500, height: 300 },
  icon: Pencil,
  ports: { input: true, output: false },
  compact: false,
  highQualityAtAnyDistance: false,
  neverDrawnLow: false,
  director: false,
  suppliesText: false,
  takesPastedMedia: false,
  loadPriority: "medium",
  members: [
    "setNodes", "nodes", "generateId", "onDrawingChange",
  ],
  Body: DoodleCanvasBody,
});
