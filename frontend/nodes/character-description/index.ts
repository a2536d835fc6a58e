import { Users } from "lucide-react";
import { defineNode } from "../definition";
import { DESCRIPTION_NODE } from "../story/characterScene";

export const characterDescription = defineNode({ ...DESCRIPTION_NODE, type: "character-description", name: "角色描述", icon: Users });
