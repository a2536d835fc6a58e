import { Bot } from "lucide-react";
import { defineNode } from "../definition";
import { lazyBody } from "../lazyBody";
import { CONNECTION_DRAG_MEMBERS } from "../shared/memberLists";

export const customAgent = defineNode({
  type: "custom-agent",
  name: "自定义代理",
  defaultSize: { width: 500, height: 800 },
  icon: Bot,
  quickConnect: [],
  quickConnectHoverLabel: "自定义 Agent",
  ports: { input: true, output: true },
  compact: false,
  highQualityAtAnyDistance: true,
  neverDrawnLow: false,
  director: false,
  suppliesText: true,
  takesPastedMedia: false,
  loadPriority: "medium",
  executable: "trigger",
  members: [
    "connections", "nodes", "apiConfigs", "globalApiKey", "getConnectedInputImages", "getConnectedInputItems", "getOrderedInputItems",
    "promptLibrary", "setPromptLibrary", "setNodes", "setConnections", "generateId", "view", "canvasRef", ...CONNECTION_DRAG_MEMBERS,
    "getConnectedImageForInput", "dataVersion",
  ],
  Body: lazyBody(async () => (await import("./CustomAgentNode")).CustomAgentNode),
});
