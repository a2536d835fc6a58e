// Which node types a user may spawn from a node's output. Loaded lazily by the node frame.
import { getNodeTypeDefinition } from "./nodeTypes";
import type { QuickConnectOption } from "./types";

export type QuickConnectDirection = "output";

export function getQuickConnectOptions(type: string, direction: string): readonly QuickConnectOption[] {
  if (direction !== "output") return [];
  return getNodeTypeDefinition(type)?.quickConnect ?? [];
}
