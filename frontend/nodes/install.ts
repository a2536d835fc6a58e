// Hands the node registry to the canvas and the media loader, and the node prompt helpers to the
// engine: all sit below the nodes and cannot import them.
import { installNodeTypes } from "../canvas/nodeTypes";
import { installLoadPriority } from "../media/loadPriority";
import { installGenerationPresets } from "./generation/presets/install";
import { NODE_DEFINITIONS, nodeDefinition } from "./registry";

export function installNodeRegistry(): void {
  installNodeTypes(NODE_DEFINITIONS);
  installLoadPriority((type) => nodeDefinition(type)?.loadPriority ?? "medium");
  installGenerationPresets();
}
