import { Eye } from "lucide-react";
import { createElement, lazy, Suspense, type ComponentType } from "react";
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import { defineNode } from "../definition";

// Loaded with its first node, so the registry stays free of the pixel code behind the body.
const LazyPreviewNode = lazy(async () => ({ default: (await import("./PreviewNode")).PreviewNode }));
function PreviewNodeBody(props: Record<string, unknown>) {
  return createElement(Suspense, { fallback: null }, createElement(LazyPreviewNode as unknown as ComponentType<Record<string, unknown>>, props));
}

export const preview = defineNode({
  type: "preview",
  name: "预览节点",
  defaultSize: { width: 440, height: 310 },
  icon: Eye,
  quickConnect: [],
  quickConnectHoverLabel: "预览节点",
  ports: { input: true, output: true },
  compact: true,
  highQualityAtAnyDistance: true,
  neverDrawnLow: true,
  director: false,
  suppliesText: false,
  takesPastedMedia: false,
  loadPriority: "high",
  promptPreview: "upstream",
  members: [
    "setNodes", "setPreviewContextMenu", "setLightboxItem", "setLightboxOpen", "setChatFiles", "setIsChatOpen", "generateId", "viewZoom",
    "onDownload", "isDownloading", "downloadProgress", "renderQuality", "shouldHideBorder", "nodes", "connections", "splitImageToShots",
    "setConnections", "setIsCanvasFullscreen", "isCompactMode", "onCompactModeImageClick", "onGenerateFromUpstream",
    "secureMediaAddress",
  ],
  // The dispatch hands the body the members listed above, beyond what the frame alone gives.
  Body: PreviewNodeBody as unknown as ComponentType<NodeBodyProps>,
});
