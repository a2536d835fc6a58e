// Which node types a user may spawn from a node's output. Loaded lazily by the node frame.
import { NODE_TYPES } from "./nodeTypes";
import type { QuickConnectOption } from "./types";

export type QuickConnectDirection = "output";

export const QUICK_CONNECT_CONFIG: Readonly<Record<string, { output: readonly QuickConnectOption[] }>> = Object.freeze(
  Object.fromEntries(
    NODE_TYPES.flatMap((d) => ("quickConnect" in d ? [[d.type, Object.freeze({ output: d.quickConnect })]] : [])),
  ),
);

export function getQuickConnectOptions(type: string, direction: string): readonly QuickConnectOption[] {
  if (direction !== "output") return [];
  return Object.hasOwn(QUICK_CONNECT_CONFIG, type) ? (QUICK_CONNECT_CONFIG[type]?.output ?? []) : [];
}
