// Connected inputs in the order the user saved on the node (settings `inputImageOrder` and
// `inputItemOrder`); a saved order that no longer matches the connections falls back to theirs.
import type { InputItem, InputQueries } from "../canvas/inputs";
import type { NodeRecord } from "../canvas/types";

/**
 * The saved order when it holds exactly the connected entries (same keys, same counts),
 * else the connection order. A stale order must never bring back a disconnected input.
 */
export function applySavedOrder<T>(connected: readonly T[], saved: unknown, keyOf: (entry: T) => string, keyOfSaved: (entry: unknown) => string | null): T[] {
  if (!Array.isArray(saved) || saved.length !== connected.length || connected.length === 0) return [...connected];
  const pool = new Map<string, T[]>();
  for (const entry of connected) {
    const key = keyOf(entry);
    pool.set(key, [...(pool.get(key) ?? []), entry]);
  }
  const ordered: T[] = [];
  for (const s of saved) {
    const key = keyOfSaved(s);
    const match = key === null ? undefined : pool.get(key)?.shift();
    if (match === undefined) return [...connected];
    ordered.push(match);
  }
  return ordered;
}

const savedUrl = (entry: unknown): string | null => {
  if (typeof entry === "string") return entry;
  const url = (entry as { url?: unknown } | null)?.url;
  return typeof url === "string" ? url : null;
};

export interface OrderedInputQueries {
  getConnectedInputImages(nodeId: string): string[];
  getOrderedInputItems(nodeId: string): InputItem[];
}

export function createOrderedInputQueries(queries: Pick<InputQueries, "getConnectedInputImages" | "getConnectedInputItems">, nodesById: ReadonlyMap<string, NodeRecord>): OrderedInputQueries {
  return {
    getConnectedInputImages: (nodeId) =>
      applySavedOrder(queries.getConnectedInputImages(nodeId), nodesById.get(nodeId)?.settings.inputImageOrder, (url) => url, (s) => (typeof s === "string" ? s : null)),
    getOrderedInputItems: (nodeId) =>
      applySavedOrder(queries.getConnectedInputItems(nodeId), nodesById.get(nodeId)?.settings.inputItemOrder, (item) => item.url, savedUrl),
  };
}
