// Names shown on a node frame in place of its incoming connections while those are hidden.
import { UNNAMED_NODE } from "./chrome/nodeFrameRules";
import type { ConnectionRecord, NodeRecord } from "./types";

/** For every node fed by connections: its sources' names in connection order. */
export function upstreamNodeNames(connections: readonly ConnectionRecord[], nodesById: ReadonlyMap<string, Pick<NodeRecord, "nodeName">>): Map<string, string[]> {
  const out = new Map<string, string[]>();
  for (const c of connections) {
    const source = nodesById.get(c.from);
    if (!source) continue;
    const names = out.get(c.to) ?? [];
    names.push(source.nodeName || UNNAMED_NODE);
    out.set(c.to, names);
  }
  return out;
}
