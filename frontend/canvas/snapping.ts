// Snapping of dragged nodes to a 25-unit grid and to the edges and centres of other nodes.
import type { Box } from "./geometry";
import type { CanvasView } from "./types";

export const SNAP_GRID = 25;
export const SNAP_DISTANCE = 8;

/** A guide in screen pixels: a vertical line at x from y1 to y2, or a horizontal one. */
export type AlignmentGuide =
  | { orientation: "vertical"; x: number; y1: number; y2: number }
  | { orientation: "horizontal"; y: number; x1: number; x2: number };

export interface SnapResult {
  x: number;
  y: number;
  guides: AlignmentGuide[];
}

function snapToGrid(v: number): number {
  const nearest = Math.round(v / SNAP_GRID) * SNAP_GRID;
  return Math.abs(nearest - v) < SNAP_DISTANCE ? nearest : v;
}

interface AxisMatch {
  distance: number;
  value: number;
  line: number;
  from: number;
  to: number;
}

export function snapNodePosition(x: number, y: number, width: number, height: number, others: readonly Box[], view: CanvasView): SnapResult {
  let bestX: AxisMatch | null = null;
  let bestY: AxisMatch | null = null;
  for (const o of others) {
    const spanY = { from: Math.min(y, o.y), to: Math.max(y + height, o.y + o.height) };
    const spanX = { from: Math.min(x, o.x), to: Math.max(x + width, o.x + o.width) };
    const xs: Array<[number, number]> = [
      [o.x, o.x], // left to left
      [o.x + o.width - width, o.x + o.width], // right to right
      [o.x + o.width / 2 - width / 2, o.x + o.width / 2], // centre to centre
    ];
    for (const [value, line] of xs) {
      const distance = Math.abs(value - x);
      if (distance < SNAP_DISTANCE && (!bestX || distance < bestX.distance)) bestX = { distance, value, line, ...spanY };
    }
    const ys: Array<[number, number]> = [
      [o.y, o.y],
      [o.y + o.height - height, o.y + o.height],
      [o.y + o.height / 2 - height / 2, o.y + o.height / 2],
    ];
    for (const [value, line] of ys) {
      const distance = Math.abs(value - y);
      if (distance < SNAP_DISTANCE && (!bestY || distance < bestY.distance)) bestY = { distance, value, line, ...spanX };
    }
  }
  const guides: AlignmentGuide[] = [];
  const z = view.zoom;
  if (bestX) guides.push({ orientation: "vertical", x: bestX.line * z + view.x, y1: bestX.from * z + view.y, y2: bestX.to * z + view.y });
  if (bestY) guides.push({ orientation: "horizontal", y: bestY.line * z + view.y, x1: bestY.from * z + view.x, x2: bestY.to * z + view.x });
  return { x: bestX ? bestX.value : snapToGrid(x), y: bestY ? bestY.value : snapToGrid(y), guides };
}

/** Snaps the union box of several dragged nodes and moves each by the same offset. */
export function snapGroupPositions(
  targets: ReadonlyMap<string, { x: number; y: number; width: number; height: number }>,
  others: readonly Box[],
  view: CanvasView,
): { positions: Map<string, { x: number; y: number }>; guides: AlignmentGuide[] } {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const t of targets.values()) {
    minX = Math.min(minX, t.x);
    minY = Math.min(minY, t.y);
    maxX = Math.max(maxX, t.x + t.width);
    maxY = Math.max(maxY, t.y + t.height);
  }
  const positions = new Map<string, { x: number; y: number }>();
  if (minX === Infinity) return { positions, guides: [] };
  const snapped = snapNodePosition(minX, minY, maxX - minX, maxY - minY, others, view);
  const dx = snapped.x - minX;
  const dy = snapped.y - minY;
  for (const [id, t] of targets) positions.set(id, { x: t.x + dx, y: t.y + dy });
  return { positions, guides: snapped.guides };
}
