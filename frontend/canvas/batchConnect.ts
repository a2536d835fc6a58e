// Batch connections from a selection: which dial is offered and where, and what a release makes
// of a batch drag.
import { unionRect } from "./geometry";
import type { NodeRecord, Point, Rect } from "./types";

export const BATCH_DIAL_GAP = 30;

export interface BatchDial {
  ids: string[];
  bounds: Rect;
  /** Canvas units. */
  position: Point;
}

/** A batch drag: the selection's images into one node, or one node into every selected node. */
export type BatchDrag = { kind: "sources"; ids: readonly string[] } | { kind: "targets"; ids: readonly string[] };

const hasContent = (n: NodeRecord): boolean => typeof n.content === "string" && n.content.length > 0;

function selected(nodes: readonly NodeRecord[], selectedIds: ReadonlySet<string>): NodeRecord[] {
  return nodes.filter((n) => selectedIds.has(n.id));
}

/** Two or more selected image inputs with content: they can feed one node together. */
export function batchConnectDial(nodes: readonly NodeRecord[], selectedIds: ReadonlySet<string>): BatchDial | null {
  const images = selected(nodes, selectedIds).filter((n) => n.type === "input-image" && hasContent(n));
  if (images.length < 2) return null;
  const bounds = unionRect(images);
  if (!bounds) return null;
  return { ids: images.map((n) => n.id), bounds, position: { x: bounds.x + bounds.width + BATCH_DIAL_GAP, y: bounds.y + bounds.height / 2 } };
}

/** Two or more selected nodes: one node can feed them all. */
export function reverseBatchConnectDial(nodes: readonly NodeRecord[], selectedIds: ReadonlySet<string>): BatchDial | null {
  const all = selected(nodes, selectedIds);
  if (all.length < 2) return null;
  const bounds = unionRect(all);
  if (!bounds) return null;
  return { ids: all.map((n) => n.id), bounds, position: { x: bounds.x - BATCH_DIAL_GAP, y: bounds.y + bounds.height / 2 } };
}

export interface DialActivation {
  batch: boolean;
  reverse: boolean;
}

export const NO_DIAL: DialActivation = Object.freeze({ batch: false, reverse: false });

/** Which dial Shift offers: the batch one when it has something, else the reverse one. */
export function dialActivation(shiftHeld: boolean, boxSelecting: boolean, selectedCount: number, batch: BatchDial | null): DialActivation {
  if (!shiftHeld || boxSelecting || selectedCount < 2) return NO_DIAL;
  return batch ? { batch: true, reverse: false } : { batch: false, reverse: true };
}

/** The connections a batch drag released on node `x` makes; the node never connects to itself. */
export function batchConnectionsTo(drag: BatchDrag, x: string): Array<{ from: string; to: string }> {
  return drag.kind === "targets"
    ? drag.ids.filter((t) => t !== x).map((t) => ({ from: x, to: t }))
    : drag.ids.filter((s) => s !== x).map((s) => ({ from: s, to: x }));
}

/** Screen anchors of the drag lines: every source's output point or every target's input point. */
export function batchLineAnchors(drag: BatchDrag, nodesById: ReadonlyMap<string, NodeRecord>, view: { x: number; y: number; zoom: number }): Point[] {
  const out: Point[] = [];
  for (const id of drag.ids) {
    const n = nodesById.get(id);
    if (!n) continue;
    const x = drag.kind === "sources" ? n.x + n.width : n.x;
    out.push({ x: x * view.zoom + view.x, y: (n.y + n.height / 2) * view.zoom + view.y });
  }
  return out;
}
