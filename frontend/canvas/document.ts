// Operations on the document lists that the canvas page hands out. Pure: each takes the lists
// and answers the new ones.
import { addConnection, removeNodeConnections } from "./connections";
import { createNode } from "./nodeFactory";
import type { ConnectionRecord, NodeRecord, NodeSettings } from "./types";

export interface CanvasDocument {
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
}

export interface AddNodeRequest {
  type: string;
  x?: number;
  y?: number;
  sourceNodeId?: string;
  targetNodeId?: string;
  /** Port of the target the new node feeds. */
  targetInputType?: string;
  sourceNodeIds?: readonly string[];
  settings?: NodeSettings;
}

export function addNodeToDocument(doc: CanvasDocument, req: AddNodeRequest, generateId: () => string): { doc: CanvasDocument; id: string } {
  const id = generateId();
  const node = createNode(id, req.type, req.x ?? 100, req.y ?? 100, undefined, req.settings, doc.nodes);
  let connections = doc.connections;
  const sources = req.sourceNodeIds?.length ? req.sourceNodeIds : req.sourceNodeId ? [req.sourceNodeId] : [];
  for (const from of sources) connections = addConnection(connections, { id: generateId(), from, to: id });
  if (req.targetNodeId) connections = addConnection(connections, { id: generateId(), from: id, to: req.targetNodeId, inputType: req.targetInputType });
  return { doc: { nodes: [...doc.nodes, node], connections }, id };
}

/** Blob addresses that other nodes still show, which deleting one node must not revoke. */
export function blobUrlsInUse(nodes: readonly NodeRecord[], exceptId: string): Set<string> {
  const keep = new Set<string>();
  const add = (v: unknown) => {
    if (typeof v === "string" && v.startsWith("blob:")) keep.add(v);
  };
  for (const n of nodes) {
    if (n.id === exceptId) continue;
    add(n.content);
    add(n.settings._blobUrl);
    add(n.selectedPreviewImage);
    n.previewMjImages?.forEach(add);
  }
  return keep;
}

export function deleteNodeFromDocument(doc: CanvasDocument, id: string): CanvasDocument {
  return { nodes: doc.nodes.filter((n) => n.id !== id), connections: removeNodeConnections(doc.connections, id) };
}

export function deleteNodesFromDocument(doc: CanvasDocument, ids: ReadonlySet<string>): CanvasDocument {
  return {
    nodes: doc.nodes.filter((n) => !ids.has(n.id)),
    connections: doc.connections.filter((c) => !ids.has(c.from) && !ids.has(c.to)),
  };
}
