import { Mountain } from "lucide-react";
import { defineNode } from "../definition";
import { CREATE_NODE } from "../story/characterScene";

export const createScene = defineNode({ ...CREATE_NODE, type: "create-scene", name: "创建场景", icon: Mountain });
