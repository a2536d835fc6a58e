// A preview node asks its upstream node to generate again, into this preview: a storyboard chart
// regenerates all its cells as one batch, every other node runs once with the preview as target.
import type { NodeRecord } from "../canvas/types";
import { dispatchFrameEvent } from "../editor/events";
import type { ChartArtStyle, ChartBatchCell, ChartBatchRequest, NodeComponentProps } from "./nodeComponentProps";

const TAG = "[NodeContent]";

const intIn = (v: unknown, fallback: number, min: number, max: number): number => {
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : Number.NaN;
  return Number.isFinite(n) ? Math.min(max, Math.max(min, Math.round(n))) : fallback;
};

const placeholder = (i: number): string => `分镜 ${i + 1} 描述`;

function cellText(cell: Record<string, unknown>, i: number): string {
  let text = typeof cell.prompt === "string" ? cell.prompt.trim() : "";
  try {
    const parsed: unknown = JSON.parse(text);
    const inner = (parsed as { prompt?: unknown } | null)?.prompt;
    if (typeof inner === "string") text = inner.trim();
  } catch {
    // Plain text, not a JSON cell.
  }
  if (Array.isArray(cell.refs) && cell.refs.length > 0) text = `${text} ${cell.refs.map((r) => `@${String(r)}`).join(" ")}`.trim();
  return text || placeholder(i);
}

/** The text without a style prompt it already starts with; the longest matching style wins. */
function withoutStylePrefix(text: string, stylePrompts: readonly string[]): string {
  for (const p of stylePrompts) {
    if (!p) continue;
    if (text === p) return "";
    for (const prefix of [`${p}, `, `${p},`, p]) if (text.startsWith(prefix)) return text.slice(prefix.length).trim();
  }
  return text;
}

export interface ChartCells {
  cells: ChartBatchCell[];
  gridRows: number;
  gridCols: number;
}

/** The cells of a storyboard chart as the batch generates them, with its grid. */
export function chartBatchCells(settings: Readonly<Record<string, unknown>>, styles: readonly ChartArtStyle[] | undefined): ChartCells {
  const stored = Array.isArray(settings.cells) ? (settings.cells as unknown[]) : [];
  const gridMode = (typeof settings.gridMode === "string" ? settings.gridMode : "grid") === "grid";
  const rows = intIn(settings.rows, 3, 1, 12);
  const cols = intIn(settings.cols, 3, 1, 12);
  const count = gridMode ? intIn(settings.totalGrids, 9, 1, 64) : rows * cols;
  const choice = typeof settings.chartArtStyle === "string" ? settings.chartArtStyle : "auto";
  const list = styles ?? [];
  const chosen = choice === "auto" ? undefined : list.find((s) => s.id === choice);
  const stylePrompt = (chosen?.prompt ?? "").trim();
  const byLength = list.map((s) => (s.prompt ?? "").trim()).sort((a, b) => b.length - a.length);

  const cells: ChartBatchCell[] = [];
  for (let i = 0; i < count; i++) {
    const raw = stored[i];
    const cell: Record<string, unknown> = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : { id: `c-${i}` };
    const base = cellText(cell, i);
    const text = list.length > 0 ? withoutStylePrefix(base, byLength) || base : base;
    const id = typeof cell.id === "string" && cell.id ? cell.id : `c-${i}`;
    cells.push({ id, prompt: stylePrompt ? `${stylePrompt}, ${text}` : text });
  }
  return { cells, gridRows: gridMode ? Math.ceil(count / 3) : rows, gridCols: gridMode ? 3 : cols };
}

type RegenerationDeps = Pick<
  NodeComponentProps,
  "nodes" | "connections" | "updateNode" | "setNodes" | "setConnections" | "generateId" | "getConnectedInputImages" | "generate" | "generateChartBatch" | "chartArtStyles"
>;

export function chartBatchRequest(chart: NodeRecord, previewId: string, deps: RegenerationDeps): ChartBatchRequest {
  const s = chart.settings;
  const text = (v: unknown, fallback: string) => (typeof v === "string" && v ? v : fallback);
  const { cells, gridRows, gridCols } = chartBatchCells(s, deps.chartArtStyles);
  return {
    nodeId: chart.id,
    cells,
    model: text(s.model, "qwen-image-edit"),
    ratio: text(s.ratio, "1:1"),
    resolution: text(s.resolution, "2K"),
    refImages: deps.getConnectedInputImages(chart.id) ?? [],
    connections: deps.connections,
    nodes: deps.nodes,
    updateNode: deps.updateNode,
    setNodes: deps.setNodes,
    setConnections: deps.setConnections,
    generateId: deps.generateId,
    gridRows,
    gridCols,
    targetPreviewId: previewId,
  };
}

const nextFrame = (fn: () => void): void => {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(fn);
  else setTimeout(fn, 0);
};

/** Runs the upstream node again with its result aimed at this preview. Never throws. */
export async function generateFromUpstream(previewId: string, upstream: NodeRecord, deps: RegenerationDeps, schedule: (fn: () => void) => void = nextFrame): Promise<void> {
  // A chart without the batch service is run like any other upstream node.
  const chartBatch = deps.generateChartBatch;
  if (upstream.type === "storyboard-chart-node" && chartBatch) {
    try {
      await chartBatch(chartBatchRequest(upstream, previewId, deps));
    } catch (e) {
      console.error(`${TAG} 分镜图批量生成失败:`, e);
      try {
        dispatchFrameEvent("previewGenerateFailed", { previewNodeId: previewId });
      } catch (dispatchError) {
        console.warn(`${TAG} previewGenerateFailed 事件发送失败:`, dispatchError);
      }
    }
    return;
  }
  if (!deps.generate) {
    console.warn(`${TAG} 生成引擎尚不可用，无法从上游重新生成`, upstream.id);
    return;
  }
  const settings = { ...upstream.settings, _autoCreatedPreviewId: previewId, selectedPreviewId: previewId };
  deps.updateNode(upstream.id, { settings });
  schedule(() => dispatchFrameEvent("previewGenerationStarted", { targetPreviewId: previewId }));
  try {
    await deps.generate({ ...upstream, settings });
  } catch (e) {
    console.error(`${TAG} 从上游重新生成失败:`, e);
  }
}
