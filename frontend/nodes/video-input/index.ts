import { Video } from "lucide-react";
import { createElement, lazy, Suspense } from "react";
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import { defineNode, quickConnectTo } from "../definition";

// Loaded with its first node, so the registry stays free of the media code behind the body.
const LazyBody = lazy(async () => ({ default: (await import("./VideoInputNode")).VideoInputNode }));
function Body(props: NodeBodyProps) {
  return createElement(Suspense, { fallback: null }, createElement(LazyBody, props));
}

export const videoInput = defineNode({
  type: "video-input",
  name: "视频输入",
  defaultSize: { width: 360, height: 420 },
  icon: Video,
  quickConnect: [quickConnectTo("preview", "预览"), quickConnectTo("rh-app", "RH 应用")],
  quickConnectHoverLabel: "视频输入",
  ports: { input: true, output: true },
  compact: true,
  highQualityAtAnyDistance: true,
  neverDrawnLow: true,
  director: false,
  suppliesText: false,
  takesPastedMedia: true,
  loadPriority: "low",
  members: [
    "nodes", "connections", "frameSelectionRef", "setFrameContextMenu", "renderQuality",
  ],
  Body,
});
