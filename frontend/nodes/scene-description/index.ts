import { Mountain } from "lucide-react";
import { defineNode } from "../definition";
import { DESCRIPTION_NODE } from "../story/characterScene";
import { DescriptionNode } from "../story/descriptionNode";

export const sceneDescription = defineNode({ ...DESCRIPTION_NODE, Body: DescriptionNode, type: "scene-description", name: "场景描述", icon: Mountain });
