// Compact mode as data: which ids are in it, its frame around them, and scaling that frame by a
// corner.
import { unionRect } from "../canvas/geometry";
import type { NodeRecord, Rect } from "../canvas/types";

export const COMPACT_MIN_SIZE = 40;

export type CompactCorner = "nw" | "ne" | "se" | "sw";
export const COMPACT_CORNERS: readonly CompactCorner[] = ["nw", "ne", "se", "sw"];

/** Adds `ids` to the set, or takes them out. */
export function setCompactIds(current: ReadonlySet<string>, ids: readonly string[], enabled: boolean): ReadonlySet<string> {
  const next = new Set(current);
  for (const id of ids) {
    if (enabled) next.add(id);
    else next.delete(id);
  }
  return next;
}

/** Bounding box of the set's existing nodes, or null when none exists. */
export function compactBounds(nodes: readonly NodeRecord[], ids: ReadonlySet<string>): Rect | null {
  return unionRect(nodes.filter((n) => ids.has(n.id)));
}

/** The box after moving `corner` by (dx, dy) canvas units; the opposite corner stays, sides stay ≥ 40. */
export function resizeBoxByCorner(box: Rect, corner: CompactCorner, dx: number, dy: number): Rect {
  const left = box.x;
  const top = box.y;
  const right = box.x + box.width;
  const bottom = box.y + box.height;
  const west = corner === "nw" || corner === "sw";
  const north = corner === "nw" || corner === "ne";
  const x1 = west ? Math.min(left + dx, right - COMPACT_MIN_SIZE) : left;
  const x2 = west ? right : Math.max(right + dx, left + COMPACT_MIN_SIZE);
  const y1 = north ? Math.min(top + dy, bottom - COMPACT_MIN_SIZE) : top;
  const y2 = north ? bottom : Math.max(bottom + dy, top + COMPACT_MIN_SIZE);
  return { x: x1, y: y1, width: x2 - x1, height: y2 - y1 };
}

/** Maps the set's nodes from their current bounding box onto `to`, each node at least 40 on a side. */
export function mapCompactNodesOnto(nodes: readonly NodeRecord[], ids: ReadonlySet<string>, to: Rect): NodeRecord[] {
  const from = compactBounds(nodes, ids);
  if (!from || from.width === 0 || from.height === 0) return nodes as NodeRecord[];
  const sx = to.width / from.width;
  const sy = to.height / from.height;
  return nodes.map((n) =>
    ids.has(n.id)
      ? {
          ...n,
          x: to.x + (n.x - from.x) * sx,
          y: to.y + (n.y - from.y) * sy,
          width: Math.max(COMPACT_MIN_SIZE, n.width * sx),
          height: Math.max(COMPACT_MIN_SIZE, n.height * sy),
        }
      : n,
  );
}
