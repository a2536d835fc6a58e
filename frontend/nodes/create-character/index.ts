import { UserPlus } from "lucide-react";
import { defineNode } from "../definition";
import { CREATE_NODE } from "../story/characterScene";

export const createCharacter = defineNode({ ...CREATE_NODE, type: "create-character", name: "创建角色", icon: UserPlus });
