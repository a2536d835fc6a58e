import { Scissors } from "lucide-react";
import { createElement, lazy, Suspense } from "react";
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import { defineNode, quickConnectTo } from "../definition";

// Loaded with its first node, so the registry stays free of the media code behind the body.
const LazyBody = lazy(async () => ({ default: (await import("./VideoAnalyzeNode")).VideoAnalyzeNode }));
function Body(props: NodeBodyProps) {
  return createElement(Suspense, { fallback: null }, createElement(LazyBody, props));
}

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
  Body,
});
