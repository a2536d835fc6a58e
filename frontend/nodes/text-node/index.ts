import { FileText } from "lucide-react";
import { lazyBody } from "../lazyBody";
import { defineNode, quickConnectTo } from "../definition";

export const textNode = defineNode({
  type: "text-node",
  name: "文本节点",
  defaultSize: { width: 360, height: 280 },
  icon: FileText,
  quickConnect: [quickConnectTo("gen-image", "绘画"), quickConnectTo("gen-video", "视频"), quickConnectTo("custom-agent", "Agent")],
  quickConnectHoverLabel: "文本节点",
  ports: { input: true, output: true },
  compact: false,
  highQualityAtAnyDistance: false,
  neverDrawnLow: false,
  director: false,
  suppliesText: true,
  takesPastedMedia: false,
  loadPriority: "high",
  members: [
    "connections", "nodes", "setConnections", "apiConfigs", "globalApiKey", "getConnectedInputImages", "getOrderedInputItems",
  ],
  Body: lazyBody(async () => (await import("./TextNode")).TextNode),
});
