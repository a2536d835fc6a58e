// The brush editor's rules apart from the page: strokes, where a pointer lands in the picture,
// the names of the mark colours, and the mask that becomes the picture's alpha.

export interface Rgb {
  r: number;
  g: number;
  b: number;
}

export interface MaskPoint {
  x: number;
  y: number;
}

export interface MaskStroke {
  /** Image pixels; at least one. */
  points: MaskPoint[];
  /** Line width in image pixels. */
  width: number;
  isEraser: boolean;
  /** Colour of a brush stroke made in "red-composite" mode, as it was when the stroke began. */
  markRgb?: Rgb;
}

export type MaskOutputType = "comfy-alpha" | "mask-png" | "red-composite";

export const DEFAULT_BRUSH_WIDTH = 24;
export const DEFAULT_ERASER_WIDTH = 40;
export const ZOOM_MIN = 0.25;
export const ZOOM_MAX = 2;
export const ZOOM_STEP = 0.25;
export const MARK_OPACITY_SHOWN = 0.85;
export const MARK_OPACITY_SAVED = 0.92;
export const DEFAULT_MARK_RGB: Rgb = { r: 255, g: 0, b: 0 };

/** The named mark colours, in the order a tie is decided. */
const NAMED_MARKS: readonly (readonly [Rgb, string])[] = [
  [{ r: 255, g: 0, b: 0 }, "红色"],
  [{ r: 255, g: 220, b: 0 }, "黄色"],
  [{ r: 0, g: 120, b: 255 }, "蓝色"],
];

const distance2 = (a: Rgb, b: Rgb): number => (a.r - b.r) ** 2 + (a.g - b.g) ** 2 + (a.b - b.b) ** 2;

/** The Chinese name of the nearest named mark colour; a tie goes to the earlier one. */
export function nearestMarkName(colour: Rgb): string {
  let best = NAMED_MARKS[0]!;
  for (const entry of NAMED_MARKS) if (distance2(colour, entry[0]) < distance2(colour, best[0])) best = entry;
  return best[1];
}

/** Names of the marks' colours in order of first use; ["红色"] when no stroke carries a mark colour. */
export function markColorNames(strokes: readonly MaskStroke[]): string[] {
  const names: string[] = [];
  for (const s of strokes) {
    if (s.isEraser || !s.markRgb) continue;
    const name = nearestMarkName(s.markRgb);
    if (!names.includes(name)) names.push(name);
  }
  return names.length > 0 ? names : ["红色"];
}

export interface ShownBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** A pointer position in image pixels, or null when it lies outside the picture. */
export function toImagePoint(clientX: number, clientY: number, box: ShownBox, natural: { width: number; height: number }): MaskPoint | null {
  if (box.width <= 0 || box.height <= 0 || natural.width <= 0 || natural.height <= 0) return null;
  const x = ((clientX - box.left) / box.width) * natural.width;
  const y = ((clientY - box.top) / box.height) * natural.height;
  if (x < 0 || y < 0 || x > natural.width || y > natural.height) return null;
  return { x, y };
}

/** A new point joins the stroke only when it moved more than half a pixel along either axis. */
export function extendsStroke(last: MaskPoint, next: MaskPoint): boolean {
  return Math.abs(next.x - last.x) > 0.5 || Math.abs(next.y - last.y) > 0.5;
}

/** Gives every pixel alpha = 255 − the mask's value there; colours stay. Both arrays are RGBA of one size. */
export function alphaFromMask(image: Uint8ClampedArray, mask: Uint8ClampedArray): void {
  if (image.length !== mask.length) throw new Error("mask and picture differ in size");
  for (let i = 3; i < image.length; i += 4) image[i] = 255 - mask[i - 3]!;
}

const rgbText = (c: Rgb): string => `rgb(${c.r}, ${c.g}, ${c.b})`;

/**
 * Replays the strokes in order with round caps and joins. `brush` colours a brush stroke; an
 * eraser stroke is drawn in `eraser`, or cuts the surface clear when that is null.
 */
export function replayStrokes(ctx: CanvasRenderingContext2D, strokes: readonly MaskStroke[], brush: (s: MaskStroke) => string, eraser: string | null): void {
  ctx.save();
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  for (const s of strokes) {
    const first = s.points[0];
    if (!first) continue;
    const cut = s.isEraser && eraser === null;
    ctx.globalCompositeOperation = cut ? "destination-out" : "source-over";
    ctx.strokeStyle = s.isEraser ? (eraser ?? "#000") : brush(s);
    ctx.lineWidth = s.width;
    ctx.beginPath();
    ctx.moveTo(first.x, first.y);
    // A lone point still leaves a round dot.
    if (s.points.length === 1) ctx.lineTo(first.x, first.y);
    for (const p of s.points.slice(1)) ctx.lineTo(p.x, p.y);
    ctx.stroke();
  }
  ctx.restore();
}

/** The colour of a mark stroke on the mark layer. */
export const markStyle = (fallback: Rgb) => (s: MaskStroke): string => rgbText(s.markRgb ?? fallback);
