import { Film } from "lucide-react";
import { defineNode } from "../definition";
import { GENERATION_NODE } from "../generation/generationNode";

export const genVideo = defineNode({
  ...GENERATION_NODE,
  type: "gen-video",
  name: "生成视频",
  loadPriority: "low",
  icon: Film,
  quickConnectHoverLabel: "AI 视频生成",
  modelKind: "Video",
});
