// Which nodes and connections are drawn: only those near the viewport.
import { collectedNodeIds } from "./groups";
import { rectsOverlap } from "./geometry";
import type { CanvasView, ConnectionRecord, GroupRecord, NodeRecord, Rect } from "./types";
import { visibleWorldRect } from "./view";

export const OVERSCAN_PX = { idle: 1000, moving: 300 } as const;
export const CONNECTION_CULL_THRESHOLD = 100;
const CONNECTION_MARGIN = 100;

export function grownRect(r: Rect, by: number): Rect {
  return { x: r.x - by, y: r.y - by, width: r.width + 2 * by, height: r.height + 2 * by };
}

/** Nodes whose box meets the viewport grown by `overscanPx` screen pixels, plus `force`. */
export function visibleNodes(
  nodes: readonly NodeRecord[],
  groups: readonly GroupRecord[],
  view: CanvasView,
  viewport: { width: number; height: number },
  overscanPx: number,
  force: ReadonlySet<string> = new Set(),
): NodeRecord[] {
  const area = grownRect(visibleWorldRect(view, viewport.width, viewport.height), overscanPx / view.zoom);
  const hidden = collectedNodeIds(groups);
  return nodes.filter((n) => !hidden.has(n.id) && (force.has(n.id) || rectsOverlap(n, area)));
}

/** Connections worth drawing; with 100 or more, only those whose span meets the viewport. */
export function cullConnections(
  connections: readonly ConnectionRecord[],
  nodesById: ReadonlyMap<string, NodeRecord>,
  visibleIds: ReadonlySet<string>,
  view: CanvasView,
  viewport: { width: number; height: number },
): ConnectionRecord[] {
  const kept = connections.filter((c) => nodesById.has(c.from) && nodesById.has(c.to) && (visibleIds.has(c.from) || visibleIds.has(c.to)));
  if (kept.length < CONNECTION_CULL_THRESHOLD) return kept;
  const area = grownRect(visibleWorldRect(view, viewport.width, viewport.height), CONNECTION_MARGIN);
  return kept.filter((c) => {
    const a = nodesById.get(c.from);
    const b = nodesById.get(c.to);
    if (!a || !b) return true;
    const sx = a.x + a.width;
    const sy = a.y + a.height / 2;
    const ex = b.x;
    const ey = b.y + b.height / 2;
    const span = { x: Math.min(sx, ex), y: Math.min(sy, ey), width: Math.abs(ex - sx) || 1, height: Math.abs(ey - sy) || 1 };
    return rectsOverlap(span, area);
  });
}
