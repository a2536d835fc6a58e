import { Clapperboard } from "lucide-react";
import { defineNode } from "../definition";
import { VIDEO_NODE } from "../story/characterScene";

export const generateSceneVideo = defineNode({ ...VIDEO_NODE, type: "generate-scene-video", name: "生成场景视频", icon: Clapperboard });
