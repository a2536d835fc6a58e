// Edge geometry: the curve, the node geometry cache the frames and drags keep current, the path
// cache, and the direct rewrite of path data during gestures.
import type { CanvasView, ConnectionRecord, NodeRecord, Point } from "../types";

export interface NodeBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type CollectionEndpoints = ReadonlyMap<string, { output: Point; input: Point }>;

const DEFAULT_SIZE = 260;
const ZOOM_EPSILON = 0.000001;

// ---- node geometry cache ------------------------------------------------------------------

const boxes = new Map<string, NodeBox>();
const elements = new Map<string, HTMLElement>();
let cacheZoom: number | null = null;

export const nodeGeometryCache = {
  boxes: boxes as ReadonlyMap<string, NodeBox>,
  elements: elements as ReadonlyMap<string, HTMLElement>,
  clear(): void {
    boxes.clear();
    elements.clear();
    cacheZoom = null;
  },
};

declare global {
  interface Window {
    debugNodeCache?: typeof nodeGeometryCache;
  }
}
if (typeof window !== "undefined") window.debugNodeCache = nodeGeometryCache;

/** Measured sizes depend on the zoom, so a redraw at another zoom starts from an empty cache. */
export function noteRedrawZoom(zoom: number): void {
  if (cacheZoom !== null && Math.abs(zoom - cacheZoom) > ZOOM_EPSILON) boxes.clear();
  cacheZoom = zoom;
}

export function getCachedNodeGeometry(id: string): NodeBox | null {
  return boxes.get(id) ?? null;
}

export function setCachedNodeSize(id: string, width: number, height: number): void {
  const b = boxes.get(id);
  boxes.set(id, b ? { ...b, width, height } : { x: 0, y: 0, width, height });
}

export function setCachedNodePosition(id: string, x: number, y: number): void {
  const b = boxes.get(id);
  boxes.set(id, b ? { ...b, x, y } : { x, y, width: DEFAULT_SIZE, height: DEFAULT_SIZE });
}

/** Position from a transform text: a matrix or translate3d. */
export function positionFromTransform(transform: string): Point | null {
  const t = /translate3d\(\s*(-?[\d.]+)px,\s*(-?[\d.]+)px/.exec(transform);
  if (t) return { x: Number(t[1]), y: Number(t[2]) };
  const m = /matrix\(([^)]+)\)/.exec(transform);
  if (m) {
    const parts = m[1]!.split(",").map((s) => Number(s.trim()));
    if (parts.length === 6 && Number.isFinite(parts[4]) && Number.isFinite(parts[5])) return { x: parts[4]!, y: parts[5]! };
  }
  return null;
}

function measureSize(el: HTMLElement, zoom: number): { width: number; height: number } {
  const r = el.getBoundingClientRect();
  let width = r.width / zoom;
  let height = r.height / zoom;
  if (width < 10 || height < 10) {
    const sw = parseFloat(el.style.width);
    const sh = parseFloat(el.style.height);
    if (Number.isFinite(sw) && Number.isFinite(sh)) return { width: sw || DEFAULT_SIZE, height: sh || DEFAULT_SIZE };
    width = el.offsetWidth / zoom || DEFAULT_SIZE;
    height = el.offsetHeight / zoom || DEFAULT_SIZE;
  }
  return { width, height };
}

export function registerNodeElement(id: string, el: HTMLElement, zoom: number): void {
  elements.set(id, el);
  const { width, height } = measureSize(el, zoom);
  const pos = positionFromTransform(el.style.transform);
  const prev = boxes.get(id);
  boxes.set(id, { x: pos?.x ?? prev?.x ?? 0, y: pos?.y ?? prev?.y ?? 0, width, height });
}

export function unregisterNodeElement(id: string): void {
  elements.delete(id);
  boxes.delete(id);
}

function measureNode(id: string, zoom: number): NodeBox | null {
  const el = elements.get(id) ?? (typeof document === "undefined" ? null : document.querySelector<HTMLElement>(`[data-node-id="${CSS.escape(id)}"]`));
  if (!el) return null;
  const pos = positionFromTransform(el.style.transform || getComputedStyle(el).transform);
  if (!pos) return null;
  const r = el.getBoundingClientRect();
  const box = { x: pos.x, y: pos.y, width: r.width / zoom || DEFAULT_SIZE, height: r.height / zoom || DEFAULT_SIZE };
  boxes.set(id, box);
  return box;
}

// ---- shared resize observer ------------------------------------------------------------------

const observed = new Map<Element, { id: string; callback: (id: string) => void; timer: ReturnType<typeof setTimeout> | null }>();
let observer: ResizeObserver | null = null;

export function observeNodeSize(el: Element, id: string, callback: (id: string) => void): void {
  if (typeof ResizeObserver === "undefined") return;
  observer ??= new ResizeObserver((entries) => {
    for (const e of entries) {
      const entry = observed.get(e.target);
      if (!entry) continue;
      const size = e.borderBoxSize?.[0];
      const el = e.target as HTMLElement;
      setCachedNodeSize(entry.id, size?.inlineSize ?? el.offsetWidth, size?.blockSize ?? el.offsetHeight);
      if (entry.timer) clearTimeout(entry.timer);
      entry.timer = setTimeout(() => {
        entry.timer = null;
        entry.callback(entry.id);
      }, 150);
    }
  });
  observed.set(el, { id, callback, timer: null });
  observer.observe(el);
}

export function unobserveNodeSize(el: Element): void {
  const entry = observed.get(el);
  if (entry?.timer) clearTimeout(entry.timer);
  observed.delete(el);
  observer?.unobserve(el);
}

// ---- curves -------------------------------------------------------------------------------

export function curvePath(sx: number, sy: number, ex: number, ey: number): string {
  const o = Math.max(Math.abs(ex - sx) * 0.5, 50);
  return `M ${sx} ${sy} C ${sx + o} ${sy}, ${ex - o} ${ey}, ${ex} ${ey}`;
}

export function connectingLinePath(fromX: number, fromY: number, toX: number, toY: number, reverse: boolean): string {
  const o = Math.max(Math.abs(toX - fromX) * 0.5, 50);
  return reverse
    ? `M ${fromX} ${fromY} C ${fromX - o} ${fromY}, ${toX + o} ${toY}, ${toX} ${toY}`
    : `M ${fromX} ${fromY} C ${fromX + o} ${fromY}, ${toX - o} ${toY}, ${toX} ${toY}`;
}

const PATH_CACHE_LIMIT = 1000;
const pathCache = new Map<string, string>();

export function cachedCurvePath(sx: number, sy: number, ex: number, ey: number): string {
  const key = `${Math.round(sx)},${Math.round(sy)},${Math.round(ex)},${Math.round(ey)}`;
  const hit = pathCache.get(key);
  if (hit !== undefined) {
    pathCache.delete(key);
    pathCache.set(key, hit);
    return hit;
  }
  const d = curvePath(sx, sy, ex, ey);
  pathCache.set(key, d);
  if (pathCache.size > PATH_CACHE_LIMIT) pathCache.delete(pathCache.keys().next().value as string);
  return d;
}

export const pathCacheSize = () => pathCache.size;

const toScreen = (view: CanvasView, x: number, y: number): Point => ({ x: x * view.zoom + view.x, y: y * view.zoom + view.y });

export interface EdgePath {
  pathD: string;
  midX: number;
  midY: number;
}

type Sized = Pick<NodeRecord, "id" | "x" | "y" | "width" | "height">;

export function computeEdgePath(
  source: Sized,
  target: Sized,
  view: CanvasView,
  startOffset = 0,
  endOffset = 0,
  startOverride?: Point,
  endOverride?: Point,
): EdgePath {
  const a = boxes.get(source.id) ?? source;
  const b = boxes.get(target.id) ?? target;
  const s = toScreen(view, startOverride?.x ?? a.x + a.width, startOverride?.y ?? a.y + a.height / 2);
  const e = toScreen(view, endOverride?.x ?? b.x, endOverride?.y ?? b.y + b.height / 2);
  const sx = s.x + startOffset;
  const ex = e.x - endOffset;
  return { pathD: curvePath(sx, s.y, ex, e.y), midX: (sx + ex) / 2, midY: (s.y + e.y) / 2 };
}

/** Width and height a frame draws the node at: a saved custom size wins. */
export function nodeDisplaySize(n: Pick<NodeRecord, "width" | "height" | "settings">): { width: number; height: number } {
  const custom = n.settings.hasCustomSize === true;
  const w = n.settings.savedNodeWidth;
  const h = n.settings.savedNodeHeight;
  return {
    width: custom && typeof w === "number" && w > 0 ? w : n.width,
    height: custom && typeof h === "number" && h > 0 ? h : n.height,
  };
}

/**
 * Path for a rendered connection: position from the record (the cache may still hold the position
 * of the previous render), size from the cache when measured.
 */
export function renderedEdgePath(
  a: Pick<NodeRecord, "id" | "x" | "y" | "width" | "height" | "settings"> | undefined,
  b: Pick<NodeRecord, "id" | "x" | "y" | "width" | "height" | "settings"> | undefined,
  view: CanvasView,
  out?: Point,
  inp?: Point,
): string | null {
  const size = (n: NonNullable<typeof a>) => {
    const c = boxes.get(n.id);
    return c ? { width: c.width, height: c.height } : nodeDisplaySize(n);
  };
  const start = out ?? (a ? { x: a.x + size(a).width, y: a.y + size(a).height / 2 } : null);
  const end = inp ?? (b ? { x: b.x, y: b.y + size(b).height / 2 } : null);
  if (!start || !end) return null;
  const s = toScreen(view, start.x, start.y);
  const e = toScreen(view, end.x, end.y);
  return curvePath(s.x, s.y, e.x, e.y);
}

// ---- fast redraw ----------------------------------------------------------------------------

const drawnPaths = new Map<string, SVGPathElement>();

export function registerEdgeElement(connectionId: string, path: SVGPathElement | null): void {
  if (path) drawnPaths.set(connectionId, path);
  else drawnPaths.delete(connectionId);
}

function boxFor(id: string, zoom: number, movingId?: string, movingPos?: Point): NodeBox | null {
  if (movingId === id && movingPos) {
    const cached = boxes.get(id);
    const box = { x: movingPos.x, y: movingPos.y, width: cached?.width ?? DEFAULT_SIZE, height: cached?.height ?? DEFAULT_SIZE };
    boxes.set(id, box);
    return box;
  }
  return boxes.get(id) ?? measureNode(id, zoom);
}

export function updateEdgePaths(
  connections: readonly ConnectionRecord[],
  view: CanvasView,
  svg: SVGSVGElement | null,
  zoom: number = view.zoom,
  movingNodeId?: string,
  movingPosition?: Point,
  collectionEndpoints?: CollectionEndpoints,
): void {
  if (!svg || connections.length === 0) return;
  noteRedrawZoom(zoom);
  for (const c of connections) {
    const out = collectionEndpoints?.get(c.from)?.output;
    const inp = collectionEndpoints?.get(c.to)?.input;
    const a = out ? { x: out.x - 1, y: out.y - 0.5, width: 1, height: 1 } : boxFor(c.from, zoom, movingNodeId, movingPosition);
    const b = inp ? { x: inp.x, y: inp.y - 0.5, width: 1, height: 1 } : boxFor(c.to, zoom, movingNodeId, movingPosition);
    if (!a || !b) continue;
    const s = toScreen(view, a.x + a.width, a.y + a.height / 2);
    const e = toScreen(view, b.x, b.y + b.height / 2);
    const d = cachedCurvePath(s.x, s.y, e.x, e.y);
    const group = svg.querySelector(`[data-connection-id="${CSS.escape(c.id)}"]`);
    if (group) {
      group.querySelectorAll("path").forEach((p) => p.setAttribute("d", d));
      continue;
    }
    const main = drawnPaths.get(c.id);
    if (!main) continue;
    main.setAttribute("d", d);
    main.parentElement?.querySelector(".edge-hit-path")?.setAttribute("d", d);
  }
}

// ---- flow highlight ------------------------------------------------------------------------------

type FlowNode = Pick<NodeRecord, "id" | "type" | "isGenerating" | "extractingFrames" | "isMasking" | "settings">;

/** The preview the source's result goes to. */
export function targetPreviewOf(source: FlowNode, connections: readonly ConnectionRecord[], byId: ReadonlyMap<string, FlowNode>): string | null {
  const chosen = source.settings.selectedPreviewId ?? source.settings._autoCreatedPreviewId;
  if (typeof chosen === "string" && chosen) return chosen;
  let last: string | null = null;
  for (const c of connections) if (c.from === source.id && byId.get(c.to)?.type === "preview") last = c.to;
  return last;
}

export function isFlowActive(c: ConnectionRecord, connections: readonly ConnectionRecord[], byId: ReadonlyMap<string, FlowNode>): boolean {
  const source = byId.get(c.from);
  const target = byId.get(c.to);
  if (!source || target?.type !== "preview") return false;
  if (!(source.isGenerating || source.extractingFrames || source.isMasking)) return false;
  return targetPreviewOf(source, connections, byId) === c.to;
}

export function flowHeadColor(inputType: string | undefined, isDark: boolean): string {
  switch (inputType) {
    case "oref":
      return "#22c55e";
    case "sref":
      return "#3b82f6";
    case "veo_start":
    case "veo_end":
      return "#a855f7";
    default:
      return isDark ? "#f8fafc" : "#60a5fa";
  }
}

export function mixHex(color: string, background: string, weight: number): string {
  const ch = (hex: string, i: number) => parseInt(hex.slice(1 + i * 2, 3 + i * 2), 16);
  return `#${[0, 1, 2]
    .map((i) => Math.round(ch(color, i) * (1 - weight) + ch(background, i) * weight).toString(16).padStart(2, "0"))
    .join("")}`;
}

export function flowTailColor(head: string, isDark: boolean): string {
  return isDark ? mixHex(head, "#18181b", 0.72) : mixHex(head, "#ffffff", 0.55);
}

// ---- hover delete ----------------------------------------------------------------------------

export interface CurvePoints {
  sx: number;
  sy: number;
  c1x: number;
  c1y: number;
  c2x: number;
  c2y: number;
  ex: number;
  ey: number;
}

export function parseCurve(d: string): CurvePoints | null {
  const n = d.match(/-?\d+(?:\.\d+)?(?:e-?\d+)?/gi)?.map(Number);
  if (!n || n.length !== 8) return null;
  const [sx, sy, c1x, c1y, c2x, c2y, ex, ey] = n as [number, number, number, number, number, number, number, number];
  return { sx, sy, c1x, c1y, c2x, c2y, ex, ey };
}

export function pointOnCurve(c: CurvePoints, t: number): Point {
  const u = 1 - t;
  const a = u * u * u, b = 3 * u * u * t, k = 3 * u * t * t, e = t * t * t;
  return { x: a * c.sx + b * c.c1x + k * c.c2x + e * c.ex, y: a * c.sy + b * c.c1y + k * c.c2y + e * c.ey };
}

/** Shortest distance from p to the curve over `samples` evenly spaced points. */
export function distanceToCurve(c: CurvePoints, p: Point, samples = 48): number {
  let best = Infinity;
  for (let i = 0; i <= samples; i++) {
    const q = pointOnCurve(c, i / samples);
    best = Math.min(best, Math.hypot(q.x - p.x, q.y - p.y));
  }
  return best;
}

/** The curve's point nearest to p: 40 coarse samples, then 24 finer ones around the best. */
export function nearestPointOnCurve(c: CurvePoints, p: Point): Point {
  const dist = (t: number) => {
    const q = pointOnCurve(c, t);
    return Math.hypot(q.x - p.x, q.y - p.y);
  };
  let bestT = 0;
  for (let i = 0; i <= 40; i++) if (dist(i / 40) < dist(bestT)) bestT = i / 40;
  const lo = Math.max(0, bestT - 1 / 40);
  const hi = Math.min(1, bestT + 1 / 40);
  for (let i = 0; i <= 24; i++) {
    const t = lo + ((hi - lo) * i) / 24;
    if (dist(t) < dist(bestT)) bestT = t;
  }
  return pointOnCurve(c, bestT);
}

// ---- which connections are drawn -----------------------------------------------------------------

export function connectionsToDraw(
  connections: readonly ConnectionRecord[],
  byId: ReadonlyMap<string, Sized>,
  view: CanvasView,
  width: number,
  height: number,
  hidden: boolean,
): ConnectionRecord[] {
  if (hidden) return [];
  const present = connections.filter((c) => byId.has(c.from) && byId.has(c.to));
  if (present.length < 100) return present;
  const x0 = -view.x / view.zoom - 100, y0 = -view.y / view.zoom - 100;
  const x1 = (width - view.x) / view.zoom + 100, y1 = (height - view.y) / view.zoom + 100;
  return present.filter((c) => {
    const a = byId.get(c.from)!;
    const b = byId.get(c.to)!;
    const sx = a.x + a.width, sy = a.y + a.height / 2, ex = b.x, ey = b.y + b.height / 2;
    return Math.min(sx, ex) <= x1 && Math.max(sx, ex) >= x0 && Math.min(sy, ey) <= y1 && Math.max(sy, ey) >= y0;
  });
}
