// A batch run: n copies of one request, staggered, each its own history item, handled in order.
import { sleep } from "../common/sleep";
import type { HistoryItem } from "../editor/types";
import { buildGenerationRequest } from "./buildGenerationRequest";
import { failGeneratingItems, patchHistoryItem, readHistory, waitForItems } from "./historyWrites";
import { isGeminiImageOfficialModel } from "./modelFamilies";
import { chooseRunPreview } from "./previewTargets";
import { runHeaders } from "./runHeaders";
import { errorMessage } from "./runInputs";
import type { EngineContext, GenerationRequest, RunPlan } from "./runTypes";
import { handReplyOn, latestNodeOf } from "./singleRun";
import { smartFetch } from "./smartFetch";

type Outcome = { ok: true; result: unknown } | { ok: false; error: string };

function batchIds(ctx: EngineContext, plan: RunPlan, n: number): string[] {
  const ids = [plan.runId];
  for (let i = 2; i <= n; i++) {
    let id = ctx.input().generateId() || `batch-${Date.now()}-${i}`;
    for (let k = 0; ids.includes(id); k++) id = `batch-${Date.now()}-${i}-${k}`;
    ids.push(id);
  }
  return ids;
}

/** The same payload asking for one image: a form's "n" becomes "1", a record gets `n` 1. */
export function singleCopyPayload(payload: GenerationRequest["payload"], model: string): BodyInit {
  if (payload instanceof FormData) {
    const copy = new FormData();
    for (const [name, value] of payload.entries()) copy.append(name, name === "n" ? "1" : value);
    return copy;
  }
  // The official Gemini API refuses members it does not know.
  return JSON.stringify(isGeminiImageOfficialModel(model) ? payload : { ...payload, n: 1 });
}

async function sendCopy(request: GenerationRequest, headers: Record<string, string>, plan: RunPlan, i: number): Promise<Outcome> {
  try {
    const reply = await smartFetch(request.endpoint, { method: "POST", headers, body: singleCopyPayload(request.payload, plan.model) });
    if (!reply.ok) return { ok: false, error: `请求${i + 1}失败: ${reply.status}` };
    return { ok: true, result: JSON.parse(await reply.text()) as unknown };
  } catch (error) {
    return { ok: false, error: errorMessage(error) };
  }
}

export async function runBatch(ctx: EngineContext, plan: RunPlan, n: number): Promise<void> {
  const setHistory = ctx.input().setHistory;
  const accumulator: string[] = Array.from({ length: n }, () => "");
  const ids = batchIds(ctx, plan, n);
  const modelName = plan.config?.provider || plan.model || "unknown";
  const extraItems = ids.slice(1).map((id, k): HistoryItem => ({
    id, type: "image", url: "", prompt: `${plan.prompt || "Untitled"} (${k + 2}/${n})`, time: new Date().toLocaleString(), status: "generating", progress: 0,
    modelName, sourceNodeId: plan.node.id, apiConfig: { modelId: plan.model, baseUrl: plan.baseUrl },
  }));
  setHistory((list) => {
    const known = new Set(list.map((item) => item.id));
    return [...extraItems.filter((item) => !known.has(item.id)), ...list];
  });

  let request: GenerationRequest | null;
  try {
    request = await buildGenerationRequest({ ...plan.request, storyboardJsonData: plan.storyboardJsonData });
  } catch (error) {
    // The run's own item fails with the run; the copies would otherwise stay generating.
    failGeneratingItems(setHistory, ids.slice(1), errorMessage(error));
    throw error;
  }
  if (!request) return failGeneratingItems(setHistory, ids);
  plan.endpoint = request.endpoint;
  const headers = runHeaders({ modelId: plan.model, baseUrl: plan.baseUrl, apiKey: plan.apiKey, useMultipart: request.useMultipart, settings: plan.node.settings });
  const spacing = plan.model.includes("z-image") ? 4000 : 50;
  const outcomes = await Promise.all(ids.map(async (_, i) => {
    await sleep(i * spacing);
    return sendCopy(request, headers, plan, i);
  }));

  const node = latestNodeOf(ctx, plan.node.id) ?? plan.node;
  const preview = chooseRunPreview(node, ctx.connections(), ctx.nodes(), true);
  let lastError = "";
  for (const [i, outcome] of outcomes.entries()) {
    const id = ids[i] ?? plan.runId;
    if (!outcome.ok) {
      lastError = outcome.error;
      patchHistoryItem(setHistory, id, { status: "failed", progress: 0, errorMsg: outcome.error });
      continue;
    }
    if (i > 0) await sleep(150);
    try {
      await handReplyOn(ctx, plan, outcome.result, { taskId: id, preview, batchAccumulator: accumulator, batchIndex: i });
    } catch (error) {
      lastError = errorMessage(error);
      patchHistoryItem(setHistory, id, { status: "failed", progress: 0, errorMsg: lastError });
    }
  }
  await waitForItems(setHistory, ids);
  const empty = accumulator.flatMap((url, i) => (url ? [] : [i]));
  if (empty.length > 0) console.warn(`[Generation] 批量生成有 ${empty.length} 个结果为空: 索引 ${empty.join(", ")}`);
  // Only results clear the node; a batch whose copies all failed would otherwise spin forever.
  const items = readHistory(setHistory).filter((item) => ids.includes(item.id));
  if (items.length > 0 && items.every((item) => item.status === "failed")) {
    ctx.input().updateNode(plan.node.id, { isGenerating: false, errorMsg: lastError || "批量生成失败" });
  }
}
