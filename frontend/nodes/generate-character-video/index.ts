import { Clapperboard } from "lucide-react";
import { defineNode } from "../definition";
import { VIDEO_NODE } from "../story/characterScene";

export const generateCharacterVideo = defineNode({ ...VIDEO_NODE, type: "generate-character-video", name: "生成角色视频", icon: Clapperboard });
