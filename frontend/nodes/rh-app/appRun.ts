// The RunningHub app node's service work: fetching the app, building its inputs and running it
// into the node, the history, preview nodes and a text node. The body only wires these up.
import type { NodeRecord } from "../../common/records";
import type { EditorStore } from "../../editor/store";
import { inputQueriesOf } from "../../editor/inputQueries";
import type { RhAppToSave } from "../../editor/types";
import { rhGetApiCallDemo, rhPollOutputs, rhRunApp, rhUploadFileName, type RhNodeInfo, type RhOutputItem } from "../../generation/runningHub";
import { resolveMediaBlob } from "../../media/mediaReferences";
import { readRhSecret, writeRhSecret } from "../shared/rhSecrets";
import {
  appendGenerated, defaultSources, defaultTargets, fetchStart, generatedOf, mapSetting, messageOf, newHistoryItem, patchHistory, placeBeside, previewTargetIds, resultAssetId,
  saveResultAssets, type RhFetch, type RhRun,
} from "../shared/rhRuns";
import { isPromptLike, isSecretField, isTextOutput, listDefault, listShownValue, mediaKindOf, paramKey, parseWebappId, valueText, type RhField } from "../shared/runningHubFields";

export const LOG = "[RhApp]";
const TEXT_SOURCES = new Set(["text-node", "custom-agent", "novel-input"]);
const TICK_MS = 3000;

export const str = (v: unknown): string => (typeof v === "string" ? v : "");
export const upperType = (f: RhField): string => str(f.fieldType).toUpperCase();
export const isMediaEntry = (f: RhField): boolean => ["IMAGE", "AUDIO", "VIDEO"].includes(upperType(f));

export function templateOf(node: NodeRecord): RhField[] {
  const t = node.settings.nodeInfoListTemplate;
  return Array.isArray(t) ? (t as RhField[]).filter((e) => e && typeof e.nodeId === "string" && typeof e.fieldName === "string") : [];
}

/** The port of each STRING entry ("rh_str_" + its count among them), by parameter key. */
export function stringPorts(template: readonly RhField[]): Map<string, string> {
  const ports = new Map<string, string>();
  for (const f of template) if (upperType(f) === "STRING") ports.set(paramKey(f), `rh_str_${ports.size}`);
  return ports;
}

/** The tag's port of an entry: its own for STRING entries, the first STRING port for the rest. */
export const tagPort = (ports: ReadonlyMap<string, string>, f: RhField): string => ports.get(paramKey(f)) ?? "rh_str_0";

/** The texts of the text-like nodes on the default port, joined with an empty line, and their count. */
export function defaultTextOf(store: EditorStore, nodeId: string): { text: string; count: number } {
  const texts = defaultSources(store, nodeId)
    .filter((n) => TEXT_SOURCES.has(n.type))
    .map((n) => [n.settings.text, n.prompt, n.content, n.settings.outputContent, n.settings.novelContent].map((v) => str(v).trim()).find(Boolean) ?? "")
    .filter(Boolean);
  return { text: texts.join("\n\n"), count: texts.length };
}

export interface AppInputs {
  template: readonly RhField[];
  values: Record<string, unknown>;
  prompt: string;
  media: readonly string[];
  portText(port: string): string | null;
  defaultText: string;
  secret(key: string): string;
}

export function readAppInputs(store: EditorStore, nodeId: string): AppInputs | null {
  const s = store.getState();
  const node = s.nodes.find((n) => n.id === nodeId);
  if (!node) return null;
  const queries = inputQueriesOf(s.nodes, s.connections);
  return {
    template: templateOf(node), values: mapSetting(node.settings.rhParamValues), prompt: node.prompt ?? "",
    media: queries.getConnectedInputImages(nodeId), portText: (port) => queries.getConnectedTextForInput(nodeId, port),
    defaultText: defaultTextOf(store, nodeId).text, secret: (key) => readRhSecret(nodeId, key),
  };
}

/** What a STRING entry shows and sends: prompt-like ones the node prompt first, the others their own editor's text. */
export function stringEntryValue(inp: AppInputs, f: RhField, port: string): string {
  const value = valueText(inp.values[paramKey(f)] ?? f.fieldValue);
  const linked = inp.portText(port) ?? (inp.media.length > 0 && inp.defaultText ? inp.defaultText : null);
  if (!isPromptLike(f)) return inp.portText(port) ?? value;
  const chosen = [inp.prompt, linked ?? "", value].map((t) => t.trim()).find(Boolean);
  return chosen ?? value;
}

/** A connected medium as an uploaded file name. */
export async function uploadReference(reference: string, apiKey: string, useOverseas: boolean): Promise<string> {
  if (reference.startsWith("canvas-node:")) throw new Error("画板节点需先导出图片");
  try {
    return await rhUploadFileName({ apiKey, file: await resolveMediaBlob(reference), useOverseas });
  } catch (e) {
    throw new Error(messageOf(e) || "参考图上传失败", { cause: e });
  }
}

/** The request's inputs, in template order; media entries paired with connected media in turn. */
export async function buildAppNodeInfoList(inp: AppInputs, upload: (reference: string) => Promise<string>): Promise<RhNodeInfo[]> {
  const ports = stringPorts(inp.template);
  const out: RhNodeInfo[] = [];
  let mediaIndex = 0;
  for (const f of inp.template) {
    const key = paramKey(f);
    const entry = (fieldValue: string) => out.push({ nodeId: f.nodeId, fieldName: f.fieldName, fieldValue });
    if (isSecretField(f.fieldName)) {
      const secret = inp.secret(key);
      if (secret) entry(secret);
      continue;
    }
    const value = valueText(inp.values[key] ?? f.fieldValue);
    const type = upperType(f);
    if (type === "STRING") entry(stringEntryValue(inp, f, ports.get(key) ?? "rh_str_0"));
    // A list sends the option its drop-down shows, also before the user picks one.
    else if (type === "LIST") entry(listShownValue(f, value));
    else if (isMediaEntry(f)) {
      const paired = inp.media[mediaIndex++];
      entry(inp.media.length > 0 && paired !== undefined ? await upload(paired) : value);
    } else entry(value);
  }
  return out;
}

/** The reasons of `promptTips`' `node_errors`, as one text; empty when there are none. */
export function nodeErrorsText(promptTips: string | undefined): string {
  if (!promptTips) return "";
  let errors: unknown;
  try {
    errors = (JSON.parse(promptTips) as { node_errors?: unknown })?.node_errors;
  } catch {
    return "";
  }
  if (!errors || typeof errors !== "object") return "";
  return Object.entries(errors as Record<string, unknown>)
    .map(([id, reason]) => {
      let why: string;
      if (typeof reason === "string") why = reason;
      else {
        const r = mapSetting(reason);
        why = [r.message, r.msg, r.error, r.detail].map(str).find(Boolean) ?? JSON.stringify(reason);
      }
      return `节点 ${id}: ${why}`;
    })
    .join("; ");
}

export interface AppFetch extends RhFetch {
  saveToLibrary?: (app: RhAppToSave) => void;
}

/** Fetches the app's description into the node; answers an error text, or null. */
export async function fetchRhApp(f: AppFetch): Promise<string | null> {
  const start = fetchStart(f, parseWebappId, "请输入 WebApp ID（或粘贴 RH 应用详情页链接）");
  if (typeof start === "string") return start;
  const { apiKey, id: webappId, node } = start;
  if (!node) return null;
  try {
    const reply = await rhGetApiCallDemo({ apiKey, webappId, useOverseas: node.settings.rhUseOverseas === true });
    if (reply.code !== 0) return str(reply.msg) || "获取应用信息失败";
    if (!reply.data || typeof reply.data !== "object") return "返回数据为空";
    const data = reply.data as Record<string, unknown>;
    const list = Array.isArray(data.nodeInfoList) ? (data.nodeInfoList as RhField[]) : [];
    const fetched: Record<string, string> = {};
    const template = list.map((e) => {
      let value = valueText(e.fieldValue);
      if (str(e.fieldType).toUpperCase() === "LIST" && !value) value = listDefault(e.fieldData);
      if (!isSecretField(e.fieldName)) {
        fetched[paramKey(e)] = value;
        return e;
      }
      // A key the app's author left in is used for this page's life only.
      if (value) writeRhSecret(f.nodeId, paramKey(e), value);
      return { ...e, fieldValue: "" };
    });
    const current = f.store.getState().nodes.find((n) => n.id === f.nodeId)?.settings ?? node.settings;
    const rhParamValues = { ...mapSetting(current.rhParamValues), ...fetched };
    const webappName = str(data.webappName);
    const rhCovers = Array.isArray(data.covers) ? (data.covers as Array<{ thumbnailUri?: string; url?: string }>) : [];
    f.store.getState().updateNodeSettings(f.nodeId, { webappId, webappName, rhCovers, nodeInfoListTemplate: template, rhParamValues });
    await f.storeKey(apiKey);
    f.saveToLibrary?.({ webappId, webappName, covers: rhCovers, nodeInfoListTemplate: template, rhParamValues });
    return null;
  } catch (e) {
    return messageOf(e) || "获取应用信息失败";
  }
}


/** Fetches every text output; empty texts dropped, the rest joined with an empty line. */
async function outputText(items: readonly RhOutputItem[]): Promise<string> {
  const texts: string[] = [];
  for (const item of items) {
    const res = await fetch(item.fileUrl, { mode: "cors" });
    if (!res.ok) throw new Error(`获取文本失败: ${res.status}`);
    const t = (await res.text()).trim();
    if (t) texts.push(t);
  }
  return texts.join("\n\n");
}

function writeText(run: RhRun, source: NodeRecord, text: string): void {
  const state = run.store.getState();
  const target = defaultTargets(run.store, source.id).find((n) => n.type === "text-node");
  if (target) state.updateNodeSettings(target.id, { text });
  else placeBeside(run.store, source, "text-node", run.generateId, undefined, { text });
  state.updateNodeSettings(source.id, { rhOutputText: text });
}

/** Runs the app once; every end is told through `onPhase` and, for failures, `onError`. */
export async function runRhApp(run: RhRun): Promise<void> {
  const { store, nodeId } = run;
  const node = store.getState().nodes.find((n) => n.id === nodeId);
  if (!node || appsRunning.has(nodeId)) return;
  const webappId = str(node.settings.webappId);
  if (!run.apiKey || !webappId) return run.onError("请先获取应用信息");
  appsRunning.add(nodeId);
  try {
    await runOnce(run, node, webappId);
  } finally {
    appsRunning.delete(nodeId);
  }
}

// One run per node, also across a re-mounted body.
const appsRunning = new Set<string>();

/** A run of this node is in flight in this page (a stored `isGenerating` may be left from before a reload). */
export const isAppRunning = (nodeId: string): boolean => appsRunning.has(nodeId);

async function runOnce(run: RhRun, node: NodeRecord, webappId: string): Promise<void> {
  const { store, nodeId } = run;
  const useOverseas = node.settings.rhUseOverseas === true;
  const webappName = str(node.settings.webappName);
  let ticker: ReturnType<typeof setInterval> | undefined;
  let taskId = "";
  const state = store.getState();
  run.onPhase("queued");
  state.updateNode(nodeId, { isGenerating: true, errorMsg: undefined });
  try {
    const inputs = readAppInputs(store, nodeId);
    if (!inputs) return;
    const nodeInfoList = await buildAppNodeInfoList(inputs, (ref) => uploadReference(ref, run.apiKey, useOverseas));
    const instanceType = node.settings.rhInstanceType === "plus" ? "plus" : "default";
    const started = Date.now();
    const task = await rhRunApp({ apiKey: run.apiKey, webappId, nodeInfoList, instanceType, useOverseas });
    taskId = task.taskId;
    const id = taskId;
    state.setHistory((list) => [
      newHistoryItem({ id, prompt: inputs.prompt || webappName, modelName: `RH: ${webappName}`, sourceNodeId: nodeId, startTime: started }),
      ...list,
    ]);
    ticker = setInterval(() => patchHistory(store, id, (h) => ({ progress: Math.min(95, (h.progress ?? 0) + 3) })), TICK_MS);
    const notice = nodeErrorsText(task.promptTips);
    if (notice) run.onError(notice);
    const polled = await rhPollOutputs({
      apiKey: run.apiKey, taskId, useOverseas, pollInterval: run.pollInterval, onProgress: (p) => run.onPhase(p === "queued" ? "queued" : "running"),
    });
    clearInterval(ticker);
    if (!polled.success) {
      const error = polled.error || "任务失败";
      run.onError(error);
      patchHistory(store, id, { status: "failed", progress: 0, errorMsg: error });
      store.getState().updateNode(nodeId, { isGenerating: false });
      run.onPhase("idle");
      return;
    }
    const outputs: RhOutputItem[] = polled.outputItems.length > 0 ? polled.outputItems : polled.fileUrls.map((fileUrl) => ({ fileUrl }));
    const media = outputs.filter((o) => !isTextOutput(o)).map((o) => o.fileUrl);
    const texts = outputs.filter(isTextOutput);
    const first = media[0] ?? "";
    const kind = first ? mediaKindOf(first) : "image";
    const durationMs = Date.now() - started;
    const current = store.getState().nodes.find((n) => n.id === nodeId) ?? node;
    store.getState().updateNode(nodeId, {
      content: first, previewType: kind as NodeRecord["previewType"],
      settings: { ...current.settings, generatedImages: appendGenerated(generatedOf(current.settings), taskId, media, Date.now()), rhLastRunDurationMs: durationMs },
    });
    saveResultAssets(taskId, media, LOG);
    const assetIds = media.map((_, i) => resultAssetId(id, i));
    if (first) {
      patchHistory(store, id, {
        type: kind, url: first, status: "completed", progress: 100, durationMs, _assetId: id,
        ...(media.length > 1 && { mjImages: media, _mjAssetIds: assetIds }),
      });
    }
    if (media.length > 0) {
      for (const pid of previewTargetIds(store, nodeId, run.generateId)) {
        const preview = store.getState().nodes.find((n) => n.id === pid);
        if (!preview) continue;
        store.getState().updateNode(pid, {
          content: first, previewType: kind as NodeRecord["previewType"],
          ...(kind === "image" && { selectedPreviewImage: first, ...(media.length > 1 && { previewMjImages: media }) }),
          ...(kind === "audio" && { settings: { ...preview.settings, musicTitle: inputs.prompt || webappName } }),
        });
      }
    }
    let text = "";
    try {
      text = texts.length > 0 ? await outputText(texts) : "";
      if (text) writeText(run, store.getState().nodes.find((n) => n.id === nodeId) ?? current, text);
    } catch (e) {
      console.error(`${LOG} 获取 TXT 文本失败:`, messageOf(e));
    }
    store.getState().updateNode(nodeId, { isGenerating: false });
    // A run with text only ends its item too; one with nothing at all fails it.
    if (!first && !text) {
      patchHistory(store, id, { status: "failed", progress: 0, errorMsg: "未返回结果" });
      run.onError("未返回结果");
      run.onPhase("idle");
      return;
    }
    if (!first) patchHistory(store, id, { status: "completed", progress: 100, durationMs, rhOutputText: text });
    run.onPhase("done");
  } catch (e) {
    clearInterval(ticker);
    const error = messageOf(e) || "运行失败";
    run.onError(error);
    if (taskId) patchHistory(store, taskId, { status: "failed", progress: 0, errorMsg: error });
    store.getState().updateNode(nodeId, { isGenerating: false });
    run.onPhase("idle");
  }
}
