// Where the menu's derived nodes go and how big they are: pure functions of the source node and
// the cell sizes, so the placement rules are tested without pictures.
import { withoutStaleMedia } from "../../canvas/newMedia";
import type { NodeRecord } from "../../canvas/types";

export interface Size {
  width: number;
  height: number;
}

export interface Placed extends Size {
  x: number;
  y: number;
}

/** The box of a derived picture: `base` on the long side, never more than the picture, never below `min`. */
export function derivedBox(w: number, h: number, base = 260, min = 80): Size {
  const r = w / h;
  let width = r >= 1 ? Math.min(base, w) : Math.min(base * r, w);
  let height = r >= 1 ? Math.min(base / r, h) : Math.min(base, h);
  if (width < min || height < min) {
    const k = Math.max(min / width, min / height);
    width = Math.round(width * k);
    height = Math.round(height * k);
  }
  return { width, height };
}

const UNNAMED = "未命名节点";

export function getNodeDisplayName(node: Pick<NodeRecord, "nodeName" | "prompt">): string {
  const name = (node.nodeName ?? "").trim();
  if (name && name !== UNNAMED) return name;
  const fromPrompt = typeof node.prompt === "string" ? node.prompt.trim().replace(/\.[A-Za-z0-9]+$/, "").trim() : "";
  return fromPrompt || "图片";
}

/** Cells on a grid of `columns`, row by row, from (x0, y0); `step` is the distance between cell corners. */
export function gridPositions(count: number, columns: number, x0: number, y0: number, stepX: number, stepY: number): Array<{ x: number; y: number }> {
  return Array.from({ length: count }, (_, i) => ({ x: x0 + (i % columns) * stepX, y: y0 + Math.floor(i / columns) * stepY }));
}

/** Nine-grid cells as new nodes: 3 per row, base 260, minimum 120, 24 apart. */
export function nineGridLayout(source: Placed, first: Size, count: number): Placed[] {
  const box = derivedBox(first.width, first.height, 260, 120);
  return gridPositions(count, 3, source.x + source.width + 24, source.y, box.width + 24, box.height + 24).map((p) => ({ ...p, ...box }));
}

const SHOT_BASE: Readonly<Record<number, number>> = { 2: 280, 3: 260, 4: 180, 5: 140 };

/** Shot cells: n per row, base by n, minimum 80, 20 apart. */
export function shotLayout(source: Placed, first: Size, n: number, count = n * n): Placed[] {
  const box = derivedBox(first.width, first.height, SHOT_BASE[n] ?? 180, 80);
  return gridPositions(count, n, source.x + source.width + 24, source.y, box.width + 20, box.height + 20).map((p) => ({ ...p, ...box }));
}

/** Free-split squares: ceil(√n) columns, side and gap by how many there are. */
export function freeSplitLayout(source: Placed | null, count: number): Placed[] {
  const columns = Math.ceil(Math.sqrt(count));
  const [side, gap] = count <= 4 ? [260, 20] : count <= 9 ? [240, 60] : count <= 16 ? [200, 50] : [160, 40];
  const x0 = source ? source.x + source.width + 20 : 100;
  const y0 = source ? source.y : 100;
  return gridPositions(count, columns, x0, y0, side + gap, side + gap).map((p) => ({ ...p, width: side, height: side }));
}

/** The nodes a nine-grid split fills in place: exactly nine selected picture nodes, in selection order. */
export function nineGridFillTargets(nodes: readonly NodeRecord[], selected: ReadonlySet<string>): NodeRecord[] | null {
  if (selected.size !== 9) return null;
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const targets = [...selected].map((id) => byId.get(id));
  return targets.every((n) => n?.type === "input-image") ? (targets as NodeRecord[]) : null;
}

/** A node filled with one cell: the cell's picture and asset, nothing left of the old picture's grade or size. */
export function fillWithCell(node: NodeRecord, cell: { url: string; width: number; height: number; assetId: string }): NodeRecord {
  const kept = withoutStaleMedia(node);
  return { ...kept, content: cell.url, settings: { ...kept.settings, _assetId: cell.assetId }, dimensions: { w: cell.width, h: cell.height } } as NodeRecord;
}
