// Which nodes and connections are drawn at all.
import { collectedNodeIds } from "./groups";
import { isCompactType } from "./nodeTypes";
import type { CanvasView, ConnectionRecord, GroupRecord, NodeRecord, Point, Rect } from "./types";
import { visibleWorldRect } from "./view";

/** Margin around the viewport, in canvas units: small while the canvas moves, so fewer frames paint. */
export const OVERSCAN = { idle: 1000, moving: 300 } as const;
export const CONNECTION_CULL_THRESHOLD = 100;
const CONNECTION_MARGIN = 100;

export type Viewport = { width: number; height: number };
export type CollectionEndpoints = ReadonlyMap<string, { output: Point; input: Point }>;

export function grownRect(r: Rect, by: number): Rect {
  return { x: r.x - by, y: r.y - by, width: r.width + 2 * by, height: r.height + 2 * by };
}

const overlaps = (a: Rect, b: Rect): boolean =>
  a.x <= b.x + b.width && a.x + a.width >= b.x && a.y <= b.y + b.height && a.y + a.height >= b.y;

export interface VisibleNodesInput {
  nodes: readonly NodeRecord[];
  groups: readonly GroupRecord[];
  view: CanvasView;
  viewport: Viewport;
  /** Canvas units around the viewport that still count as visible. */
  overscan: number;
  /** Always drawn (focused, dragged, generating...), unless hidden in a collection. */
  forceInclude?: ReadonlySet<string>;
  compactModeIds?: ReadonlySet<string>;
}

export function visibleNodes(i: VisibleNodesInput): NodeRecord[] {
  const area = grownRect(visibleWorldRect(i.view, i.viewport.width, i.viewport.height), i.overscan);
  const collected = collectedNodeIds(i.groups);
  const force = i.forceInclude;
  const compact = i.compactModeIds;
  return i.nodes.filter((n) => {
    if (collected.has(n.id)) return false;
    if (compact && compact.size > 0 && compact.has(n.id) && !isCompactType(n.type)) return false;
    return Boolean(force?.has(n.id)) || overlaps(n, area);
  });
}

/**
 * True once the live view shows world more than half the drawn margin beyond what was culled for
 * `drawn`: a pan or zoom-out may run that far before the drawn set must be rebuilt.
 */
export function needsRecull(drawn: CanvasView, live: CanvasView, viewport: Viewport, overscan: number): boolean {
  const safe = grownRect(visibleWorldRect(drawn, viewport.width, viewport.height), overscan / 2);
  const shown = visibleWorldRect(live, viewport.width, viewport.height);
  return shown.x < safe.x || shown.y < safe.y || shown.x + shown.width > safe.x + safe.width || shown.y + shown.height > safe.y + safe.height;
}

/** Members of a group folded to previews, and nodes in compact mode. */
export function previewFoldedIds(groups: readonly GroupRecord[], compactModeIds?: ReadonlySet<string>): Set<string> {
  const out = new Set<string>(compactModeIds ?? []);
  for (const g of groups) if (g.previewCollapsed) for (const id of g.nodeIds) out.add(id);
  return out;
}

export interface CullConnectionsInput {
  connections: readonly ConnectionRecord[];
  nodesById: ReadonlyMap<string, NodeRecord>;
  visibleIds: ReadonlySet<string>;
  groups: readonly GroupRecord[];
  /** Chip points of collapsed-collection members. */
  endpoints: CollectionEndpoints;
  view: CanvasView;
  viewport: Viewport;
  compactModeIds?: ReadonlySet<string>;
}

export function cullConnections(i: CullConnectionsInput): ConnectionRecord[] {
  const folded = previewFoldedIds(i.groups, i.compactModeIds);
  const collected = collectedNodeIds(i.groups);
  const kept = i.connections.filter((c) => {
    if (folded.has(c.from) && folded.has(c.to)) return false;
    if (collected.has(c.from) && collected.has(c.to)) return i.endpoints.has(c.from) && i.endpoints.has(c.to);
    return i.visibleIds.has(c.from) || i.visibleIds.has(c.to);
  });
  if (kept.length < CONNECTION_CULL_THRESHOLD) return kept;
  const { view, viewport } = i;
  const area = grownRect(visibleWorldRect(view, viewport.width, viewport.height), CONNECTION_MARGIN);
  const sourcePoint = (id: string): Point | undefined => {
    if (collected.has(id)) return i.endpoints.get(id)?.output;
    const n = i.nodesById.get(id);
    return n && { x: n.x + n.width, y: n.y + n.height / 2 };
  };
  const targetPoint = (id: string): Point | undefined => {
    if (collected.has(id)) return i.endpoints.get(id)?.input;
    const n = i.nodesById.get(id);
    return n && { x: n.x, y: n.y + n.height / 2 };
  };
  return kept.filter((c) => {
    const a = sourcePoint(c.from);
    const b = targetPoint(c.to);
    // Without geometry there is nothing to judge by; the layer skips what it cannot draw.
    if (!a || !b) return true;
    const span = { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(b.x - a.x), height: Math.abs(b.y - a.y) };
    return overlaps(span, area);
  });
}
