// The storyboard chart's batch: one image request per filled cell, collected into one preview.
import { createNode } from "../canvas/nodeFactory";
import { getLocalISOString } from "../common/dates";
import type { NodeRecord } from "../common/records";
import { sleep } from "../common/sleep";
import type { HistoryItem } from "../editor/types";
import type { ChartBatchRequest } from "../editor/nodeComponentProps";
import { buildGenerationRequest } from "./buildGenerationRequest";
import { DEFAULT_BASE_URL } from "./endpoints";
import { updateConnectedPreview } from "./connectedPreview";
import { handleGenerationResult } from "./handleGenerationResult";
import { patchHistoryItem, waitForItems } from "./historyWrites";
import { getConnectedPreviewIds } from "./previewTargets";
import { runHeaders } from "./runHeaders";
import { cleanReferences, errorMessage, requestBody, resolveContentRefs } from "./runInputs";
import type { EngineContext } from "./runTypes";
import { smartFetch } from "./smartFetch";

export type ChartImageFamily = "jimeng" | "gpt-image" | "flux-kontext" | "qwen-image-edit" | "grsai" | "nano-banana-2" | "nano-banana" | "midjourney" | "generic";

export function getChartImageFamily(model: string): ChartImageFamily {
  if (model.includes("jimeng")) return "jimeng";
  if (model.includes("gpt-image") || model.includes("gpt-4o-image")) return "gpt-image";
  if (model.includes("flux-kontext")) return "flux-kontext";
  if (model.includes("qwen-image-edit")) return "qwen-image-edit";
  if (model.startsWith("grsai-nano-banana")) return "grsai";
  if (model.includes("nano-banana-2") || model.includes("gemini-3.1-flash-image-preview")) return "nano-banana-2";
  if (model.includes("nano-banana")) return "nano-banana";
  if (model.includes("mj") || model.toLowerCase().includes("midjourney")) return "midjourney";
  return "generic";
}

/** The chart request may name the grid positions its cells fill. */
export type ChartRunRequest = ChartBatchRequest & { cellIndices?: number[] };

/** "@N" tokens pick reference N (1-based); without any, the first 14 references go along. */
export function pickCellReferences(prompt: string, refs: readonly string[]): { prompt: string; refs: string[] } {
  const trimmed = prompt.trim();
  const tokens = [...trimmed.matchAll(/@(\d+)/g)];
  if (tokens.length === 0 || refs.length === 0) return { prompt: trimmed, refs: refs.slice(0, 14) };
  const picked = tokens.map((t) => Number(t[1])).filter((k) => k >= 1 && k <= refs.length).map((k) => refs[k - 1] ?? "");
  const cleaned = trimmed.replace(/@\d+/g, "").replace(/\s+/g, " ").trim();
  return { prompt: cleaned || "自然风格图像", refs: picked };
}

function choosePreview(ctx: EngineContext, request: ChartRunRequest, chart: NodeRecord | undefined): string | null {
  const connected = getConnectedPreviewIds(request.nodeId, ctx.connections(), ctx.nodes());
  if (request.targetPreviewId && connected.includes(request.targetPreviewId)) return request.targetPreviewId;
  if (connected[0]) return connected[0];
  if (!request.setNodes || !request.setConnections || !request.generateId) return null;
  const x = chart ? chart.x + (chart.width || 540) + 80 : 100;
  const y = chart ? chart.y : 100;
  const preview = createNode(request.generateId(), "preview", x, y, undefined, undefined, ctx.nodes());
  request.setNodes((nodes) => [...nodes, preview]);
  const connectionId = request.generateId();
  request.setConnections((list) => [...list, { id: connectionId, from: request.nodeId, to: preview.id }]);
  return preview.id;
}

export async function runChartBatch(ctx: EngineContext, request: ChartRunRequest): Promise<void> {
  const input = ctx.input();
  const { model } = request;
  const config = input.apiConfigs.find((c) => c.id === model);
  const apiKey = config?.key || input.globalApiKey;
  const baseUrl = (config?.url || DEFAULT_BASE_URL).replace(/\/$/, "");
  if (!config || !baseUrl || !apiKey) throw new Error("请先配置 API Key");
  const family = getChartImageFamily(model);
  if (family === "midjourney") throw new Error(`当前模型 ${model} 暂不支持分镜图表批量生成，请使用 Nano Banana、即梦、GPT Image 等`);
  const refs = await resolveContentRefs(cleanReferences(request.refImages));
  const cells = request.cells.map((cell, at) => ({ ...cell, at })).filter((cell) => cell.prompt.trim());
  if (cells.length === 0) throw new Error("请至少填写一个分镜描述");
  const chartAtStart = ctx.nodes().find((n) => n.id === request.nodeId);
  const previewId = choosePreview(ctx, request, chartAtStart);
  if (!previewId) throw new Error("请连接一个预览节点或将分镜图表连接到预览");
  if (!chartAtStart) throw new Error("分镜图表节点不存在");
  const chart = chartAtStart;

  const startTime = Date.now();
  const newId = () => request.generateId?.() || input.generateId() || `chart-${Date.now()}-${Math.random().toString(36).slice(2, 9)}`;
  const modelName = config.provider || config.modelName || model;
  const items = cells.map((cell): HistoryItem => ({
    id: newId(), type: "image", url: "", prompt: cell.prompt, time: getLocalISOString(), status: "generating", progress: 0, modelName,
    sourceNodeId: request.nodeId, targetPreviewId: previewId, startTime,
    ...(request.cellIndices && { chartCellIndex: request.cellIndices[cell.at] }),
  }));
  input.setHistory((list) => [...items, ...list]);
  input.updateNode(request.nodeId, { isGenerating: true, errorMsg: undefined });

  const accumulator: string[] = cells.map(() => "");
  const errors: string[] = [];
  const fail = (id: string, errorMsg: string, remembered: string) => {
    patchHistoryItem(input.setHistory, id, { status: "failed", progress: 0, errorMsg });
    errors.push(remembered);
  };
  const ratio = request.ratio === "Auto" ? "1:1" : request.ratio;
  for (const [i, cell] of cells.entries()) {
    await sleep(i * 50);
    const id = items[i]?.id ?? "";
    const picked = pickCellReferences(cell.prompt, refs);
    try {
      const built = await buildGenerationRequest({
        node: chart, currentModel: model, config, baseUrl, prompt: picked.prompt, ratio, resolution: request.resolution || "2K", refImages: picked.refs,
        hasReferenceImage: picked.refs.length > 0, isVideoGeneration: false, isMidjourney: false, isJimeng: family === "jimeng", isNanoBanana2: family === "nano-banana-2",
        taskId: id, apiKey, getConnectedImageForInput: () => null, setHistory: input.setHistory, updateNode: input.updateNode, nodes: ctx.nodes(),
        connections: ctx.connections(), angleMetadata: null, markerMasks: [],
      });
      if (!built) {
        fail(id, `宫格 ${i + 1} 构建请求失败`, `宫格 ${i + 1} 构建请求失败`);
        continue;
      }
      const headers = runHeaders({ modelId: model, baseUrl, apiKey, useMultipart: built.useMultipart, settings: chart.settings });
      const reply = await smartFetch(built.endpoint, { method: "POST", headers, body: requestBody(built.payload) });
      const text = await reply.text();
      if (!reply.ok) {
        fail(id, text, `宫格 ${i + 1} 请求失败: ${reply.status}`);
        continue;
      }
      let result: unknown;
      try {
        result = JSON.parse(text) as unknown;
      } catch {
        fail(id, `宫格 ${i + 1} 响应非 JSON`, `宫格 ${i + 1} 响应非 JSON`);
        continue;
      }
      await handleGenerationResult({
        result, taskId: id, node: chart, baseUrl, apiKey, currentModel: model, isMidjourney: false, isVideoGeneration: false, connections: ctx.connections(),
        nodes: ctx.nodes(), nodesRef: ctx.nodesRef, updateNode: input.updateNode, updateNodeSettings: input.updateNodeSettings, setHistory: input.setHistory,
        connectedPreviewId: previewId, batchAccumulator: accumulator, batchIndex: i,
      });
    } catch (error) {
      fail(id, errorMessage(error), errorMessage(error));
    }
  }

  await waitForItems(input.setHistory, items.map((item) => item.id));
  ctx.input().updateNode(request.nodeId, { isGenerating: false, errorMsg: undefined });
  const collected = accumulator.filter(Boolean);
  if (collected.length > 0) {
    let list = collected;
    if (request.cellIndices) {
      const current = ctx.nodes().find((n) => n.id === previewId)?.previewMjImages ?? [];
      list = [...current];
      accumulator.forEach((url, i) => {
        const cell = cells[i];
        const at = cell && request.cellIndices?.[cell.at];
        if (!url || typeof at !== "number") return;
        while (list.length < at) list.push("");
        list[at] = url;
      });
    }
    const latestChart = ctx.nodes().find((n) => n.id === request.nodeId) ?? chart;
    const first = list.find(Boolean) ?? collected[0] ?? "";
    await updateConnectedPreview(previewId, first, "image", ctx.input().updateNode, {
      previewMjImages: list, selectedPreviewImage: first, sourceNodeName: latestChart.nodeName || "分镜图表", previewSourceModel: model,
      previewSourceNodeId: request.nodeId, previewSourceNodeType: "storyboard-chart-node",
      ...(request.gridRows && request.gridCols && { previewGridRows: request.gridRows, previewGridCols: request.gridCols }),
    }, ctx.nodes(), ctx.input().updateNodeSettings);
    return;
  }
  const last = errors.at(-1);
  if (last) throw new Error(last);
}
