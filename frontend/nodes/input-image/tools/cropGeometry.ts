// Crop selection geometry: the cover fit of the picture in the node's box, pointer to image pixel,
// and the committed selection (sizes up to multiples of 8, kept inside the image).

export type CropShape = "rect" | "circle" | "pen";

export interface Point {
  x: number;
  y: number;
}

export interface CropSelection {
  x: number;
  y: number;
  width: number;
  height: number;
  shape?: "circle" | "pen";
  penPath?: Point[];
}

export interface CoverFit {
  s: number;
  ox: number;
  oy: number;
}

const MIN_SIDE = 8;
/** A pen point closer than this to the last one (image pixels) is not kept. */
export const PEN_STEP = 2;

export function coverFit(boxW: number, boxH: number, imgW: number, imgH: number): CoverFit {
  if (!(imgW > 0 && imgH > 0)) return { s: 1, ox: 0, oy: 0 };
  const s = Math.max(boxW / imgW, boxH / imgH);
  return { s, ox: (imgW * s - boxW) / 2, oy: (imgH * s - boxH) / 2 };
}

/** Box point to image pixel; every point is (0, 0) until the picture's size is known. */
export function boxToImage(p: Point, fit: CoverFit, imgW: number, imgH: number): Point {
  if (!(imgW > 0 && imgH > 0)) return { x: 0, y: 0 };
  return { x: Math.round((p.x + fit.ox) / fit.s), y: Math.round((p.y + fit.oy) / fit.s) };
}

export function imageToBox(p: Point, fit: CoverFit): Point {
  return { x: p.x * fit.s - fit.ox, y: p.y * fit.s - fit.oy };
}

/**
 * The point in the node's box (bw × bh canvas units) under the pointer. The box's screen rectangle
 * carries the canvas offset and zoom, live ones included; with no size on screen yet, `zoom` does.
 */
export function clientToBox(clientX: number, clientY: number, rect: { left: number; top: number; width: number; height: number }, bw: number, bh: number, zoom: number): Point {
  if (rect.width > 0 && rect.height > 0) return { x: ((clientX - rect.left) / rect.width) * bw, y: ((clientY - rect.top) / rect.height) * bh };
  const z = zoom > 0 ? zoom : 1;
  return { x: (clientX - rect.left) / z, y: (clientY - rect.top) / z };
}

const upTo8 = (n: number) => Math.max(MIN_SIDE, Math.ceil(n / MIN_SIDE) * MIN_SIDE);

/** The committed selection of a dragged box, or null when a side is under 8 pixels. */
export function commitBox(a: Point, b: Point, imgW: number, imgH: number, shape: CropShape, penPath?: Point[]): CropSelection | null {
  const w = Math.abs(b.x - a.x);
  const h = Math.abs(b.y - a.y);
  if (w < MIN_SIDE || h < MIN_SIDE) return null;
  const width = upTo8(w);
  const height = upTo8(h);
  const sel: CropSelection = {
    x: Math.max(0, Math.min(Math.max(0, Math.min(a.x, b.x)), imgW - width)),
    y: Math.max(0, Math.min(Math.max(0, Math.min(a.y, b.y)), imgH - height)),
    width,
    height,
  };
  if (shape === "circle") sel.shape = "circle";
  if (shape === "pen") {
    sel.shape = "pen";
    sel.penPath = penPath ? [...penPath] : [];
  }
  return sel;
}

/** A pen outline's selection: its bounds clipped to the image; one point commits nothing. */
export function commitPen(path: readonly Point[], imgW: number, imgH: number): CropSelection | null {
  if (path.length < 2) return null;
  const xs = path.map((p) => p.x);
  const ys = path.map((p) => p.y);
  const lo = { x: Math.max(0, Math.min(...xs)), y: Math.max(0, Math.min(...ys)) };
  const hi = { x: Math.min(imgW, Math.max(...xs)), y: Math.min(imgH, Math.max(...ys)) };
  return commitBox(lo, hi, imgW, imgH, "pen", [...path]);
}

/** Whether a pen point is far enough from the last one to be kept. */
export function keepsPenPoint(last: Point | undefined, p: Point): boolean {
  return !last || Math.hypot(p.x - last.x, p.y - last.y) >= PEN_STEP;
}

/** A stored selection read back, or null when it is missing or not usable. */
export function readSelection(v: unknown): CropSelection | null {
  if (!v || typeof v !== "object") return null;
  const r = v as Record<string, unknown>;
  const nums = [r.x, r.y, r.width, r.height];
  if (!nums.every((n) => typeof n === "number" && Number.isFinite(n))) return null;
  const sel: CropSelection = { x: r.x as number, y: r.y as number, width: r.width as number, height: r.height as number };
  if (r.shape === "circle" || r.shape === "pen") sel.shape = r.shape;
  if (Array.isArray(r.penPath)) sel.penPath = r.penPath.filter((p): p is Point => !!p && typeof p === "object" && typeof (p as Point).x === "number" && typeof (p as Point).y === "number");
  return sel;
}
