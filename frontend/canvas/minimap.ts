// Minimap geometry: the world box of all nodes mapped into a 160×100 box.
import { unionRect } from "./geometry";
import type { CanvasView, NodeRecord, Point, Rect } from "./types";

export const MINIMAP = { width: 160, height: 100, padding: 8, margin: 200, emptyHalfSpan: 2000, maxMarks: 24, markSize: 2.5 } as const;
const FALLBACK_W = 200;
const FALLBACK_H = 120;

type Sized = Pick<NodeRecord, "x" | "y"> & Partial<Pick<NodeRecord, "width" | "height">>;

export interface WorldBox {
  minX: number;
  minY: number;
  width: number;
  height: number;
}

export function minimapWorldBox(nodes: readonly Sized[]): WorldBox {
  const b = unionRect(nodes.map((n) => ({ x: n.x, y: n.y, width: n.width || FALLBACK_W, height: n.height || FALLBACK_H })));
  if (!b) {
    const s = MINIMAP.emptyHalfSpan;
    return { minX: -s, minY: -s, width: 2 * s, height: 2 * s };
  }
  const m = MINIMAP.margin;
  return { minX: b.x - m, minY: b.y - m, width: b.width + 2 * m, height: b.height + 2 * m };
}

const innerW = MINIMAP.width - 2 * MINIMAP.padding;
const innerH = MINIMAP.height - 2 * MINIMAP.padding;

export function worldToMinimap(box: WorldBox, p: Point): Point {
  return {
    x: MINIMAP.padding + ((p.x - box.minX) / box.width) * innerW,
    y: MINIMAP.padding + ((p.y - box.minY) / box.height) * innerH,
  };
}

export function minimapToWorld(box: WorldBox, p: Point): Point {
  return {
    x: box.minX + ((p.x - MINIMAP.padding) / innerW) * box.width,
    y: box.minY + ((p.y - MINIMAP.padding) / innerH) * box.height,
  };
}

const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

/** The visible world rectangle drawn in minimap pixels. */
export function minimapViewportFrame(box: WorldBox, view: CanvasView, viewportWidth: number, viewportHeight: number): Rect {
  const corner = worldToMinimap(box, { x: -view.x / view.zoom, y: -view.y / view.zoom });
  const w = (viewportWidth / view.zoom / box.width) * innerW;
  const h = (viewportHeight / view.zoom / box.height) * innerH;
  const p = MINIMAP.padding;
  return {
    x: clamp(corner.x, p, MINIMAP.width - p),
    y: clamp(corner.y, p, MINIMAP.height - p),
    width: clamp(w, 4, innerW),
    height: clamp(h, 4, innerH),
  };
}

/** Every node when there are at most 24, else 24 evenly sampled, first and last included. */
export function minimapMarkNodes<T>(nodes: readonly T[]): T[] {
  const n = nodes.length;
  if (n <= MINIMAP.maxMarks) return [...nodes];
  const out: T[] = [];
  for (let i = 0; i < MINIMAP.maxMarks; i++) {
    const node = nodes[Math.round((i * (n - 1)) / (MINIMAP.maxMarks - 1))];
    if (node !== undefined) out.push(node);
  }
  return out;
}

/** The view that centres `world` in the viewport at the current zoom. */
export function centerViewOn(world: Point, view: CanvasView, viewportWidth: number, viewportHeight: number): CanvasView {
  return { x: viewportWidth / 2 - world.x * view.zoom, y: viewportHeight / 2 - world.y * view.zoom, zoom: view.zoom };
}
