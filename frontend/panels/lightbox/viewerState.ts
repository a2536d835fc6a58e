// The lightbox's pure rules: grid layout, selection, stepping, zoom bounds and navigation.
import type { HistoryItem, HistoryUpdate, LightboxItem } from "../../editor/types";

export const ZOOM_MIN = 0.2;
export const ZOOM_MAX = 5;
export const ZOOM_STEP = 0.08;
export const ZOOM_COMMIT_MS = 120;

export const clampZoom = (z: number): number => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));

/** Two columns for up to four images, three above. */
export const gridColumns = (count: number): number => (count <= 4 ? 2 : 3);

export const wrapIndex = (index: number, count: number): number => (count > 0 ? ((index % count) + count) % count : 0);

export interface GridSelection {
  selected: number[];
  anchor: number | null;
}

export const NO_SELECTION: GridSelection = { selected: [], anchor: null };

/** Ctrl or Cmd toggles the cell and anchors there; Shift adds the range from the anchor (or 0). */
export function clickCell(sel: GridSelection, index: number, keys: { toggle: boolean; range: boolean }): GridSelection {
  if (keys.range) {
    const from = sel.anchor ?? 0;
    const [lo, hi] = from <= index ? [from, index] : [index, from];
    const set = new Set(sel.selected);
    for (let i = lo; i <= hi; i++) set.add(i);
    return { selected: [...set].sort((a, b) => a - b), anchor: index };
  }
  if (keys.toggle) {
    const has = sel.selected.includes(index);
    return { selected: has ? sel.selected.filter((i) => i !== index) : [...sel.selected, index].sort((a, b) => a - b), anchor: index };
  }
  return sel;
}

/** A right-click keeps a selection that holds the cell, else selects the cell alone. */
export function rightClickCell(sel: GridSelection, index: number): GridSelection {
  return sel.selected.includes(index) ? sel : { selected: [index], anchor: index };
}

/**
 * Moves a grid item to the image at `index`: the lightbox item and, when it came from the
 * history, the history entry with its id. Audio and items without grid images do not move.
 */
export function navigateLightbox(
  item: LightboxItem | null,
  index: number,
  setLightboxItem: (update: LightboxItem | null) => void,
  setHistory: (update: HistoryUpdate) => void,
): void {
  const grid = item?.mjImages;
  if (!item || !grid?.length || item.type === "audio" || index < 0 || index >= grid.length) return;
  const at = Math.min(grid.length - 1, Math.max(0, Math.floor(index)));
  const url = grid[at]!;
  if (item.id) {
    const id = item.id;
    setHistory((items: HistoryItem[]) => items.map((h) => (h.id === id ? { ...h, url, selectedMjImageIndex: at } : h)));
  }
  setLightboxItem({ ...item, url, selectedMjImageIndex: at });
}
