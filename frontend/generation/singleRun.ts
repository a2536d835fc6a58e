// One request of a run: send, read the reply, and hand it on (or finish a Kling O1 submission).
import { isJsonRecord as isRecord, type JsonRecord } from "../common/jsonRecords";
import { buildGenerationRequest } from "./buildGenerationRequest";
import { handleGenerationResult } from "./handleGenerationResult";
import { failGeneratingItems, patchHistoryItem } from "./historyWrites";
import { isGeminiImageOfficialModel, isKlingO1Model } from "./modelFamilies";
import { chooseRunPreview } from "./previewTargets";
import { runHeaders } from "./runHeaders";
import { errorMessage, parseReplyJson, replyErrorText, requestBody } from "./runInputs";
import type { EngineContext, GenerationRequest, RunPlan } from "./runTypes";
import { smartFetch } from "./smartFetch";

const TICKS = [10, 25, 40, 55, 70, 85];

/** Official Gemini replies come all at once: a ticker shows the run is alive meanwhile. */
function startProgressTicker(ctx: EngineContext, plan: RunPlan): () => void {
  if (!isGeminiImageOfficialModel(plan.model)) return () => {};
  let next = 0;
  const timer = setInterval(() => {
    const progress = TICKS[next++];
    if (progress === undefined) return clearInterval(timer);
    patchHistoryItem(ctx.input().setHistory, plan.runId, { progress });
    ctx.input().updateNodeSettings(plan.node.id, { progress });
    if (next >= TICKS.length) clearInterval(timer);
  }, 1800);
  return () => clearInterval(timer);
}

export const latestNodeOf = (ctx: EngineContext, id: string) => ctx.nodes().find((n) => n.id === id);

export async function handReplyOn(ctx: EngineContext, plan: RunPlan, result: unknown, extra: { taskId?: string; preview?: string | null; batchAccumulator?: string[]; batchIndex?: number } = {}) {
  const input = ctx.input();
  const node = latestNodeOf(ctx, plan.node.id) ?? plan.node;
  await handleGenerationResult({
    result, taskId: extra.taskId ?? plan.runId, node: plan.node, baseUrl: plan.baseUrl, apiKey: plan.apiKey, currentModel: plan.model,
    isMidjourney: plan.isMidjourney, isVideoGeneration: plan.isVideoGeneration, connections: ctx.connections(), nodes: ctx.nodes(), nodesRef: ctx.nodesRef,
    updateNode: input.updateNode, updateNodeSettings: input.updateNodeSettings, setHistory: input.setHistory,
    connectedPreviewId: extra.preview !== undefined ? extra.preview : chooseRunPreview(node, ctx.connections(), ctx.nodes()),
    ...(extra.batchAccumulator && { batchAccumulator: extra.batchAccumulator, batchIndex: extra.batchIndex }),
  });
}


function contentItems(payload: unknown): JsonRecord[] {
  return isRecord(payload) && Array.isArray(payload.content) ? payload.content.filter(isRecord) : [];
}
const imageUrlOf = (item: JsonRecord): unknown => (isRecord(item.image_url) ? item.image_url.url : undefined);
const isAssetImage = (item: JsonRecord) => item.type === "image_url" && String(imageUrlOf(item) ?? "").startsWith("asset://");

function materialUrls(plan: RunPlan): string[] {
  const materials = plan.node.settings.seedanceMaterials;
  if (!Array.isArray(materials)) return [];
  return materials.filter((m): m is JsonRecord => isRecord(m) && m.type === "image" && typeof m.url === "string" && m.url !== "").map((m) => m.url as string);
}

/** Seedance 2.0 may refuse moderated asset links: the node's own materials are tried instead. */
async function retrySeedance(ctx: EngineContext, plan: RunPlan, request: GenerationRequest, headers: Record<string, string>): Promise<boolean> {
  const payload = request.payload as JsonRecord;
  const materials = materialUrls(plan);
  const tryBody = async (body: JsonRecord, label: string): Promise<boolean> => {
    try {
      const reply = await smartFetch(request.endpoint, { method: "POST", headers, body: JSON.stringify(body) });
      if (!reply.ok) return false;
      const result = JSON.parse(await reply.text()) as unknown;
      await handReplyOn(ctx, plan, result);
      return true;
    } catch (error) {
      console.warn(`[Generation] Seedance 2.0 ${label}失败:`, errorMessage(error));
      return false;
    }
  };
  let used = 0;
  const swapped = {
    ...payload,
    content: contentItems(payload).map((item) => {
      if (!isAssetImage(item) || used >= materials.length) return item;
      return { ...item, image_url: { ...(item.image_url as JsonRecord), url: materials[used++] } };
    }),
  };
  if (await tryBody(swapped, "素材替换重试")) return true;
  const minimal = {
    model: payload.model,
    content: [
      ...contentItems(payload).filter((item) => item.type === "text"),
      ...(materials[0] ? [{ type: "image_url", image_url: { url: materials[0] }, role: "reference_image" }] : []),
    ],
    ratio: payload.ratio ?? "16:9",
    duration: payload.duration ?? 5,
    watermark: payload.watermark ?? false,
  };
  return tryBody(minimal, "精简重试");
}

function finishKlingO1(ctx: EngineContext, plan: RunPlan, reply: unknown): void {
  const input = ctx.input();
  const data = isRecord(reply) ? reply.data : undefined;
  const inner = isRecord(data) && isRecord(data.data) ? data.data : undefined;
  const found = [isRecord(data) ? data.task_id : undefined, isRecord(reply) ? reply.task_id : undefined, inner?.task_id]
    .find((v) => v !== undefined && v !== null && v !== "");
  if (found === undefined) {
    const r = isRecord(reply) ? reply : {};
    const message = [r.message, r.error].find((v): v is string => typeof v === "string" && v !== "") ?? "创建任务失败：未返回 task_id";
    input.updateNode(plan.node.id, { isGenerating: false, errorMsg: message });
    patchHistoryItem(input.setHistory, plan.runId, { status: "failed", progress: 0, errorMsg: message });
    return;
  }
  // The frame's periodic refresh finishes Kling O1 tasks; nothing polls here.
  patchHistoryItem(input.setHistory, plan.runId, { status: "generating", progress: 0, remoteTaskId: String(found) });
}

export async function runSingle(ctx: EngineContext, plan: RunPlan): Promise<void> {
  const request = await buildGenerationRequest(plan.request);
  if (!request) return failGeneratingItems(ctx.input().setHistory, [plan.runId]);
  plan.endpoint = request.endpoint;
  const headers = runHeaders({ modelId: plan.model, baseUrl: plan.baseUrl, apiKey: request.apiKey ?? plan.apiKey, useMultipart: request.useMultipart, settings: plan.node.settings });
  const stopTicker = startProgressTicker(ctx, plan);
  try {
    const reply = await smartFetch(request.endpoint, { method: "POST", headers, body: requestBody(request.payload) });
    const text = await reply.text();
    if (!reply.ok) {
      const seedanceAssets = plan.model === "seedance-2.0" && reply.status === 400 && !request.useMultipart && contentItems(request.payload).some(isAssetImage);
      if (seedanceAssets && (await retrySeedance(ctx, plan, request, headers))) return;
      throw new Error(replyErrorText(text, reply.status));
    }
    const result = parseReplyJson(text);
    if (isKlingO1Model(plan.model)) return finishKlingO1(ctx, plan, result);
    // A run its family moved to another relay is polled there, with that relay's key.
    const moved = request.baseUrl ? { ...plan, baseUrl: request.baseUrl, apiKey: request.apiKey ?? plan.apiKey } : plan;
    await handReplyOn(ctx, moved, result);
  } finally {
    stopTicker();
  }
}
