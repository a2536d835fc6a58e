// The editor's own node clipboard and the copies made by paste and by Alt-drag.
import { randomBase36 } from "../common/ids";
import { unionRect } from "./geometry";
import { nextDefaultNodeName, nextUniqueNodeName } from "./nodeFactory";
import type { ConnectionRecord, NodeRecord, NodeSettings, Point } from "./types";

export interface NodeClipboard {
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  timestamp: number;
}

/** Copies of the chosen nodes with their live sizes, and the connections among them. */
export function copyNodes(
  nodes: readonly NodeRecord[],
  connections: readonly ConnectionRecord[],
  ids: ReadonlySet<string>,
  liveSize: (node: NodeRecord) => { width: number; height: number } | null = () => null,
  now = Date.now(),
): NodeClipboard | null {
  const chosen = nodes.filter((n) => ids.has(n.id));
  if (chosen.length === 0) return null;
  const copied = chosen.map((n) => ({ ...n, settings: { ...n.settings }, ...(liveSize(n) ?? {}) }));
  const inside = new Set(copied.map((n) => n.id));
  return {
    nodes: copied,
    connections: connections.filter((c) => inside.has(c.from) && inside.has(c.to)).map((c) => ({ ...c })),
    timestamp: now,
  };
}

function withoutRunState(settings: NodeSettings, type: string): NodeSettings {
  if (type !== "custom-agent") return { ...settings };
  const { _executeTrigger: _dropped, ...rest } = settings;
  return { ...rest, _agentRunning: false };
}

export interface PasteResult {
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  /** Old id → new id. */
  idMap: Map<string, string>;
}

/** Copies of the clipboard centred on `pointer`, with fresh ids and names. */
export function pasteNodes(clipboard: NodeClipboard, existing: readonly NodeRecord[], pointer: Point, now = Date.now(), random = randomBase36): PasteResult {
  const bounds = unionRect(clipboard.nodes.map((n) => ({ x: n.x || 0, y: n.y || 0, width: n.width || 0, height: n.height || 0 })));
  const dx = bounds ? pointer.x - (bounds.x + bounds.width / 2) : 0;
  const dy = bounds ? pointer.y - (bounds.y + bounds.height / 2) : 0;

  const taken = existing.map((n) => n.nodeName?.trim() ?? "").filter(Boolean);
  const named: Array<Pick<NodeRecord, "type" | "nodeName">> = [...existing];
  const idMap = new Map<string, string>();
  const nodes = clipboard.nodes.map((n, index) => {
    const id = `node-${now}-${index}-${random(9)}`;
    idMap.set(n.id, id);
    const nodeName = n.nodeName?.trim() ? nextUniqueNodeName(n.nodeName, taken) : nextDefaultNodeName(n.type, named);
    taken.push(nodeName);
    named.push({ type: n.type, nodeName });
    const { errorMsg: _e, progress: _p, ...rest } = n;
    return { ...rest, id, nodeName, x: (n.x || 0) + dx, y: (n.y || 0) + dy, isGenerating: false, settings: withoutRunState(n.settings, n.type) };
  });
  const connections = clipboard.connections.flatMap((c, index) => {
    const from = idMap.get(c.from);
    const to = idMap.get(c.to);
    return from && to ? [{ ...c, id: `conn-${now}-${index}-${random(9)}`, from, to }] : [];
  });
  return { nodes, connections, idMap };
}

const RUN_SETTINGS = ["progress", "status", "isGenerating", "_agentRunning", "_executeTrigger"];

/** Alt-drag copies: same place, idle, with new ids for nodes, markers and inner connections. */
export function duplicateNodes(
  nodes: readonly NodeRecord[],
  connections: readonly ConnectionRecord[],
  ids: readonly string[],
  generateId: () => string,
): PasteResult {
  const wanted = new Set(ids);
  const idMap = new Map<string, string>();
  const copies = nodes
    .filter((n) => wanted.has(n.id))
    .map((n) => {
      const id = generateId();
      idMap.set(n.id, id);
      const { errorMsg: _e, settings: original, ...rest } = n;
      const settings: NodeSettings = { ...original };
      for (const k of RUN_SETTINGS) delete settings[k];
      if (n.type === "custom-agent") settings._agentRunning = false;
      const copy: NodeRecord = { ...rest, id, isGenerating: false, extractingFrames: false, isMasking: false, settings };
      if (n.markers) copy.markers = n.markers.map((m) => ({ ...m, id: generateId() }));
      return copy;
    });
  const copiedConnections = connections.flatMap((c) => {
    const from = idMap.get(c.from);
    const to = idMap.get(c.to);
    return from && to ? [{ ...c, id: generateId(), from, to }] : [];
  });
  return { nodes: copies, connections: copiedConnections, idMap };
}
