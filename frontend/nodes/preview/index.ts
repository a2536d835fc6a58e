import { Eye } from "lucide-react";
import { lazyBody } from "../lazyBody";
import { defineNode } from "../definition";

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
  Body: lazyBody(async () => (await import("./PreviewNode")).PreviewNode),
});
