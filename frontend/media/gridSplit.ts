// Cell arithmetic for cutting one image into pieces: grid cells, clamped regions and the flat
// dark or light margins that generators leave between the cells of a grid.

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export const TRIM = {
  /** Share of the height (rows) or width (columns) that may be trimmed from each side. */
  band: 0.12,
  darkBelow: 40,
  lightAbove: 235,
  flatBelow: 25,
  minSide: 4,
  /** Images smaller than this on a side are not trimmed. */
  untrimmedBelow: 8,
} as const;

/** Split sizes: each floor(total / parts), the first (total mod parts) one pixel larger. */
export function splitSizes(total: number, parts: number): number[] {
  const base = Math.floor(total / parts);
  const extra = total % parts;
  return Array.from({ length: parts }, (_, i) => base + (i < extra ? 1 : 0));
}

/** The cells of a columns × rows grid, row by row from the top, left to right. */
export function gridCells(width: number, height: number, columns: number, rows: number): Box[] {
  const ws = splitSizes(width, columns);
  const hs = splitSizes(height, rows);
  const cells: Box[] = [];
  let y = 0;
  for (const h of hs) {
    let x = 0;
    for (const w of ws) {
      cells.push({ x, y, w, h });
      x += w;
    }
    y += h;
  }
  return cells;
}

const whole = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? Math.round(v) : 0);
const clamp = (v: number, lo: number, hi: number): number => Math.min(Math.max(v, lo), hi);

/** A region cut to the image: x in 0..width−1, y in 0..height−1, at least one pixel each way. */
export function clampRegion(region: Box, width: number, height: number): Box {
  const x = clamp(whole(region.x), 0, width - 1);
  const y = clamp(whole(region.y), 0, height - 1);
  return { x, y, w: clamp(whole(region.w), 1, width - x), h: clamp(whole(region.h), 1, height - y) };
}

type Pixels = ArrayLike<number>;

// Mean and variance of the brightness (mean of red, green, blue) along one line of pixels.
function lineStats(data: Pixels, start: number, step: number, count: number): { mean: number; variance: number } {
  let sum = 0;
  let squares = 0;
  for (let i = 0, p = start; i < count; i++, p += step) {
    const o = p * 4;
    const b = ((data[o] ?? 0) + (data[o + 1] ?? 0) + (data[o + 2] ?? 0)) / 3;
    sum += b;
    squares += b * b;
  }
  const mean = sum / count;
  return { mean, variance: squares / count - mean * mean };
}

function isBorder({ mean, variance }: { mean: number; variance: number }): boolean {
  return (mean < TRIM.darkBelow || mean > TRIM.lightAbove) && variance < TRIM.flatBelow;
}

/**
 * The box left after trimming flat dark or light lines from each side (RGBA pixels, row by
 * row), each side within 12 % of the size; null when nothing is trimmed.
 */
export function findTrimBox(data: Pixels, width: number, height: number): Box | null {
  if (width < TRIM.untrimmedBelow || height < TRIM.untrimmedBelow) return null;
  const rowBand = Math.max(1, Math.floor(height * TRIM.band));
  const colBand = Math.max(1, Math.floor(width * TRIM.band));
  const row = (y: number) => lineStats(data, y * width, 1, width);

  let top = 0;
  while (top < rowBand && isBorder(row(top))) top++;
  let bottom = 0;
  while (bottom < rowBand && isBorder(row(height - 1 - bottom))) bottom++;

  // Columns are measured over the rows that stay.
  const rowsLeft = height - top - bottom;
  const column = (x: number) => lineStats(data, top * width + x, width, rowsLeft);
  let left = 0;
  while (left < colBand && isBorder(column(left))) left++;
  let right = 0;
  while (right < colBand && isBorder(column(width - 1 - right))) right++;

  if (top + bottom + left + right === 0) return null;
  const w = Math.max(TRIM.minSide, width - left - right);
  const h = Math.max(TRIM.minSide, height - top - bottom);
  if (w <= 0 || h <= 0) return null;
  return { x: Math.min(left, width - w), y: Math.min(top, height - h), w, h };
}
