import { Image } from "lucide-react";
import { defineNode, quickConnectTo } from "../definition";
import { lazyBody } from "../lazyBody";

export const inputImage = defineNode({
  type: "input-image",
  name: "图片输入",
  defaultSize: { width: 260, height: 260 },
  icon: Image,
  quickConnect: [
    quickConnectTo("gen-image", "绘画"),
    quickConnectTo("gen-video", "视频"),
    quickConnectTo("storyboard-node", "分镜视表"),
    quickConnectTo("inpaint-crop", "裁剪局部重绘"),
  ],
  quickConnectHoverLabel: "图片输入",
  ports: { input: false, output: true },
  compact: true,
  highQualityAtAnyDistance: true,
  neverDrawnLow: true,
  director: false,
  suppliesText: false,
  takesPastedMedia: true,
  loadPriority: "high",
  promptPreview: "picture",
  members: [
    "viewZoom", "view", "canvasRef", "renderQuality", "setInputImageContextMenu", "isCompactMode", "onCompactModeImageClick",
    "setLightboxItem", "setLightboxOpen", "nodes", "connections", "setNodes", "setConnections", "setSelectedNodeId", "generateId",
    "apiConfigs", "globalApiKey", "setHistory",
  ],
  Body: lazyBody(async () => (await import("./InputImageNode")).InputImageNode),
});
