import { Sparkles } from "lucide-react";
import { defineNode } from "../definition";
import { IMAGE_NODE } from "../story/characterScene";

export const generateCharacterImage = defineNode({ ...IMAGE_NODE, type: "generate-character-image", name: "生成角色图片", icon: Sparkles });
