import { Columns2 } from "lucide-react";
import { defineNode } from "../definition";
import { ImageCompareBody } from "./ImageCompareBody";

export const imageCompare = defineNode({
  type: "image-compare",
  name: "图片对比",
  defaultSize: { width: 400, height: 300 },
  icon: Columns2,
  ports: { input: true, output: false },
  compact: true,
  highQualityAtAnyDistance: false,
  neverDrawnLow: false,
  director: false,
  suppliesText: false,
  takesPastedMedia: false,
  loadPriority: "medium",
  promptPreview: "own",
  members: [
    "getConnectedInputImages", "nodes", "dataVersion", "isCompactMode", "onCompactModeImageClick",
  ],
  Body: ImageCompareBody,
});
