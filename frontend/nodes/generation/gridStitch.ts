// The stitch dialog's arithmetic: start size, reordering, where each picture goes, the preview's
// size and the dialog's texts. No page objects here, so it is tested as tables.

export const GRID_SIZES = [2, 3, 4, 5] as const;
export type GridSize = (typeof GRID_SIZES)[number];
export type StitchMode = "grid" | "vertical";

/** Cell size (grid) or column width (vertical) when the first picture cannot be read. */
export const FALLBACK_SIDE = 1024;
/** Neither side of the preview picture exceeds this. */
export const PREVIEW_MAX_SIDE = 1600;

export interface Size {
  width: number;
  height: number;
}

export interface Placement extends Size {
  /** Index into the ordered picture list. */
  index: number;
  x: number;
  y: number;
}

export interface StitchLayout extends Size {
  placements: Placement[];
}

const clampSize = (n: number): GridSize => Math.min(5, Math.max(2, n)) as GridSize;

/** The dialog's first grid size from the node's grid shape (missing or zero counts as 3). */
export function startGridSize(rows?: number | null, cols?: number | null): GridSize {
  const r = Math.max(1, rows || 3);
  const c = Math.max(1, cols || 3);
  if (r === c && r >= 2 && r <= 5) return r as GridSize;
  return clampSize(Math.max(r, c));
}

/** Dropping tile `from` on tile `to` swaps the two; anything else leaves the order as it is. */
export function swapImages<T>(list: readonly T[], from: number, to: number): T[] {
  const next = [...list];
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return next;
  next[from] = list[to] as T;
  next[to] = list[from] as T;
  return next;
}

/** A readable side rounded down, or null when the picture gave none. */
function side(value: number | undefined): number | null {
  return value !== undefined && Number.isFinite(value) && value >= 1 ? Math.floor(value) : null;
}

/**
 * Grid mode: n×n cells of the first picture's natural size, the first n² pictures left to right,
 * top to bottom, each stretched over its cell. `sizes[i]` is null for a picture that did not load:
 * its cell stays empty.
 */
export function gridLayout(n: number, sizes: readonly (Size | null)[]): StitchLayout {
  const w = side(sizes[0]?.width);
  const h = side(sizes[0]?.height);
  const [cellW, cellH] = w !== null && h !== null ? [w, h] : [FALLBACK_SIDE, FALLBACK_SIDE];
  const placements: Placement[] = [];
  sizes.slice(0, n * n).forEach((size, index) => {
    if (!size) return;
    placements.push({ index, x: (index % n) * cellW, y: Math.floor(index / n) * cellH, width: cellW, height: cellH });
  });
  return { width: n * cellW, height: n * cellH, placements };
}

/** Vertical mode: every loaded picture scaled to the first one's width, stacked top to bottom. */
export function verticalLayout(sizes: readonly (Size | null)[]): StitchLayout {
  const width = side(sizes[0]?.width) ?? FALLBACK_SIDE;
  const placements: Placement[] = [];
  let y = 0;
  sizes.forEach((size, index) => {
    if (!size || !(size.width > 0) || !(size.height > 0)) return;
    const height = Math.max(1, Math.floor((width / size.width) * size.height));
    placements.push({ index, x: 0, y, width, height });
    y += height;
  });
  return { width, height: y, placements };
}

/** The preview picture's size: the full size scaled down to fit PREVIEW_MAX_SIDE, else unchanged. */
export function previewSize(width: number, height: number, max: number = PREVIEW_MAX_SIDE): Size {
  if (width <= max && height <= max) return { width, height };
  const scale = Math.min(max / width, max / height);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

export const STITCH_TEXTS = {
  title: "宫格拼接",
  close: "关闭",
  modeLabel: "拼接方式：",
  grid: "宫格排列",
  vertical: "竖排拼接",
  sizeLabel: "宫格大小：",
  cancel: "取消",
  start: "开始拼接",
  running: "拼接中…",
  tileTooltip: "长按拖拽可调换图片顺序",
  failure: "[GridStitchModal] 拼接失败:",
} as const;

export const sizeLabel = (n: number): string => `${n}×${n}`;

export function stitchSubtitle(mode: StitchMode, n: number): string {
  return mode === "vertical"
    ? "竖排拼接：按顺序从上到下竖着拼成一列（使用原图分辨率）"
    : `拖拽调整顺序，按 ${n}×${n} 宫格从左到右、从上到下拼接（使用原图分辨率）`;
}

export function stitchFooter(mode: StitchMode, count: number, n: number): string {
  return mode === "vertical"
    ? `当前共 ${count} 张图，将按顺序从上到下竖排拼接。`
    : `当前共 ${count} 张图，将按 ${n}×${n} 宫格从左到右、从上到下拼接（至多 ${n * n} 格）。`;
}
