// A preview node asks its upstream node to generate again, into this preview: a storyboard chart
// regenerates all its cells as one batch, every other node runs once with the preview as target.
import type { NodeRecord } from "../canvas/types";
import { dispatchFrameEvent } from "../editor/events";
import { boundNodeText, chartBatchCells } from "../nodes/storyboard-chart-node/chartCells";
import type { ChartBatchRequest, NodeComponentProps } from "./nodeComponentProps";

export { chartBatchCells };

const TAG = "[NodeContent]";

type RegenerationDeps = Pick<
  NodeComponentProps,
  "nodes" | "connections" | "updateNode" | "setNodes" | "setConnections" | "generateId" | "getConnectedInputImages" | "generate" | "generateChartBatch" | "chartArtStyles"
>;

export function chartBatchRequest(chart: NodeRecord, previewId: string, deps: RegenerationDeps): ChartBatchRequest {
  const s = chart.settings;
  const text = (v: unknown, fallback: string) => (typeof v === "string" && v ? v : fallback);
  const byId = new Map(deps.nodes.map((n) => [n.id, n]));
  const { cells, gridRows, gridCols } = chartBatchCells(s, deps.chartArtStyles, (id) => boundNodeText(byId.get(id)));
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
