// Connection rules: ports, the replacement rule for single-source ports, and what a release
// on a node makes of a connection drag.
import { getNodeTypeDefinition } from "./nodeTypes";
import type { ConnectionRecord, NodeRecord } from "./types";

export const DEFAULT_PORT = "default";
/** Named ports that take any number of sources; every other named port holds one. */
export const MULTI_CONNECT_PORTS: ReadonlySet<string> = new Set(["agent_user_input", "agent_meta_prompt"]);

// An unregistered type keeps both ports.
export const hasOutputConnector = (type: string): boolean => getNodeTypeDefinition(type)?.ports.output ?? true;
export const hasInputPoint = (type: string): boolean => getNodeTypeDefinition(type)?.ports.input ?? true;

/** The port as stored: undefined for the default port. */
export function storedPort(inputType: string | null | undefined): string | undefined {
  return inputType && inputType !== DEFAULT_PORT ? inputType : undefined;
}

export const portOf = (c: Pick<ConnectionRecord, "inputType">): string => c.inputType || DEFAULT_PORT;

export function isSingleSourcePort(inputType: string | null | undefined): boolean {
  const port = storedPort(inputType);
  return port !== undefined && !MULTI_CONNECT_PORTS.has(port);
}

/**
 * Appends a connection. Into a named single-source port it first removes the port's earlier
 * connection: readers take only the first source of a port, so a second one would be ignored.
 */
export function addConnection(connections: readonly ConnectionRecord[], connection: ConnectionRecord): ConnectionRecord[] {
  const record: ConnectionRecord = { id: connection.id, from: connection.from, to: connection.to };
  const port = storedPort(connection.inputType);
  if (port !== undefined) record.inputType = port;
  const kept = isSingleSourcePort(port) ? connections.filter((c) => !(c.to === record.to && portOf(c) === port)) : [...connections];
  kept.push(record);
  return kept;
}

/** Connecting into a preview makes it the source's target preview. */
export function withPreviewLink(nodes: readonly NodeRecord[], sourceId: string, targetId: string): NodeRecord[] {
  const target = nodes.find((n) => n.id === targetId);
  if (!target || target.type !== "preview") return nodes as NodeRecord[];
  return nodes.map((n) => (n.id === sourceId ? { ...n, settings: { ...n.settings, selectedPreviewId: targetId } } : n));
}

export function removeNodeConnections(connections: readonly ConnectionRecord[], nodeId: string): ConnectionRecord[] {
  return connections.filter((c) => c.from !== nodeId && c.to !== nodeId);
}

/** A drag that started at an output (`source`) or at an input port (`target`). */
export type ConnectionDrag =
  | { kind: "source"; nodeId: string }
  | { kind: "target"; nodeId: string; inputType?: string };

export type DropSpot = "input" | "output" | "frame";

export interface ConnectionIntent {
  from: string;
  to: string;
  inputType?: string;
  /** The node that glows to confirm, and on which side. */
  flash?: { nodeId: string; side: "left" | "right" };
}

/** The connection a release on node `x` makes, or null when the release makes none. */
export function connectionForDrop(drag: ConnectionDrag, x: string, spot: DropSpot): ConnectionIntent | null {
  if (drag.nodeId === x) return null;
  const port = drag.kind === "target" ? storedPort(drag.inputType) : undefined;
  if (drag.kind === "source") {
    if (spot === "input") return { from: drag.nodeId, to: x, flash: { nodeId: x, side: "left" } };
    if (spot === "frame") return { from: drag.nodeId, to: x };
    return null;
  }
  if (spot === "input") return { from: x, to: drag.nodeId, inputType: port, flash: { nodeId: drag.nodeId, side: "right" } };
  if (spot === "output") return { from: x, to: drag.nodeId, inputType: port, flash: { nodeId: drag.nodeId, side: "left" } };
  return { from: x, to: drag.nodeId, inputType: port };
}

/** Sends the confirmation glow; a failed dispatch must not break the connection. */
export function flashNode(nodeId: string, side: "left" | "right"): void {
  try {
    window.dispatchEvent(new CustomEvent("nodeConnectionFlash", { detail: { nodeId, mode: "commit", side } }));
  } catch {
    // only a visual confirmation
  }
}
