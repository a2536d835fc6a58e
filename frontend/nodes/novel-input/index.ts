import { BookOpen } from "lucide-react";
import { lazyBody } from "../lazyBody";
import { defineNode, quickConnectTo } from "../definition";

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
  Body: lazyBody(async () => (await import("./NovelInputNode")).NovelInputNode),
});
