// Which preview nodes a generating node feeds, and which one a run's results go to.
import type { ConnectionRecord, NodeRecord } from "../common/records";

/** Ids of the preview nodes the node connects to, in connection order. */
export function getConnectedPreviewIds(nodeId: string, connections: readonly ConnectionRecord[], nodes: readonly NodeRecord[]): string[] {
  const previews = new Set(nodes.filter((n) => n.type === "preview").map((n) => n.id));
  return connections.filter((c) => c.from === nodeId && previews.has(c.to)).map((c) => c.to);
}

const text = (value: unknown): string | undefined => (typeof value === "string" && value ? value : undefined);

/** The engine's choice: the selected preview if connected, else the auto-created one, else the first. */
export function chooseRunPreview(node: NodeRecord, connections: readonly ConnectionRecord[], nodes: readonly NodeRecord[], autoMustConnect = false): string | null {
  const connected = getConnectedPreviewIds(node.id, connections, nodes);
  const selected = text(node.settings.selectedPreviewId);
  if (selected && connected.includes(selected)) return selected;
  const auto = text(node.settings._autoCreatedPreviewId);
  if (auto && (!autoMustConnect || connected.includes(auto))) return auto;
  return connected[0] ?? null;
}

/** The result handler's choice: a preview the caller named (or the auto-created one) is taken unchecked. */
export function chooseResultPreview(node: NodeRecord, connections: readonly ConnectionRecord[], nodes: readonly NodeRecord[], named?: string | null): string | null {
  const connected = getConnectedPreviewIds(node.id, connections, nodes);
  const selected = text(node.settings.selectedPreviewId);
  if (selected && connected.includes(selected)) return selected;
  return text(named) ?? text(node.settings._autoCreatedPreviewId) ?? connected[0] ?? null;
}
