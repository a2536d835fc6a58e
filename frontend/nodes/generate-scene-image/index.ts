import { Sparkles } from "lucide-react";
import { defineNode } from "../definition";
import { IMAGE_NODE } from "../story/characterScene";

export const generateSceneImage = defineNode({ ...IMAGE_NODE, type: "generate-scene-image", name: "生成场景图片", icon: Sparkles });
