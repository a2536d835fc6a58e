// Hands the node registry to the canvas and the media loader, which sit below it and cannot import it.
import { installNodeTypes } from "../canvas/nodeTypes";
import { installLoadPriority } from "../media/loadPriority";
import { NODE_DEFINITIONS, nodeDefinition } from "./registry";

export function installNodeRegistry(): void {
  installNodeTypes(NODE_DEFINITIONS);
  installLoadPriority((type) => nodeDefinition(type)?.loadPriority ?? "medium");
}
