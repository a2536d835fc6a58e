// The expand tool's outpainting request: a composite and its mask, then polling for the result.
import { isJsonRecord as isRecord } from "../common/jsonRecords";
import type { ModelConfig } from "../common/modelConfig";
import type { NodeRecord } from "../common/records";
import { sleep } from "../common/sleep";
import { buildExpandComposite } from "../media/outpaint";
import { buildGenerationRequest } from "./buildGenerationRequest";
import { runHeaders } from "./runHeaders";
import { requestBody } from "./runInputs";
import type { EngineContext } from "./runTypes";
import { smartFetch } from "./smartFetch";
import { extractResultUrls, readTaskError, readTaskStatus, statusIs } from "./taskReplies";

const MAX_POLLS = 200;
export const expandPollWait = (k: number): number => (k - 1 < 20 ? 800 : k - 1 < 50 ? 1500 : 3000);


/** The task id of an image-task reply: `data.id`, `task_id`, `data.task_id`, then `id`. */
export function expandTaskId(reply: unknown): string | null {
  if (!isRecord(reply)) return null;
  const data = isRecord(reply.data) ? reply.data : undefined;
  const id = [data?.id, reply.task_id, data?.task_id, reply.id].find((v) => v !== undefined && v !== null && v !== "");
  return id === undefined ? null : String(id);
}

async function pollExpand(ctx: EngineContext, base: string, taskId: string, apiKey: string): Promise<string[]> {
  const pause = ctx.input().pause ?? sleep;
  for (let k = 1; k <= MAX_POLLS; k++) {
    await pause(expandPollWait(k));
    const reply = await smartFetch(`${base}/v1/images/tasks/${taskId}`, { method: "GET", headers: { Authorization: `Bearer ${apiKey}` } });
    const result = JSON.parse(await reply.text()) as unknown;
    const status = readTaskStatus(result);
    if (statusIs(status, "COMPLETED", "SUCCESS", "SUCCEEDED", "FINISHED", "DONE")) {
      const urls = extractResultUrls(result, false, false);
      if (urls.length > 0) return urls;
    } else if (statusIs(status, "FAILED", "ERROR")) {
      throw new Error(readTaskError(result, status) || "扩图任务失败");
    }
  }
  throw new Error("扩图轮询超时");
}

export async function runExpand(
  ctx: EngineContext, imageUrl: string, ratio: string, prompt: string, config: ModelConfig, scale = 1.5, scaleW?: number, scaleH?: number, resolution?: string,
  anchor?: string,
): Promise<string[] | null> {
  const input = ctx.input();
  const modelName = config.modelName || config.id;
  const base = (config.url ?? "").replace(/\/$/, "");
  const apiKey = config.key || input.globalApiKey;
  if (!base || !apiKey) return null;
  let objectUrl: string | undefined;
  try {
    const composite = await (input.buildExpandComposite ?? buildExpandComposite)(imageUrl, ratio, scale, scaleW, scaleH, anchor);
    objectUrl = URL.createObjectURL(composite.compositeBlob);
    const sentRatio = !ratio || ratio === "原比例" || ratio === "Auto" ? "Auto" : ratio;
    const nodeId = `expand-${Date.now()}`;
    const node: NodeRecord = {
      id: nodeId, type: "gen-image", x: 0, y: 0, width: 200, height: 200, content: "", prompt: "", nodeName: "",
      settings: { selectedModel: config.id, ratio: sentRatio, resolution: resolution ?? "", useAsyncMode: true, gptImageQuality: "standard" },
    };
    const request = await buildGenerationRequest({
      node, currentModel: modelName, config, baseUrl: base, prompt: prompt.trim() || "基于原图自然扩展画面，保持风格一致", ratio: sentRatio, resolution: resolution ?? "",
      refImages: [objectUrl], hasReferenceImage: true, isVideoGeneration: false, isMidjourney: false,
      isJimeng: modelName.includes("jimeng") && !modelName.includes("jimeng-video"),
      isNanoBanana2: modelName.includes("nano-banana-2") || modelName.includes("gemini-3.1-flash-image-preview"), taskId: nodeId, apiKey,
      getConnectedImageForInput: () => null, setHistory: input.setHistory, updateNode: () => {}, nodes: [], connections: [], angleMetadata: null,
      markerMasks: [{ nodeId, mask: composite.maskBase64, width: composite.width, height: composite.height, markerCount: 0 }], expandMode: true,
    });
    if (!request) return null;
    const headers = runHeaders({ modelId: modelName, baseUrl: base, apiKey, useMultipart: request.useMultipart, settings: node.settings });
    const reply = await smartFetch(request.endpoint, { method: "POST", headers, body: requestBody(request.payload) });
    const text = await reply.text();
    if (!reply.ok) throw new Error(`扩图请求失败: ${reply.status} ${text}`);
    const result = JSON.parse(text) as unknown;
    const taskId = expandTaskId(result);
    if (taskId) return await pollExpand(ctx, base, taskId, apiKey);
    const urls = extractResultUrls(result, false, false);
    return urls.length > 0 ? urls : null;
  } catch (error) {
    console.error("[Expand]", error);
    throw error;
  } finally {
    if (objectUrl) URL.revokeObjectURL(objectUrl);
  }
}
