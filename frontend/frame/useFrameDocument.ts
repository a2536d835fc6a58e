// The one owner of the editor document. Bodies, panels and the canvas receive these operations,
// never the setter of the whole document.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { generateId } from "../common/ids";
import { addNodeToDocument, blobUrlsInUse, deleteNodeFromDocument, deleteNodesFromDocument, type AddNodeRequest } from "../canvas/document";
import type { CanvasView, ConnectionRecord, GroupRecord, NodeRecord, Point } from "../canvas/types";
import { INITIAL_VIEW } from "../canvas/view";
import { cleanupNodeSafe } from "../media/nodeCleanup";
import { onFrameEvent } from "./events";
import { newNodeDefaults, type CurrentModelSettingsReader } from "./nodeDefaults";

export interface DoodleStroke {
  id: string;
  points: Point[];
  color: string;
  width: number;
}

export interface CanvasTextBox {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
  text: string;
  fontSize: number;
  fontFamily: "sans" | "serif" | "mono" | "script";
  color: string;
  bold: boolean;
  italic: boolean;
  underline: boolean;
  strike: boolean;
  align: "left" | "center" | "right";
}

function useLatest<T>(value: T) {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}

/** "conn-" and the milliseconds, with a counter when that id is taken (two requests in one millisecond). */
export function requestedConnectionId(connections: readonly ConnectionRecord[], now: number = Date.now()): string {
  const base = `conn-${now}`;
  const taken = new Set(connections.map((c) => c.id));
  if (!taken.has(base)) return base;
  let n = 1;
  while (taken.has(`${base}-${n}`)) n++;
  return `${base}-${n}`;
}

/** Adds a connection asked for by another part, once per (from, to, port). */
export function addRequestedConnection(connections: readonly ConnectionRecord[], from: string, to: string, inputType: string | undefined, makeId: () => string): ConnectionRecord[] {
  const port = inputType || "default";
  if (connections.some((c) => c.from === from && c.to === to && (c.inputType || "default") === port)) return connections as ConnectionRecord[];
  return [...connections, { id: makeId(), from, to, inputType: port }];
}

/** Frees the media of nodes that left, except what the remaining nodes (or the history, undo) still show. */
export function releaseNodeBlobs(gone: readonly NodeRecord[], remaining: readonly NodeRecord[]): void {
  for (const node of gone) cleanupNodeSafe(node, blobUrlsInUse(remaining, node.id));
}

export interface FrameDocumentOptions {
  /** The model catalog's remembered settings for new generation nodes. */
  getCurrentModelSettings?: CurrentModelSettingsReader;
}

export function useFrameDocument(options: FrameDocumentOptions = {}) {
  const [nodes, setNodes] = useState<NodeRecord[]>([]);
  const [connections, setConnections] = useState<ConnectionRecord[]>([]);
  const [groups, setGroups] = useState<GroupRecord[]>([]);
  const [view, setView] = useState<CanvasView>(INITIAL_VIEW);
  const [selectedNodeId, setSelectedNodeId] = useState<string | null>(null);
  const [selectedNodeIds, setSelectedNodeIds] = useState<ReadonlySet<string>>(new Set());
  const [selectedConnectionId, setSelectedConnectionId] = useState<string | null>(null);
  const [canvasTextBoxes, setCanvasTextBoxes] = useState<CanvasTextBox[]>([]);
  const [canvasDoodleStrokes, setCanvasDoodleStrokes] = useState<DoodleStroke[]>([]);
  const [dataVersion, setDataVersion] = useState(0);

  const nodesRef = useLatest(nodes);
  const connectionsRef = useLatest(connections);
  const viewRef = useLatest(view);
  const readModelSettings = useLatest(options.getCurrentModelSettings);

  // Raised after every change of the node list, so bodies can tell a new document apart.
  const first = useRef(true);
  useEffect(() => {
    if (first.current) first.current = false;
    else setDataVersion((v) => v + 1);
  }, [nodes]);

  const addNode = useCallback((req: AddNodeRequest): string => {
    const withDefaults = req.settings ? req : { ...req, settings: newNodeDefaults(req.type, readModelSettings.current) };
    const { doc, id } = addNodeToDocument({ nodes: nodesRef.current, connections: connectionsRef.current }, withDefaults, generateId);
    nodesRef.current = doc.nodes;
    connectionsRef.current = doc.connections;
    setNodes(doc.nodes);
    setConnections(doc.connections);
    setSelectedNodeId(id);
    setSelectedNodeIds(new Set([id]));
    return id;
  }, [nodesRef, connectionsRef, readModelSettings]);

  const appendNodes = useCallback((added: readonly NodeRecord[]) => {
    if (added.length === 0) return;
    setNodes((ns) => [...ns, ...added]);
  }, []);

  const deleteNode = useCallback((id: string) => {
    const doc = deleteNodeFromDocument({ nodes: nodesRef.current, connections: connectionsRef.current }, id);
    releaseNodeBlobs(nodesRef.current.filter((n) => n.id === id), doc.nodes);
    setNodes(doc.nodes);
    setConnections(doc.connections);
    setSelectedNodeId((s) => (s === id ? null : s));
  }, [nodesRef, connectionsRef]);

  const deleteNodes = useCallback((ids: ReadonlySet<string>) => {
    const doc = deleteNodesFromDocument({ nodes: nodesRef.current, connections: connectionsRef.current }, ids);
    releaseNodeBlobs(nodesRef.current.filter((n) => ids.has(n.id)), doc.nodes);
    setNodes(doc.nodes);
    setConnections(doc.connections);
  }, [nodesRef, connectionsRef]);

  const updateNode = useCallback((id: string, patch: Partial<NodeRecord>) => {
    setNodes((ns) => ns.map((n) => (n.id === id ? { ...n, ...patch } : n)));
  }, []);

  const updateNodeSettings = useCallback((id: string, patch: Record<string, unknown>) => {
    setNodes((ns) => ns.map((n) => (n.id === id ? { ...n, settings: { ...n.settings, ...patch } } : n)));
  }, []);

  const deleteConnection = useCallback((id: string) => setConnections((cs) => cs.filter((c) => c.id !== id)), []);

  useEffect(
    () =>
      onFrameEvent("addConnection", (d) => {
        if (!d?.from || !d.to) return;
        const { from, to, inputType } = d;
        setConnections((cs) => addRequestedConnection(cs, from, to, inputType, () => requestedConnectionId(cs)));
      }),
    [],
  );

  const canvas = useMemo(
    () => ({
      nodes, setNodes, connections, setConnections, groups, setGroups, view, setView,
      selectedNodeId, setSelectedNodeId, selectedNodeIds, setSelectedNodeIds, selectedConnectionId, setSelectedConnectionId,
      addNode, deleteNode, deleteNodes, deleteConnection,
    }),
    [nodes, connections, groups, view, selectedNodeId, selectedNodeIds, selectedConnectionId, addNode, deleteNode, deleteNodes, deleteConnection],
  );

  return {
    canvas,
    nodesRef,
    viewRef,
    dataVersion,
    updateNode,
    updateNodeSettings,
    appendNodes,
    canvasTextBoxes,
    setCanvasTextBoxes,
    canvasDoodleStrokes,
    setCanvasDoodleStrokes,
  };
}

export type FrameDocument = ReturnType<typeof useFrameDocument>;
