// The table as a white-background picture: the layout is pure (text widths come from a measure
// function), the drawing is one canvas pass, and the picture lands beside the node as an image node.
import { createNode } from "../../canvas/nodeFactory";
import type { NodeRecord } from "../../common/records";
import type { TableRow } from "./tableModel";

export const FONT_SIZE = 14;
export const PADDING = 12;
export const MAX_WIDTH = 1400;
export const MIN_WIDTH = 400;
export const PIXEL_RATIO = 2;
export const INDEX_WIDTH = 40;
export const MAX_ROWS = 30;
export const LINE_HEIGHT = Math.round(1.5 * FONT_SIZE);
export const HEADER_HEIGHT = 2 * FONT_SIZE + 2 * PADDING;
export const MIN_PICTURE_ROW = 2 * FONT_SIZE + PADDING;
const MIN_COLUMN = 100;
const MAX_COLUMN = 450;
// The frame's outline sits one pixel in from each edge.
const INSET = 1;

const FONT_FAMILY = '"Microsoft YaHei", "PingFang SC", "Noto Sans SC", "Noto Sans CJK SC", sans-serif';
export const fontOf = (bold: boolean): string => `${bold ? "bold " : ""}${FONT_SIZE}px ${FONT_FAMILY}`;
const GRID = "#d4d4d8";
const HEADER_FILL = "#f4f4f5";
const TEXT = "#18181b";

/** The width of `text` in the body font, or the header's bold font. */
export type Measure = (text: string, bold: boolean) => number;

export interface PictureLayout {
  /** Logical size of the canvas: the picture plus a one-pixel margin each side. */
  canvasWidth: number;
  canvasHeight: number;
  /** Scaled widths: the index column first, then one per column. */
  widths: number[];
  /** Left edge of the index column and of each column. */
  xs: number[];
  /** Heights of the drawn rows (at most 30). */
  rowHeights: number[];
  /** Top edge of the header, then of each drawn row. */
  ys: number[];
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const shortLine = (line: string) => (line.length > 40 ? `${line.slice(0, 37)}...` : line);

function naturalWidth(column: string, rows: readonly TableRow[], measure: Measure): number {
  let widest = measure(column, true);
  for (const row of rows) for (const line of (row[column] ?? "").split("\n")) widest = Math.max(widest, measure(shortLine(line), false));
  return clamp(widest + 2 * PADDING, MIN_COLUMN, MAX_COLUMN);
}

export function tablePictureLayout(
  columns: readonly string[],
  rows: readonly TableRow[],
  colWidths: Readonly<Record<string, number>>,
  rowHeights: Readonly<Record<string, number>>,
  measure: Measure,
): PictureLayout {
  const natural = columns.map((c) => {
    const stored = colWidths[c];
    return stored !== undefined ? clamp(stored, MIN_COLUMN, MAX_COLUMN) : naturalWidth(c, rows, measure);
  });
  const total = INDEX_WIDTH + natural.reduce((a, b) => a + b, 0);
  const width = Math.min(MAX_WIDTH, Math.max(total, MIN_WIDTH));
  const scale = width / total;
  const widths = [INDEX_WIDTH, ...natural].map((w) => Math.round(w * scale));
  const xs: number[] = [];
  widths.reduce((x, w) => (xs.push(x), x + w), INSET);
  const drawn = rows.slice(0, MAX_ROWS).map((r) => {
    const stored = rowHeights[r.id];
    return stored !== undefined ? Math.max(MIN_PICTURE_ROW, stored) : MIN_PICTURE_ROW;
  });
  const ys = [INSET];
  drawn.reduce((y, h) => (ys.push(y), y + h), INSET + HEADER_HEIGHT);
  const bodyHeight = drawn.reduce((a, b) => a + b, 0);
  return { canvasWidth: width + 2 * INSET, canvasHeight: HEADER_HEIGHT + bodyHeight + 2 * INSET, widths, xs, rowHeights: drawn, ys };
}

/** The text broken at line breaks and wherever the next character would pass `width`. */
export function wrapCell(text: string, width: number, measure: Measure): string[] {
  const lines: string[] = [];
  for (const paragraph of text.split("\n")) {
    let line = "";
    for (const ch of paragraph) {
      if (line !== "" && measure(line + ch, false) > width) {
        lines.push(line);
        line = ch;
      } else line += ch;
    }
    lines.push(line);
  }
  return lines;
}

/** Baseline of line k in a cell whose top is `top`. */
export const baselineOf = (top: number, k: number): number => top + PADDING + FONT_SIZE + k * LINE_HEIGHT;

/** How many lines end inside a cell of this height (at least one). */
export function linesThatFit(height: number): number {
  let k = 1;
  while (baselineOf(0, k) + LINE_HEIGHT - FONT_SIZE <= height) k++;
  return k;
}

export const headerLabel = (name: string): string => (name.length > 50 ? `${name.slice(0, 47)}...` : name);

/** Height of the image node made from a picture of this layout. */
export function pictureNodeHeight(layout: PictureLayout): number {
  return Math.min(800, Math.max(280, 60 + layout.rowHeights.reduce((a, b) => a + b, 0)));
}

/** The table drawn at twice its size as a PNG data URL; null when the page cannot draw. */
export function drawTablePicture(
  columns: readonly string[],
  rows: readonly TableRow[],
  colWidths: Readonly<Record<string, number>>,
  rowHeights: Readonly<Record<string, number>>,
): { dataUrl: string; layout: PictureLayout } | null {
  const canvas = document.createElement("canvas");
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  const measure: Measure = (text, bold) => {
    ctx.font = fontOf(bold);
    return ctx.measureText(text).width;
  };
  const layout = tablePictureLayout(columns, rows, colWidths, rowHeights, measure);
  canvas.width = layout.canvasWidth * PIXEL_RATIO;
  canvas.height = layout.canvasHeight * PIXEL_RATIO;
  ctx.scale(PIXEL_RATIO, PIXEL_RATIO);
  ctx.fillStyle = "#ffffff";
  ctx.fillRect(0, 0, layout.canvasWidth, layout.canvasHeight);
  ctx.lineWidth = 1;
  ctx.textBaseline = "alphabetic";

  const cell = (x: number, y: number, w: number, h: number, fill: string | null) => {
    if (fill) {
      ctx.fillStyle = fill;
      ctx.fillRect(x, y, w, h);
    }
    ctx.strokeStyle = GRID;
    ctx.strokeRect(x + 0.5, y + 0.5, w, h);
  };
  const write = (text: string, x: number, baseline: number, bold: boolean) => {
    ctx.font = fontOf(bold);
    ctx.fillStyle = TEXT;
    ctx.fillText(text, x + PADDING / 2, baseline);
  };

  const top = layout.ys[0] ?? INSET;
  ["#", ...columns].forEach((name, i) => {
    const x = layout.xs[i] ?? 0;
    cell(x, top, layout.widths[i] ?? 0, HEADER_HEIGHT, HEADER_FILL);
    write(headerLabel(name), x, baselineOf(top, 0), true);
  });
  layout.rowHeights.forEach((h, r) => {
    const y = layout.ys[r + 1] ?? 0;
    const row = rows[r];
    const fit = linesThatFit(h);
    ["", ...columns].forEach((column, i) => {
      const x = layout.xs[i] ?? 0;
      const w = layout.widths[i] ?? 0;
      cell(x, y, w, h, null);
      const lines = i === 0 ? [String(r + 1)] : wrapCell(row?.[column] ?? "", Math.max(20, w - PADDING), measure);
      lines.slice(0, fit).forEach((line, k) => write(line, x, baselineOf(y, k), false));
    });
  });
  return { dataUrl: canvas.toDataURL("image/png"), layout };
}

export const PICTURE_GAP = 40;
export const PICTURE_NODE_WIDTH = 520;

/** The image node holding the picture, 40 to the right of the table node at its height. */
export function pictureNode(table: NodeRecord, dataUrl: string, layout: PictureLayout, id: string, nodes: readonly NodeRecord[]): NodeRecord {
  const base = createNode(id, "input-image", table.x + (table.width || PICTURE_NODE_WIDTH) + PICTURE_GAP, table.y, undefined, { _blobUrl: dataUrl }, nodes);
  return { ...base, width: PICTURE_NODE_WIDTH, height: pictureNodeHeight(layout), content: dataUrl };
}
