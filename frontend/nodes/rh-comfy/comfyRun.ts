// The RunningHub workflow node's service work: fetching the workflow, reading its inputs from the
// canvas, building the request and running it with a cancel. The body only wires these up.
import type { NodeRecord } from "../../common/records";
import type { EditorStore } from "../../editor/store";
import type { RhWorkflowToSave } from "../../editor/types";
import { rhCancelTask, rhCreateTask, rhGetJsonApiFormat, rhPollOutputs, type RhNodeInfo } from "../../generation/runningHub";
import { isHttpUrl } from "../../media/blobs";
import { uploadReference } from "../rh-app/appRun";
import { readRhSecret, writeRhSecret } from "../shared/rhSecrets";
import {
  appendGenerated, defaultSources, fetchStart, generatedOf, mapSetting, messageOf, newHistoryItem, patchHistory, previewTargetIds, resultAssetId, saveResultAssets, type RhFetch, type RhRun,
} from "../shared/rhRuns";
import { AUDIO_EXTENSIONS, isSecretField, paramKey, parseWorkflowId, pathKindOf, pathOf, VIDEO_EXTENSIONS } from "../shared/runningHubFields";
import { collectCropFixups, comfyNumberValue, extractComfyEditableParams, isComfyPromptParam, withoutSecrets, type ComfyParam } from "./workflowParams";

export const LOG = "[RhComfy]";
const str = (v: unknown): string => (typeof v === "string" ? v : "");

export function paramsOf(node: NodeRecord): ComfyParam[] {
  const p = node.settings.comfyEditableParams;
  return Array.isArray(p) ? (p as ComfyParam[]).filter((e) => e && typeof e.nodeId === "string" && typeof e.fieldName === "string") : [];
}

/** The texts of the text nodes and agents on the default port, joined with an empty line. */
export function comfyDefaultText(store: EditorStore, nodeId: string): string {
  return defaultSources(store, nodeId)
    .filter((n) => n.type === "text-node" || n.type === "custom-agent")
    .map((n) => [n.settings.text, n.prompt, n.content, n.settings.outputContent].map((v) => str(v).trim()).find(Boolean) ?? "")
    .filter(Boolean)
    .join("\n\n");
}

const hasExtension = (url: string, exts: readonly string[]): boolean => exts.some((e) => pathOf(url).endsWith(e));
const isAudioOrVideo = (v: string): boolean =>
  v.startsWith("data:audio/") || v.startsWith("data:video/") || hasExtension(v, AUDIO_EXTENSIONS) || hasExtension(v, VIDEO_EXTENSIONS);
const SKIPPED = new Set(["camera-movement", "professional-camera", "gen-music"]);

/** The pictures on the default port, in connection order, without audio, video or repeats. */
export function comfyConnectedImages(store: EditorStore, nodeId: string): string[] {
  const out: string[] = [];
  const add = (v: unknown) => {
    const t = str(v);
    if (t && !isAudioOrVideo(t) && !out.includes(t)) out.push(t);
  };
  for (const n of defaultSources(store, nodeId)) {
    if (SKIPPED.has(n.type)) continue;
    if (n.type === "preview") {
      const kind = (n as { previewType?: string }).previewType ?? str(n.settings.previewType);
      if (kind === "audio" || kind === "video") continue;
      add(n.selectedPreviewImage || n.previewMjImages?.[0] || n.content);
    } else if (n.type === "canvas-node") {
      const drawn = n.content || (n.settings.canvasData ? `canvas-node:${n.id}` : "");
      if (drawn && !out.includes(drawn)) out.push(drawn);
    } else if (n.type === "rh-app") {
      const made = generatedOf(n.settings).map((g) => g.fullUrl);
      if (made.length > 0) made.forEach(add);
      else add(n.content);
    } else if (n.type === "input-image") {
      const media = str(n.settings.mediaType);
      if (media !== "audio" && media !== "video") add(n.content);
    } else add(n.content);
  }
  return out;
}

/** Audio reaching the node on any port, for display only. */
export function comfyConnectedAudio(store: EditorStore, nodeId: string): string[] {
  const { nodes, connections } = store.getState();
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const out: string[] = [];
  for (const c of connections) {
    if (c.to !== nodeId) continue;
    const n = byId.get(c.from);
    if (!n) continue;
    const content = n.content ?? "";
    const audioExt = hasExtension(content, AUDIO_EXTENSIONS);
    let found: string;
    if (n.type === "gen-music") found = str(n.settings.audioUrl);
    else if (n.type === "rh-app" || n.type === "rh-comfy" || n.type === "input-image") found = audioExt ? content : "";
    else if (n.type === "preview") found = (n as { previewType?: string }).previewType === "audio" || audioExt ? content : "";
    else found = audioExt || content.startsWith("data:audio") || (content.startsWith("blob:") && content.length > 10) ? content : "";
    if (found && !out.includes(found)) out.push(found);
  }
  return out;
}

export interface ComfyInputs {
  params: readonly ComfyParam[];
  values: Record<string, unknown>;
  prompt: string;
  defaultText: string;
  images: readonly string[];
  rawWorkflowJson: string;
  secret(key: string): string;
}

/** The request's inputs; none at all when the workflow has no parameters (the simple mode). */
export async function buildComfyNodeInfoList(inp: ComfyInputs, upload: (reference: string) => Promise<string>): Promise<RhNodeInfo[]> {
  if (inp.params.length === 0) return [];
  const out: RhNodeInfo[] = [];
  let imageIndex = 0;
  for (const p of inp.params) {
    const key = paramKey(p);
    const push = (fieldValue: RhNodeInfo["fieldValue"]) => out.push({ nodeId: p.nodeId, fieldName: p.fieldName, fieldValue });
    if (isSecretField(p.fieldName)) {
      const secret = inp.secret(key);
      if (secret) push(secret);
      continue;
    }
    const raw = inp.values[key] ?? p.fieldValue ?? "";
    const value = typeof raw === "string" ? raw : String(raw);
    if (isComfyPromptParam(p)) {
      const chosen = [inp.prompt, inp.defaultText, value].map((t) => t.trim()).find(Boolean);
      push(chosen ?? value);
    } else if (p.fieldType === "IMAGE") {
      const paired = inp.images.length > 0 ? inp.images[imageIndex] : undefined;
      imageIndex += 1;
      push(paired !== undefined ? await upload(paired) : value);
    } else if (p.fieldType === "NUMBER") push(comfyNumberValue(p.fieldName, value));
    else if (p.fieldName === "crop" && value === "0") push(0);
    else push(value);
  }
  for (const fix of collectCropFixups(inp.rawWorkflowJson)) {
    if (!out.some((e) => e.nodeId === fix.nodeId && e.fieldName === fix.fieldName)) out.push(fix);
  }
  return out;
}

/** Fetches the workflow into the node; answers an error text, or null. */
export async function fetchRhWorkflow(f: RhFetch): Promise<string | null> {
  const start = fetchStart(f, parseWorkflowId, "请输入 Workflow ID（或粘贴 RH 工作流链接）");
  if (typeof start === "string") return start;
  const { apiKey, id: workflowId, node } = start;
  if (!node) return null;
  try {
    const reply = await rhGetJsonApiFormat({ apiKey, workflowId, useOverseas: node.settings.rhUseOverseas === true });
    if (reply.code !== 0) return str(reply.msg) || "获取工作流失败";
    const prompt = mapSetting(reply.data).prompt;
    if (prompt === undefined || prompt === null || prompt === "") return "返回数据为空";
    const text = typeof prompt === "string" ? prompt : JSON.stringify(prompt);
    const cleaned = withoutSecrets(extractComfyEditableParams(text), text);
    for (const [key, value] of cleaned.secrets) writeRhSecret(f.nodeId, key, value);
    const fetched = Object.fromEntries(cleaned.params.filter((p) => !isSecretField(p.fieldName)).map((p) => [paramKey(p), p.fieldValue]));
    const current = f.store.getState().nodes.find((n) => n.id === f.nodeId)?.settings ?? node.settings;
    await f.storeKey(apiKey);
    f.store.getState().updateNodeSettings(f.nodeId, {
      workflowId, comfyEditableParams: cleaned.params, rhComfyParamValues: { ...mapSetting(current.rhComfyParamValues), ...fetched },
      comfyRawWorkflowJson: cleaned.raw,
    });
    return null;
  } catch (e) {
    return messageOf(e) || "获取工作流失败";
  }
}

/** What "保存到应用库" hands the library: uploads only when they are http previews, covers when there is a result. */
export function workflowToSave(node: NodeRecord, customName: string): RhWorkflowToSave {
  const s = node.settings;
  const previews = Object.fromEntries(Object.entries(mapSetting(s.rhComfyUploadPreviews)).filter(([, v]) => isHttpUrl(str(v))));
  const first = generatedOf(s)[0]?.fullUrl;
  return {
    workflowId: str(s.workflowId), customName, comfyEditableParams: paramsOf(node), rhComfyParamValues: mapSetting(s.rhComfyParamValues),
    comfyRawWorkflowJson: str(s.comfyRawWorkflowJson), rhUseOverseas: s.rhUseOverseas === true,
    ...(Object.keys(previews).length > 0 && { rhComfyUploadPreviews: previews }),
    ...(first && { covers: [{ url: first }] }),
  };
}

interface InFlight {
  taskId: string;
  controller: AbortController;
  apiKey: string;
  useOverseas: boolean;
}

// Per node, so a cancel reaches the run even after its body was re-mounted.
const inFlight = new Map<string, { controller: AbortController; task?: InFlight }>();

export const isComfyRunning = (nodeId: string): boolean => inFlight.has(nodeId);

/** Asks the service to cancel, then stops the wait; before the task exists it does nothing. */
export async function cancelRhComfy(nodeId: string): Promise<void> {
  const task = inFlight.get(nodeId)?.task;
  if (!task || !task.apiKey.trim()) return;
  try {
    await rhCancelTask({ apiKey: task.apiKey, taskId: task.taskId, useOverseas: task.useOverseas });
  } catch (e) {
    // The service may refuse; the local wait stops all the same.
    console.warn(`${LOG} 取消任务请求失败:`, messageOf(e));
  }
  task.controller.abort();
}


export function readComfyInputs(store: EditorStore, node: NodeRecord): ComfyInputs {
  return {
    params: paramsOf(node), values: mapSetting(node.settings.rhComfyParamValues), prompt: node.prompt ?? "",
    defaultText: comfyDefaultText(store, node.id), images: comfyConnectedImages(store, node.id), rawWorkflowJson: str(node.settings.comfyRawWorkflowJson),
    secret: (key) => readRhSecret(node.id, key),
  };
}

/** Runs the workflow once; one run per node at a time. */
export async function runRhComfy(run: RhRun): Promise<void> {
  const { store, nodeId } = run;
  const node = store.getState().nodes.find((n) => n.id === nodeId);
  if (!node || inFlight.has(nodeId)) return;
  const workflowId = str(node.settings.workflowId);
  if (!run.apiKey || !workflowId) return run.onError("请先获取工作流");
  const useOverseas = node.settings.rhUseOverseas === true;
  const controller = new AbortController();
  const slot: { controller: AbortController; task?: InFlight } = { controller };
  inFlight.set(nodeId, slot);
  let taskId = "";
  run.onPhase("queued");
  store.getState().updateNode(nodeId, { isGenerating: true, errorMsg: undefined });
  const fail = (error: string) => {
    run.onError(error);
    if (taskId) patchHistory(store, taskId, { status: "failed", progress: 0, errorMsg: error });
  };
  try {
    const inputs = readComfyInputs(store, node);
    const nodeInfoList = await buildComfyNodeInfoList(inputs, (ref) => uploadReference(ref, run.apiKey, useOverseas));
    const started = Date.now();
    const task = await rhCreateTask({ apiKey: run.apiKey, workflowId, nodeInfoList, useOverseas });
    taskId = task.taskId;
    slot.task = { taskId, controller, apiKey: run.apiKey, useOverseas };
    store.getState().updateNodeSettings(nodeId, { rhComfyCurrentTaskId: taskId });
    store.getState().setHistory((list) => [
      newHistoryItem({ id: taskId, prompt: inputs.prompt || "ComfyUI 工作流", modelName: "RH ComfyUI", sourceNodeId: nodeId, startTime: started, rhUseOverseas: useOverseas }),
      ...list,
    ]);
    const polled = await rhPollOutputs({
      apiKey: run.apiKey, taskId, useOverseas, signal: controller.signal, pollInterval: run.pollInterval,
      onProgress: (p) => run.onPhase(p === "queued" ? "queued" : "running"),
    });
    if (!polled.success) return fail(polled.error || "任务失败");
    const urls = polled.fileUrls;
    const first = urls[0] ?? "";
    if (!first) return fail("未返回结果");
    const kind = pathKindOf(first);
    const shown = (kind === "audio" ? "image" : kind) as NodeRecord["previewType"];
    const durationMs = Date.now() - started;
    const current = store.getState().nodes.find((n) => n.id === nodeId) ?? node;
    store.getState().updateNode(nodeId, {
      content: first, previewType: shown,
      settings: { ...current.settings, generatedImages: appendGenerated(generatedOf(current.settings), taskId, urls, Date.now()), rhComfyLastRunDurationMs: durationMs },
    });
    saveResultAssets(taskId, urls, LOG);
    patchHistory(store, taskId, {
      type: kind, url: first, status: "completed", progress: 100, durationMs, _assetId: taskId,
      ...(urls.length > 1 && { mjImages: urls, _mjAssetIds: urls.map((_, i) => resultAssetId(taskId, i)) }),
    });
    for (const pid of previewTargetIds(store, nodeId, run.generateId)) {
      store.getState().updateNode(pid, { content: first, previewType: shown, selectedPreviewImage: first, ...(urls.length > 1 && { previewMjImages: urls }) });
    }
  } catch (e) {
    fail(messageOf(e) || "运行失败");
  } finally {
    inFlight.delete(nodeId);
    const rest = { ...(store.getState().nodes.find((n) => n.id === nodeId)?.settings ?? {}) };
    delete rest.rhComfyCurrentTaskId;
    store.getState().updateNode(nodeId, { isGenerating: false, settings: rest });
    run.onPhase("idle");
  }
}
