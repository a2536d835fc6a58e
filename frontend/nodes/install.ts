// Hands the node registry to the canvas, which sits below it and cannot import it.
import { installNodeTypes } from "../canvas/nodeTypes";
import { NODE_DEFINITIONS } from "./registry";

export function installNodeRegistry(): void {
  installNodeTypes(NODE_DEFINITIONS);
}
