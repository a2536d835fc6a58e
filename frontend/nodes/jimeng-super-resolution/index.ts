import { ImageUpscale } from "lucide-react";
import { defineNode } from "../definition";
import { lazyBody } from "../lazyBody";

export const jimengSuperResolution = defineNode({
  type: "jimeng-super-resolution",
  name: "智能超清",
  defaultSize: { width: 320, height: 280 },
  icon: ImageUpscale,
  quickConnect: [],
  quickConnectHoverLabel: "智能超清",
  ports: { input: true, output: true },
  compact: true,
  highQualityAtAnyDistance: true,
  neverDrawnLow: true,
  director: false,
  suppliesText: false,
  takesPastedMedia: false,
  loadPriority: "medium",
  promptPreview: "own",
  members: [
    "nodes", "connections", "setNodes", "setConnections", "getConnectedInputImages", "jimengSuperResUrl", "jimengSuperResApiKey",
    "generateId", "setHistory",
  ],
  Body: lazyBody(async () => (await import("./SuperResolutionNode")).SuperResolutionNode),
});
