// The history grid's geometry: columns from the scroll box's width, and the rows drawn around the
// visible ones. Pure, so the virtualisation is tested without a browser.

export const CARD_HEIGHT = 196;
export const GAP = 8;
export const MIN_CARD_WIDTH = 150;
export const ROW_HEIGHT = 208;
export const INSET = 6;
export const OVERSCAN_ROWS = 2;

export interface HistoryGridLayout {
  row: number;
  col: number;
  cols: number;
  cardWidth: number;
  rowHeight: number;
  gap: number;
}

export interface HistoryGrid {
  cols: number;
  cardWidth: number;
  rowHeight: number;
  rows: number;
  contentHeight: number;
  /** Indices of the first and last drawn card; last < first when nothing is drawn. */
  first: number;
  last: number;
}

export function historyGridLayout(width: number, height: number, scrollTop: number, count: number): HistoryGrid {
  const inner = width - 2 * INSET;
  const cols = Math.max(1, Math.floor(inner / (MIN_CARD_WIDTH + GAP)));
  const cardWidth = cols > 1 ? (inner - GAP * (cols - 1)) / cols : width - 24;
  const rows = Math.ceil(count / cols);
  const contentHeight = rows * ROW_HEIGHT + GAP + 12;
  const firstRow = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN_ROWS);
  // The last row the box shows at all, then two more: a row ending exactly at the bottom edge is not shown.
  const lastRow = Math.min(rows - 1, Math.floor((scrollTop + height - 1) / ROW_HEIGHT) + OVERSCAN_ROWS);
  return { cols, cardWidth, rowHeight: ROW_HEIGHT, rows, contentHeight, first: firstRow * cols, last: Math.min(count - 1, (lastRow + 1) * cols - 1) };
}

/** Where card i sits inside the scroll content. */
export function cardBox(i: number, grid: Pick<HistoryGrid, "cols" | "cardWidth">): { top: number; left: number; width: number | null; layout: HistoryGridLayout } {
  const row = Math.floor(i / grid.cols);
  const col = i % grid.cols;
  const layout = { row, col, cols: grid.cols, cardWidth: grid.cardWidth, rowHeight: ROW_HEIGHT, gap: GAP };
  const top = row * ROW_HEIGHT + GAP;
  // One column stretches between 8 px margins.
  if (grid.cols === 1) return { top, left: 8, width: null, layout };
  return { top, left: col * (grid.cardWidth + GAP) + 4, width: grid.cardWidth, layout };
}
