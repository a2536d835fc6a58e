// The fourteen ways to line up or space the selected nodes. Pure: answers the new node list.
import type { NodeRecord } from "./types";

export const ALIGN_MODES = [
  ["align-left", "左对齐"],
  ["align-center-x", "水平居中"],
  ["align-right", "右对齐"],
  ["align-top", "顶对齐"],
  ["align-center-y", "垂直居中"],
  ["align-bottom", "底对齐"],
  ["distribute-horizontal", "水平等间距"],
  ["distribute-vertical", "垂直等间距"],
  ["distribute-horizontal-top", "水平分布+顶对齐"],
  ["distribute-horizontal-center-y", "水平分布+垂直居中"],
  ["distribute-horizontal-bottom", "水平分布+底对齐"],
  ["distribute-vertical-left", "垂直分布+左对齐"],
  ["distribute-vertical-center-x", "垂直分布+水平居中"],
  ["distribute-vertical-right", "垂直分布+右对齐"],
] as const;

export type AlignMode = (typeof ALIGN_MODES)[number][0];
type AlignOnly = Extract<AlignMode, `align-${string}`>;

export const GAP_X = 42;
export const GAP_Y = 62;

type Box = Pick<NodeRecord, "id" | "x" | "y" | "width" | "height">;
type Placed = Map<string, { x: number; y: number }>;

function align(boxes: readonly Box[], mode: AlignOnly): Placed {
  const left = Math.min(...boxes.map((b) => b.x));
  const right = Math.max(...boxes.map((b) => b.x + b.width));
  const top = Math.min(...boxes.map((b) => b.y));
  const bottom = Math.max(...boxes.map((b) => b.y + b.height));
  const cx = (left + right) / 2;
  const cy = (top + bottom) / 2;
  const out: Placed = new Map();
  for (const b of boxes) {
    let { x, y } = b;
    if (mode === "align-left") x = left;
    else if (mode === "align-right") x = right - b.width;
    else if (mode === "align-top") y = top;
    else if (mode === "align-bottom") y = bottom - b.height;
    else if (mode === "align-center-x") x = Math.round(cx - b.width / 2);
    else y = Math.round(cy - b.height / 2);
    out.set(b.id, { x, y });
  }
  return out;
}

function distribute(boxes: readonly Box[], horizontal: boolean): Placed {
  const out: Placed = new Map();
  const sorted = [...boxes].sort((a, b) => (horizontal ? a.x - b.x : a.y - b.y));
  const first = sorted[0];
  if (!first) return out;
  if (horizontal) {
    let run = first.x;
    for (const b of sorted) {
      out.set(b.id, { x: Math.round(run), y: first.y });
      run += b.width + GAP_X;
    }
  } else {
    const centre = first.x + first.width / 2;
    let run = first.y;
    for (const b of sorted) {
      out.set(b.id, { x: Math.round(centre - b.width / 2), y: Math.round(run) });
      run += b.height + GAP_Y;
    }
  }
  return out;
}

const COMBINED_ALIGN: Record<string, AlignOnly> = {
  top: "align-top", "center-y": "align-center-y", bottom: "align-bottom",
  left: "align-left", "center-x": "align-center-x", right: "align-right",
};

/** The affected set is the selection plus the active node; nodes outside it are returned as they were. */
export function alignNodes(nodes: readonly NodeRecord[], selectedIds: Iterable<string>, activeId: string | null, mode: AlignMode): NodeRecord[] {
  const ids = new Set(selectedIds);
  if (activeId) ids.add(activeId);
  let boxes: Box[] = nodes.filter((n) => ids.has(n.id));
  if (boxes.length < 2) return nodes as NodeRecord[];

  const apply = (placed: Placed) => {
    boxes = boxes.map((b) => ({ ...b, ...(placed.get(b.id) ?? {}) }));
  };
  if (mode.startsWith("align-")) apply(align(boxes, mode as AlignOnly));
  else {
    const horizontal = mode.startsWith("distribute-horizontal");
    if (boxes.length >= 3) apply(distribute(boxes, horizontal));
    const suffix = mode.replace(/^distribute-(horizontal|vertical)-?/, "");
    const then = COMBINED_ALIGN[suffix];
    if (then) apply(align(boxes, then));
  }
  const placed = new Map(boxes.map((b) => [b.id, b]));
  return nodes.map((n) => {
    const p = placed.get(n.id);
    return p && (p.x !== n.x || p.y !== n.y) ? { ...n, x: p.x, y: p.y } : n;
  });
}
