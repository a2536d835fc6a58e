// The grid cuts of the media menus: cut the picture, keep the cells as assets and lay them out
// from a start point, or fill nine selected picture nodes. The source is marked busy meanwhile.
import type { NodeRecord } from "../../canvas/types";
import { saveSplitCells, type MenuDocument, type SavedCell, type SplitKind, type Splitter } from "../imageMenu/actions";
import { fillWithCell, nineGridFillTargets } from "../imageMenu/layouts";
import { nineGridLayout, shotLayout, type Placed, type Point } from "./layout";
import { resolveContentRef } from "./mediaSources";

export interface CutTarget {
  image: string;
  start: Point;
  baseName: string;
  /** The node marked with `setBusy` while it is cut, if any. */
  busyId: string | null;
}

export interface CutOptions {
  tag: string;
  /** Nine selected picture nodes take the nine cells instead of new nodes. */
  fillSelection: boolean;
  /** New nine-grid nodes carry their cell size as the node field `dimensions`. */
  nineGridDimensions: boolean;
}

export interface CutDeps extends MenuDocument {
  selectedNodeIds: ReadonlySet<string>;
  split: Pick<Splitter, "grid">;
  setBusy(id: string | null): void;
}

const errorText = (e: unknown): string => (e instanceof Error ? e.message : typeof e === "string" ? e : "");

function cutNodes(target: CutTarget, cells: readonly SavedCell[], places: readonly Placed[], generateId: () => string, dimensions: boolean): NodeRecord[] {
  return cells.map((cell, i) => {
    const p = places[i]!;
    const node: NodeRecord & { dimensions?: { w: number; h: number } } = {
      id: generateId(), type: "input-image", x: p.x, y: p.y, width: p.width, height: p.height, content: cell.url, prompt: "", nodeName: `${target.baseName}_${i + 1}`,
      settings: { hasCustomSize: true, imageSize: `${cell.width}×${cell.height}`, _assetId: cell.assetId },
    };
    if (dimensions) node.dimensions = { w: cell.width, h: cell.height };
    return node;
  });
}

export async function mediaGridCut(kind: SplitKind, target: CutTarget, deps: CutDeps, options: CutOptions): Promise<void> {
  const alerting = kind.mode !== "shots";
  const side = kind.mode === "grid3x3" ? 3 : kind.mode === "2x2" ? 2 : kind.n;
  const expected = side * side;
  if (target.busyId) deps.setBusy(target.busyId);
  try {
    const cells = await deps.split.grid(await resolveContentRef(target.image, options.tag), side, side);
    if (cells.length !== expected) {
      if (alerting) window.alert(`切割失败：未能生成${expected}张图片`);
      else console.error(`${options.tag} 切割失败`);
      return;
    }
    const saved = await saveSplitCells(cells, kind.mode === "grid3x3" ? "grid3x3" : `shots_${side}x${side}`, deps.generateId);
    const first = saved[0]!;
    if (kind.mode === "grid3x3") {
      const targets = options.fillSelection ? nineGridFillTargets(deps.getNodes(), deps.selectedNodeIds) : null;
      if (targets) {
        const cellOf = new Map(targets.map((t, i) => [t.id, saved[i]!]));
        deps.setNodes((ns) => ns.map((n) => (cellOf.has(n.id) ? fillWithCell(n, cellOf.get(n.id)!) : n)));
        return;
      }
      const made = cutNodes(target, saved, nineGridLayout(target.start, first, saved.length), deps.generateId, options.nineGridDimensions);
      deps.setNodes((ns) => [...ns, ...made]);
      return;
    }
    const made = cutNodes(target, saved, shotLayout(target.start, first, side, saved.length), deps.generateId, true);
    deps.setNodes((ns) => [...ns, ...made]);
  } catch (e) {
    if (alerting) window.alert(`切割失败: ${errorText(e) || "未知错误"}`);
    else console.error(`${options.tag} 切割失败:`, e);
  } finally {
    if (target.busyId) deps.setBusy(null);
  }
}
