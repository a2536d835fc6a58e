// Finishing a submitted request: a task id marks the item as a running remote task, a
// synchronous reply is written at once.
import { isJsonRecord as isRecord, type JsonRecord } from "../common/jsonRecords";
import type { NodeRecord } from "../common/records";
import { patchHistoryItem } from "./historyWrites";
import { isGrsaiModel, isVeoOfficialModel, isWan26Model } from "./modelFamilies";
import { chooseResultPreview } from "./previewTargets";
import type { ResultHandlerInput, UpdateNode, UpdateNodeSettings } from "./runTypes";

type Reply = JsonRecord;

const field = (value: unknown, key: string): unknown => (isRecord(value) ? value[key] : undefined);
const present = (value: unknown): boolean => value !== undefined && value !== null && value !== "";
const firstPresent = (...values: unknown[]): unknown => values.find(present);
const firstText = (...values: unknown[]): string | undefined => values.find((v): v is string => typeof v === "string" && v !== "");

/** A failure found while reading the reply: the run fails with this message. */
class ReplyFailure {
  constructor(readonly message: string) {}
}

const isGrokImageModel = (id: string) => id.includes("grok-4.1-image") || id.includes("grok-4.2-image");

/** The provider's task id of a submission reply, or a failure the reply reports. */
export function findTaskId(reply: Reply, input: Pick<ResultHandlerInput, "currentModel" | "isMidjourney" | "isVideoGeneration">): string | ReplyFailure | null {
  const model = input.currentModel;
  const data = reply.data;
  let id: unknown = isRecord(data) ? firstPresent(data.id, data.task_id) : undefined;
  if (!present(id) && isGrsaiModel(model) && present(reply.code) && reply.code !== 0) return new ReplyFailure(firstText(reply.msg) ?? "Grsai API 请求失败");
  if (!present(id) && input.isVideoGeneration && isVeoOfficialModel(model)) {
    id = firstText(reply.name, field(data, "name"), field(reply.operation, "name"), field(field(data, "operation"), "name"));
  }
  if (input.isVideoGeneration && model.startsWith("sora")) {
    const sora = firstPresent(field(data, "task_id"), reply.task_id, field(data, "id"), reply.id);
    if (present(sora)) id = String(sora);
  }
  if (!present(id) && isRecord(reply.base_resp)) {
    const base = reply.base_resp;
    if (base.status_code === 0 && present(reply.task_id)) id = reply.task_id;
    else if (base.status_code !== 0) return new ReplyFailure(firstText(base.status_msg) ?? "请求失败");
  }
  if (!present(id) && isWan26Model(model)) {
    const output = reply.output;
    if (field(output, "task_status") === "FAILED") {
      return new ReplyFailure(`${String(firstPresent(field(output, "code")) ?? "Unknown")}: ${firstText(field(output, "message")) ?? "创建任务失败"}`);
    }
    if (reply.status === "FAILED" || reply.status === "ERROR") return new ReplyFailure(firstText(reply.fail_reason) ?? "创建任务失败");
    id = firstPresent(reply.task_id, field(output, "task_id"));
  }
  if (!present(id)) {
    const grokChoices = isGrokImageModel(model) && Array.isArray(reply.choices) && reply.choices.length > 0;
    id = firstPresent(grokChoices ? undefined : reply.id, reply.task_id, field(data, "task_id"));
    if (!present(id) && typeof data === "string" && data.length > 10) id = data;
    if (!present(id) && input.isMidjourney && (reply.code === 1 || reply.code === 22)) id = reply.result;
  }
  return present(id) ? String(id) : null;
}

function mimeOfBase64(base64: string): string {
  if (base64.startsWith("/9j/")) return "image/jpeg";
  if (base64.startsWith("R0lGOD")) return "image/gif";
  if (base64.startsWith("UklGR")) return "image/webp";
  return "image/png";
}

/** The URLs of a `data` list reply: each entry's `url`, else its `b64_json` as a data URL. */
export function dataListUrls(reply: Reply): string[] {
  if (!Array.isArray(reply.data)) return [];
  return reply.data.flatMap((entry) => {
    const url = firstText(field(entry, "url"));
    if (url) return [url];
    const b64 = firstText(field(entry, "b64_json"));
    return b64 ? [`data:${mimeOfBase64(b64)};base64,${b64}`] : [];
  });
}

function latestNode(input: ResultHandlerInput): NodeRecord {
  return input.nodesRef.current.find((n) => n.id === input.node.id) ?? input.node;
}

/** The common failure write; `withSettings` also resets the node's run settings. */
export function failRun(input: ResultHandlerInput, message: string, withSettings = false): void {
  patchHistoryItem(input.setHistory, input.taskId, { status: "failed", progress: 0, errorMsg: message });
  input.updateNode(input.node.id, { isGenerating: false, errorMsg: message });
  if (withSettings) input.updateNodeSettings(input.node.id, { isGenerating: false, progress: 0, error: message });
}

/** The common completion write of an image result list. */
async function completeImages(input: ResultHandlerInput, urls: string[]): Promise<void> {
  const first = urls[0] ?? "";
  const several = urls.length > 1;
  patchHistoryItem(input.setHistory, input.taskId, (item) => ({
    status: "completed", progress: 100, url: first,
    ...(typeof item.startTime === "number" && { durationMs: Date.now() - item.startTime }),
    ...(several && { mjImages: urls, selectedMjImageIndex: 0 }),
  }));
  const createdAt = Date.now();
  input.updateNode(input.node.id, { isGenerating: false, content: first });
  input.updateNodeSettings(input.node.id, {
    isGenerating: false, progress: 100, error: null,
    generatedImages: urls.map((url, i) => ({ id: `${input.taskId}_${i}`, thumbUrl: url, fullUrl: url, createdAt })),
  });
  const node = latestNode(input);
  const preview = chooseResultPreview(node, input.connections, input.nodesRef.current, input.connectedPreviewId);
  await updateConnectedPreview(preview, first, "image", input.updateNode, {
    sourceNodeName: node.nodeName, previewSourceModel: input.currentModel, ...(several && { previewMjImages: urls }),
  }, input.nodesRef.current, input.updateNodeSettings);
}

export async function handleGenerationResult(input: ResultHandlerInput): Promise<void> {
  const reply = isRecord(input.result) ? input.result : {};
  const taskId = findTaskId(reply, input);
  if (taskId instanceof ReplyFailure) return failRun(input, taskId.message);
  if (taskId !== null) {
    // The remote task runs on; its item is finished by the task refresh until polling lands here.
    patchHistoryItem(input.setHistory, input.taskId, { status: "generating", progress: 0, remoteTaskId: taskId });
    console.log(`[Generation] 任务已提交: ${input.taskId} → ${taskId}`);
    return;
  }
  const urls = dataListUrls(reply);
  if (urls.length > 0) return completeImages(input, urls);
  throw new Error("未返回图片数据");
}

export interface PreviewExtras {
  previewMjImages?: string[];
  previewMjAssetIds?: string[];
  previewMjVideos?: string[];
  selectedPreviewImage?: string;
  selectedPreviewVideo?: string;
  contentAssetId?: string;
  sourceNodeName?: string;
  previewSourceModel?: string;
  previewActualSize?: string;
  previewGridRows?: number;
  previewGridCols?: number;
  previewSourceNodeId?: string;
  previewSourceNodeType?: string;
}

const PREVIEW_SETTING_KEYS = ["previewSourceModel", "previewActualSize", "previewSourceNodeId", "previewSourceNodeType"] as const;

function previewSettings(extras: PreviewExtras): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const key of PREVIEW_SETTING_KEYS) if (extras[key] !== undefined) out[key] = extras[key];
  if (extras.previewGridRows !== undefined && extras.previewGridCols !== undefined) {
    out.previewGridRows = extras.previewGridRows;
    out.previewGridCols = extras.previewGridCols;
  }
  return out;
}

/**
 * Writes a preview node; never throws. Settings go through `updateNodeSettings` when given, so
 * they merge into the preview as it is at that moment.
 */
export async function updateConnectedPreview(
  previewId: string | null | undefined, content: string, type: "image" | "video", updateNode: UpdateNode, extras: PreviewExtras | undefined, nodes: readonly NodeRecord[],
  updateNodeSettings?: UpdateNodeSettings,
): Promise<void> {
  await Promise.resolve();
  if (!previewId) return;
  const given = extras ?? {};
  const media: Partial<NodeRecord> = {
    content, previewType: type,
    ...(given.previewMjImages?.length && { previewMjImages: given.previewMjImages }),
    ...(given.selectedPreviewImage !== undefined && { selectedPreviewImage: given.selectedPreviewImage }),
  };
  const videos = {
    ...(given.previewMjVideos?.length && { previewMjVideos: given.previewMjVideos }),
    ...(given.selectedPreviewVideo !== undefined && { selectedPreviewVideo: given.selectedPreviewVideo }),
  };
  try {
    const settings = previewSettings(given);
    const hasSettings = Object.keys(settings).length > 0;
    const current = nodes.find((n) => n.id === previewId);
    updateNode(previewId, {
      ...media, ...videos,
      ...(given.sourceNodeName !== undefined && { nodeName: given.sourceNodeName }),
      ...(hasSettings && !updateNodeSettings && { settings: { ...(current?.settings ?? {}), ...settings } }),
    } as Partial<NodeRecord>);
    if (hasSettings && updateNodeSettings) updateNodeSettings(previewId, settings);
  } catch (error) {
    console.error("[Generation] 更新预览节点失败:", error);
    try {
      updateNode(previewId, { ...media, ...videos } as Partial<NodeRecord>);
    } catch (again) {
      console.error("[Generation] 预览节点回退写入失败:", again);
    }
  }
}

const cancelledTasks = new Set<string>();
let cancelListening = false;

/** Installs the page's one "cancelPolling" listener; later calls do nothing. */
export function installCancelPollingListener(): void {
  if (cancelListening || typeof window === "undefined") return;
  cancelListening = true;
  window.addEventListener("cancelPolling", (event) => {
    const taskId = (event as CustomEvent<{ taskId?: unknown }>).detail?.taskId;
    if (typeof taskId === "string" && taskId) cancelledTasks.add(taskId);
  });
}
export function isPollingCancelled(taskId: string): boolean {
  return cancelledTasks.has(taskId);
}
