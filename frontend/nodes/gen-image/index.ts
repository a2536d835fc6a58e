import { Palette } from "lucide-react";
import { defineNode } from "../definition";
import { GENERATION_NODE } from "../generation/generationNode";

export const genImage = defineNode({
  ...GENERATION_NODE,
  type: "gen-image",
  name: "生成图片",
  loadPriority: "medium",
  icon: Palette,
  quickConnectHoverLabel: "AI 绘图生成",
  modelKind: "Image",
});
