import { Video } from "lucide-react";
import { lazyBody } from "../lazyBody";
import { defineNode, quickConnectTo } from "../definition";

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
  Body: lazyBody(async () => (await import("./VideoInputNode")).VideoInputNode),
});
