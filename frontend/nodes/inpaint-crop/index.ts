import { Scissors } from "lucide-react";
import { lazyBody } from "../lazyBody";
import { defineNode } from "../definition";

export const inpaintCrop = defineNode({
  type: "inpaint-crop",
  name: "裁剪局部重绘",
  defaultSize: { width: 340, height: 380 },
  icon: Scissors,
  quickConnect: [],
  quickConnectHoverLabel: "裁剪局部重绘",
  ports: { input: true, output: true },
  compact: false,
  highQualityAtAnyDistance: false,
  neverDrawnLow: false,
  director: false,
  suppliesText: false,
  takesPastedMedia: false,
  loadPriority: "medium",
  members: [
    "nodes", "connections", "getConnectedInputImages", "setNodes", "setConnections", "generateId",
  ],
  Body: lazyBody(async () => (await import("./InpaintCropNode")).InpaintCropNode),
});
