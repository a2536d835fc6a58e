import { Users } from "lucide-react";
import { defineNode } from "../definition";
import { DESCRIPTION_NODE } from "../story/characterScene";
import { DescriptionNode } from "../story/descriptionNode";

export const characterDescription = defineNode({ ...DESCRIPTION_NODE, Body: DescriptionNode, type: "character-description", name: "角色描述", icon: Users });
