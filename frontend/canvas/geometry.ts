// Boxes of nodes and selection rectangles, in canvas units unless named otherwise.
import type { CanvasView, NodeRecord, Rect } from "./types";
import { screenToCanvas } from "./view";

export type Box = Pick<NodeRecord, "x" | "y" | "width" | "height">;

export interface SelectionBox {
  startX: number;
  startY: number;
  endX: number;
  endY: number;
}

/** The box drawn between two corners, relative to the canvas element. */
export function selectionRect(box: SelectionBox): Rect {
  return {
    x: Math.min(box.startX, box.endX),
    y: Math.min(box.startY, box.endY),
    width: Math.abs(box.endX - box.startX),
    height: Math.abs(box.endY - box.startY),
  };
}

export function selectionBoxToCanvas(box: SelectionBox, view: CanvasView): Rect {
  const r = selectionRect(box);
  const a = screenToCanvas(view, { x: r.x, y: r.y });
  return { x: a.x, y: a.y, width: r.width / view.zoom, height: r.height / view.zoom };
}

/** Strict overlap: boxes that only touch do not overlap. */
export function rectsOverlap(a: Rect, b: Rect): boolean {
  return a.x < b.x + b.width && a.x + a.width > b.x && a.y < b.y + b.height && a.y + a.height > b.y;
}

/** Overlap where touching edges count. */
export function rectsTouch(a: Rect, b: Rect): boolean {
  return a.x <= b.x + b.width && a.x + a.width >= b.x && a.y <= b.y + b.height && a.y + a.height >= b.y;
}

export function rectContains(r: Rect, x: number, y: number): boolean {
  return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

export function nodesInRect<T extends Box & { id: string }>(nodes: readonly T[], rect: Rect, touching = false): string[] {
  const test = touching ? rectsTouch : rectsOverlap;
  return nodes.filter((n) => test(n, rect)).map((n) => n.id);
}

/** Union of the boxes, or null for none. */
export function unionRect(boxes: Iterable<Box>): Rect | null {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const b of boxes) {
    minX = Math.min(minX, b.x);
    minY = Math.min(minY, b.y);
    maxX = Math.max(maxX, b.x + b.width);
    maxY = Math.max(maxY, b.y + b.height);
  }
  return minX === Infinity ? null : { x: minX, y: minY, width: maxX - minX, height: maxY - minY };
}

export const GROUP_PADDING = 20;

/** Bounds of a group: the existing members' union grown by 20; all zero without members. */
export function computeNodesBounds(nodeIds: readonly string[], nodesById: ReadonlyMap<string, Box>): Rect {
  const members: Box[] = [];
  for (const id of nodeIds) {
    const n = nodesById.get(id);
    if (n) members.push(n);
  }
  const u = unionRect(members);
  if (!u) return { x: 0, y: 0, width: 0, height: 0 };
  return { x: u.x - GROUP_PADDING, y: u.y - GROUP_PADDING, width: u.width + 2 * GROUP_PADDING, height: u.height + 2 * GROUP_PADDING };
}

export const rectCenter = (r: Rect): { x: number; y: number } => ({ x: r.x + r.width / 2, y: r.y + r.height / 2 });
