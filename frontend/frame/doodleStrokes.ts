// Pure parts of doodle capture: pressure, point spacing, pressure strokes, SVG paths, width keys.
import type { Point } from "../canvas/types";
import { strokeBounds, unionBounds, type Bounds } from "../canvas/chrome/strokeGeometry";
import type { DoodleStroke } from "./useFrameDocument";

export interface PressurePoint extends Point {
  pressure: number;
}

export const DOODLE_DEFAULTS = Object.freeze({ brushColor: "#171717", brushWidth: 2.75, eraserWidth: 18 });
const WINDOW = 18;
const STEP = 6;
const MIN_SEGMENT_WIDTH = 0.6;

/** Pen pressure clamped to 0.05..1; anything that is not a pen counts as 1. */
export function pointerPressure(e: { pointerType?: string; pressure?: number }): number {
  if (e.pointerType !== "pen" || typeof e.pressure !== "number" || !Number.isFinite(e.pressure)) return 1;
  return Math.min(1, Math.max(0.05, e.pressure));
}

export const pressureFactor = (pressure: number) => 0.2 + pressure * 1.6;

/** Points closer than this to the last one are dropped, so the density on screen stays constant. */
export function minPointDistance(zoom: number, pen: boolean): number {
  return (pen ? 0.06 : 1.25) / zoom;
}

/** Mouse input is all full pressure; a pen path varies once some point leaves it. */
export const variesInPressure = (points: readonly PressurePoint[]) => points.some((p) => Math.abs(p.pressure - 1) > 0.001);

/** The strokes a recorded brush path becomes: one stroke, or overlapping windows of varying width. */
export function pressureStrokes(points: readonly PressurePoint[], color: string, width: number, makeId: () => string): DoodleStroke[] {
  if (points.length < 2) return [];
  const plain = (): DoodleStroke[] => [{ id: makeId(), points: points.map(({ x, y }) => ({ x, y })), color, width }];
  if (!variesInPressure(points)) return plain();
  const last = points.length - 1;
  const out: DoodleStroke[] = [];
  for (let l = 0; l < last; l += STEP) {
    const win = points.slice(Math.max(0, l - 1), Math.min(last, l + WINDOW - 1) + 1);
    if (win.length < 2) continue;
    const a = win[0]!;
    const b = win[win.length - 1]!;
    if (Math.hypot(b.x - a.x, b.y - a.y) < 0.01) continue;
    const mean = win.reduce((s, p) => s + p.pressure, 0) / win.length;
    out.push({ id: makeId(), points: win.map(({ x, y }) => ({ x, y })), color, width: Math.max(MIN_SEGMENT_WIDTH, width * pressureFactor(mean)) });
  }
  return out.length ? out : plain();
}

/** A brush press that never moved still leaves a visible mark. */
export function dotStroke(at: Point, color: string, width: number, makeId: () => string): DoodleStroke {
  return { id: makeId(), points: [{ x: at.x, y: at.y }, { x: at.x + 0.8, y: at.y }], color, width };
}

/** Smoothed path: quadratic curves through the midpoints, straight into the last point. */
export function strokePath(points: readonly Point[]): string {
  const n = points.length;
  if (n === 0) return "";
  const f = points[0]!;
  if (n === 1) return `M ${f.x} ${f.y}`;
  if (n === 2) return `M ${f.x} ${f.y} L ${points[1]!.x} ${points[1]!.y}`;
  let d = `M ${f.x} ${f.y}`;
  for (let i = 1; i < n - 1; i++) {
    const p = points[i]!;
    const q = points[i + 1]!;
    d += ` Q ${p.x} ${p.y} ${(p.x + q.x) / 2} ${(p.y + q.y) / 2}`;
  }
  const l = points[n - 1]!;
  return `${d} L ${l.x} ${l.y}`;
}

/** The box a stroke is hit and framed by: its points grown by half its width plus 1. */
export const doodleStrokeBounds = (s: DoodleStroke): Bounds => strokeBounds(s.points, s.width / 2 + 1);

export function selectionBounds(strokes: readonly DoodleStroke[], ids: ReadonlySet<string>): Bounds | null {
  return unionBounds(strokes.filter((s) => ids.has(s.id)).map(doodleStrokeBounds));
}

export function stepBrushWidth(width: number, dir: 1 | -1): number {
  return Math.min(16, Math.max(1, Math.round((width + dir * 0.5) * 2) / 2));
}

export function stepEraserWidth(width: number, dir: 1 | -1): number {
  return Math.min(48, Math.max(4, width + dir));
}

/** +1 for the wider keys, -1 for the narrower ones, 0 otherwise. */
export function widthKeyDirection(e: { key: string; code: string }): 1 | -1 | 0 {
  if (e.key === "+" || e.code === "Equal" || e.code === "NumpadAdd") return 1;
  if (e.code === "Minus" || e.code === "NumpadSubtract") return -1;
  return 0;
}

