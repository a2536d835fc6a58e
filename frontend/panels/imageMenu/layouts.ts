// Which nodes a nine-grid split fills and what a filled node keeps; the sizes and places of the
// derived nodes are the media menus' shared layout.
import { withoutStaleMedia } from "../../canvas/newMedia";
import type { NodeRecord } from "../../canvas/types";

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
