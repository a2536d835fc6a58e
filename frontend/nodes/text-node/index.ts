import { FileText } from "lucide-react";
import { createElement, lazy, Suspense, type ComponentType } from "react";
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import { defineNode, quickConnectTo } from "../definition";

// Loaded with its first node, so the registry stays free of the media loading behind the body.
const LazyTextNode = lazy(async () => ({ default: (await import("./TextNode")).TextNode }));
function TextNodeBody(props: Record<string, unknown>) {
  return createElement(Suspense, { fallback: null }, createElement(LazyTextNode as unknown as ComponentType<Record<string, unknown>>, props));
}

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
  Body: TextNodeBody as unknown as ComponentType<NodeBodyProps>,
});
