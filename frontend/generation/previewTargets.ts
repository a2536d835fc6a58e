// Which preview nodes a generating node feeds.
import type { ConnectionRecord, NodeRecord } from "../common/records";

/** Ids of the preview nodes the node connects to, in connection order. */
export function getConnectedPreviewIds(nodeId: string, connections: readonly ConnectionRecord[], nodes: readonly NodeRecord[]): string[] {
  const previews = new Set(nodes.filter((n) => n.type === "preview").map((n) => n.id));
  return connections.filter((c) => c.from === nodeId && previews.has(c.to)).map((c) => c.to);
}
