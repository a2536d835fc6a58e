import { Scissors } from "lucide-react";
import { lazyBody } from "../lazyBody";
import { defineNode, quickConnectTo } from "../definition";

export const videoAnalyze = defineNode({
  type: "video-analyze",
  name: "视频分析",
  defaultSize: { width: 400, height: 500 },
  icon: Scissors,
  quickConnect: [quickConnectTo("storyboard-node", "分镜视表"), quickConnectTo("gen-image", "绘画")],
  quickConnectHoverLabel: "视频分析",
  ports: { input: true, output: true },
  compact: false,
  highQualityAtAnyDistance: false,
  neverDrawnLow: true,
  director: false,
  suppliesText: false,
  takesPastedMedia: false,
  loadPriority: "medium",
  members: [
    "nodes", "connections", "setNodes", "setConnections", "apiConfigs", "generateId", "handleGeneratePrompts", "handleAutoVideoAnalysis",
  ],
  Body: lazyBody(async () => (await import("./VideoAnalyzeNode")).VideoAnalyzeNode),
});
