import { BookOpen } from "lucide-react";
import { createElement, lazy, Suspense, type ComponentType } from "react";
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import { defineNode, quickConnectTo } from "../definition";

// Loaded with its first node, so the registry stays free of the model settings the button reads.
const LazyNovelInputNode = lazy(async () => ({ default: (await import("./NovelInputNode")).NovelInputNode }));
function NovelInputBody(props: Record<string, unknown>) {
  return createElement(Suspense, { fallback: null }, createElement(LazyNovelInputNode as unknown as ComponentType<Record<string, unknown>>, props));
}

export const novelInput = defineNode({
  type: "novel-input",
  name: "小说输入",
  defaultSize: { width: 400, height: 500 },
  icon: BookOpen,
  quickConnect: [quickConnectTo("custom-agent", "Agent"), quickConnectTo("text-node", "文本"), quickConnectTo("rh-app", "RH 应用")],
  quickConnectHoverLabel: "小说输入",
  ports: { input: true, output: true },
  compact: false,
  highQualityAtAnyDistance: false,
  neverDrawnLow: false,
  director: false,
  suppliesText: true,
  takesPastedMedia: false,
  loadPriority: "medium",
  members: [
    "setNodes", "setConnections", "apiConfigs",
  ],
  Body: NovelInputBody as unknown as ComponentType<NodeBodyProps>,
});
