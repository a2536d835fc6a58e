// Pure geometry of doodle strokes: boxes, hit tests, moving, scaling and erasing. Canvas units.
import type { Point } from "../types";

export interface Bounds {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

export type ResizeHandle = "nw" | "n" | "ne" | "e" | "se" | "s" | "sw" | "w";

export const DOODLE_COLORS = [
  "#171717", "#ef4444", "#f97316", "#eab308", "#22c55e", "#06b6d4", "#3b82f6", "#8b5cf6", "#ec4899", "#ffffff",
] as const;
export const DEFAULT_DOODLE_COLOR = DOODLE_COLORS[0];

export function strokeBounds(points: readonly Point[], pad: number): Bounds {
  if (points.length === 0) return { minX: 0, minY: 0, maxX: 0, maxY: 0 };
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  for (const p of points) {
    minX = Math.min(minX, p.x);
    minY = Math.min(minY, p.y);
    maxX = Math.max(maxX, p.x);
    maxY = Math.max(maxY, p.y);
  }
  return { minX: minX - pad, minY: minY - pad, maxX: maxX + pad, maxY: maxY + pad };
}

export function unionBounds(list: readonly Bounds[]): Bounds | null {
  if (list.length === 0) return null;
  return list.reduce((a, b) => ({
    minX: Math.min(a.minX, b.minX), minY: Math.min(a.minY, b.minY), maxX: Math.max(a.maxX, b.maxX), maxY: Math.max(a.maxY, b.maxY),
  }));
}

export function pointSegmentDistance(p: Point, a: Point, b: Point): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len2 = dx * dx + dy * dy;
  if (len2 < 0.000001) return Math.hypot(p.x - a.x, p.y - a.y);
  const t = Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

export function rectIntersectsBounds(x0: number, y0: number, x1: number, y1: number, b: Bounds): boolean {
  const left = Math.min(x0, x1), right = Math.max(x0, x1), top = Math.min(y0, y1), bottom = Math.max(y0, y1);
  return left <= b.maxX && right >= b.minX && top <= b.maxY && bottom >= b.minY;
}

export function translatePoints(points: readonly Point[], dx: number, dy: number): Point[] {
  return points.map((p) => ({ ...p, x: p.x + dx, y: p.y + dy }));
}

export function scalePointsToBounds(points: readonly Point[], from: Bounds, to: Bounds): Point[] {
  const fw = from.maxX - from.minX || 0.000001;
  const fh = from.maxY - from.minY || 0.000001;
  const sx = (to.maxX - to.minX) / fw;
  const sy = (to.maxY - to.minY) / fh;
  return points.map((p) => ({ ...p, x: to.minX + (p.x - from.minX) * sx, y: to.minY + (p.y - from.minY) * sy }));
}

export function resizeBoundsByHandle(b: Bounds, handle: ResizeHandle, x: number, y: number, minimum = 12): Bounds {
  const next = { ...b };
  if (handle.includes("w")) next.minX = Math.min(x, b.maxX - minimum);
  if (handle.includes("e")) next.maxX = Math.max(x, b.minX + minimum);
  if (handle.includes("n")) next.minY = Math.min(y, b.maxY - minimum);
  if (handle.includes("s")) next.maxY = Math.max(y, b.minY + minimum);
  return next;
}

function erased(p: Point, eraser: readonly Point[], radius: number): boolean {
  if (eraser.length === 1) return Math.hypot(p.x - eraser[0]!.x, p.y - eraser[0]!.y) <= radius;
  for (let i = 0; i < eraser.length; i++) {
    if (Math.hypot(p.x - eraser[i]!.x, p.y - eraser[i]!.y) <= radius) return true;
    if (i > 0 && pointSegmentDistance(p, eraser[i - 1]!, eraser[i]!) <= radius) return true;
  }
  return false;
}

/** The pieces of a stroke that survive the eraser; pieces of fewer than 2 points are dropped. */
export function eraseFromStroke(points: readonly Point[], eraserPath: readonly Point[], radius: number): Point[][] {
  if (points.length === 0) return [];
  if (eraserPath.length === 0) return [points.slice()];
  const pieces: Point[][] = [];
  let piece: Point[] = [];
  for (const p of points) {
    if (erased(p, eraserPath, radius)) {
      if (piece.length >= 2) pieces.push(piece);
      piece = [];
    } else piece.push(p);
  }
  if (piece.length >= 2) pieces.push(piece);
  return pieces;
}

const HEX6 = /^#[0-9a-fA-F]{6}$/;
/** The colour shown for a swatch: the text when it is a six-digit hex colour, else the default. */
export function swatchColor(color: string, fallback: string = DEFAULT_DOODLE_COLOR): string {
  return HEX6.test(color) ? color : fallback;
}
