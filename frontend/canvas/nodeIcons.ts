// The lucide icon of each node type, shared by menus, node headers and the quick-connect dial.
import { Workflow, type LucideIcon } from "lucide-react";
import { getNodeTypeDefinition } from "./nodeTypes";

export function nodeTypeIcon(type: string): LucideIcon {
  return getNodeTypeDefinition(type)?.icon ?? Workflow;
}
