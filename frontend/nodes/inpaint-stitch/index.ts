import { Scissors } from "lucide-react";
import { lazyBody } from "../lazyBody";
import { defineNode, quickConnectTo } from "../definition";

export const inpaintStitch = defineNode({
  type: "inpaint-stitch",
  name: "无缝拼回",
  defaultSize: { width: 340, height: 380 },
  icon: Scissors,
  quickConnect: [quickConnectTo("preview", "预览"), quickConnectTo("local-save", "保存")],
  quickConnectHoverLabel: "无缝拼回",
  ports: { input: true, output: false },
  compact: false,
  highQualityAtAnyDistance: false,
  neverDrawnLow: false,
  director: false,
  suppliesText: false,
  takesPastedMedia: false,
  loadPriority: "medium",
  members: [
    "nodes", "connections", "getConnectedInputImages", "setPreviewContextMenu",
  ],
  Body: lazyBody(async () => (await import("./InpaintStitchNode")).InpaintStitchNode),
});
