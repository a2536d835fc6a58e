import { Mountain } from "lucide-react";
import { defineNode } from "../definition";
import { DESCRIPTION_NODE } from "../story/characterScene";

export const sceneDescription = defineNode({ ...DESCRIPTION_NODE, type: "scene-description", name: "场景描述", icon: Mountain });
