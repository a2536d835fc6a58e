import { Music } from "lucide-react";
import { defineNode } from "../definition";
import { GenMusicNode } from "./GenMusicNode";

export const genMusic = defineNode({
  type: "gen-music",
  name: "生成音乐",
  defaultSize: { width: 350, height: 700 },
  icon: Music,
  quickConnect: [],
  quickConnectHoverLabel: "AI 音乐生成",
  ports: { input: true, output: false },
  compact: false,
  highQualityAtAnyDistance: false,
  neverDrawnLow: false,
  director: false,
  suppliesText: false,
  takesPastedMedia: false,
  loadPriority: "medium",
  executable: "engine",
  members: [
    "setHistory", "apiConfigs", "globalApiKey", "generateId", "generate", "continueMusic", "connections", "nodes",
  ],
  Body: GenMusicNode,
});
