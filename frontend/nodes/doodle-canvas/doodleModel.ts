// The doodle board's settings read with their defaults, its stroke records and its painting.
import type { NodeRecord } from "../../common/records";

export interface DoodlePoint {
  x: number;
  y: number;
}

export interface DoodleStroke {
  id: string;
  points: DoodlePoint[];
  color: string;
  width: number;
  opacity: number;
  x: number;
  y: number;
  rotation: number;
  scale: number;
}

export type DoodleTool = "pen" | "eraser";

export const TOOLBAR_HEIGHT = 40;
const MIN_SIDE = 80;
export const BRUSH_MIN = 2;
export const BRUSH_MAX = 32;
const BRUSH_DEFAULT = 4;

export const doodleCanvasSize = (width: number, height: number) => ({
  width: Math.max(MIN_SIDE, Math.round(width)),
  height: Math.max(MIN_SIDE, Math.round(height - TOOLBAR_HEIGHT)),
});

export function brushSize(raw: unknown): number {
  const n = typeof raw === "number" && Number.isFinite(raw) ? raw : BRUSH_DEFAULT;
  return Math.min(BRUSH_MAX, Math.max(BRUSH_MIN, n));
}

export const eraserWidth = (size: number): number => Math.max(2 * size, 16);

export const strokeWidth = (tool: DoodleTool, size: number): number => (tool === "eraser" ? eraserWidth(size) : size);

/** What a colour picker can show: six hex digits as they are, three doubled, anything else black. */
export function pickerColour(value: unknown): string {
  if (typeof value !== "string") return "#000000";
  if (/^#[0-9a-f]{6}$/i.test(value)) return value;
  const short = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(value);
  return short ? `#${short.slice(1).map((d) => d + d).join("")}` : "#000000";
}

export interface DoodleSettings {
  strokes: DoodleStroke[];
  size: number;
  color: string;
  background: string;
  tool: DoodleTool;
}

const isPoint = (p: unknown): p is DoodlePoint => typeof p === "object" && p !== null && typeof (p as DoodlePoint).x === "number" && typeof (p as DoodlePoint).y === "number";

function readStrokes(raw: unknown): DoodleStroke[] {
  if (!Array.isArray(raw)) return [];
  return raw.filter((s): s is DoodleStroke => typeof s === "object" && s !== null && Array.isArray((s as DoodleStroke).points));
}

export function doodleSettings(node: Pick<NodeRecord, "settings">, isDark: boolean): DoodleSettings {
  const s = node.settings;
  const background = typeof s.doodleBackgroundColor === "string" && s.doodleBackgroundColor ? s.doodleBackgroundColor : isDark ? "#171717" : "#fafafa";
  return {
    strokes: readStrokes(s.doodleStrokes),
    size: brushSize(s.doodleBrushSize),
    color: typeof s.doodleBrushColor === "string" && s.doodleBrushColor ? s.doodleBrushColor : "#000000",
    background,
    tool: s.doodleToolMode === "eraser" ? "eraser" : "pen",
  };
}

export function doodleStrokeId(now = Date.now(), random = Math.random): string {
  const tail = random().toString(36).slice(2, 8).padEnd(6, "0");
  return `doodle-${now}-${tail}`;
}

export function makeStroke(points: DoodlePoint[], color: string, width: number, id = doodleStrokeId()): DoodleStroke {
  return { id, points, color, width, opacity: 1, x: 0, y: 0, rotation: 0, scale: 1 };
}

export function paintStroke(ctx: CanvasRenderingContext2D, stroke: Pick<DoodleStroke, "points" | "color" | "width"> & Partial<DoodleStroke>): void {
  const points = stroke.points.filter(isPoint);
  if (points.length < 2) return;
  const ox = typeof stroke.x === "number" ? stroke.x : 0;
  const oy = typeof stroke.y === "number" ? stroke.y : 0;
  ctx.save();
  ctx.globalAlpha = typeof stroke.opacity === "number" ? stroke.opacity : 1;
  ctx.strokeStyle = stroke.color;
  ctx.lineWidth = stroke.width;
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  ctx.beginPath();
  points.forEach((p, i) => (i === 0 ? ctx.moveTo(p.x + ox, p.y + oy) : ctx.lineTo(p.x + ox, p.y + oy)));
  ctx.stroke();
  ctx.restore();
}

/** The background and every saved stroke, in order. */
export function paintDoodle(ctx: CanvasRenderingContext2D, strokes: readonly DoodleStroke[], background: string, width: number, height: number): void {
  ctx.fillStyle = background;
  ctx.fillRect(0, 0, width, height);
  for (const s of strokes) paintStroke(ctx, s);
}

/** The board the renderer draws for an export: the strokes alone, at the canvas's own size. */
export function exportCanvasData(strokes: readonly DoodleStroke[], background: string, width: number, height: number) {
  return { strokes, textElements: [], images: [], layers: [], backgroundColor: background, aspectRatio: "1:1", width, height };
}
