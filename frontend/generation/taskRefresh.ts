// One query for the task of one history item, on demand or from the frame's timers. What it
// finds is written into the item, the node that made it and that node's previews; failures end in
// the item, and only a refresh that cannot even be asked shows an alert.
import { asJsonRecord as obj } from "../common/jsonRecords";
import type { ModelConfig } from "../common/modelConfig";
import type { ConnectionRecord, NodeRecord } from "../common/records";
import { dispatchFrameEvent } from "../editor/events";
import type { HistoryItem } from "../editor/types";
import { assetStore } from "../media/assetStore";
import { downloadAndGetLocalUrl } from "../media/mediaFetch";
import { DEFAULT_BASE_URL, GEMINI_API_HOST } from "./endpoints";
import { klingRecord, retrieveHailuoFile, viduCreationUrl } from "./familyReplies";
import { ensureHistoryItemAssetsDownloaded, getViduVideoAssetId } from "./historyAssets";
import { patchHistoryItem } from "./historyWrites";
import {
  getSeedanceTaskPath, isHailuoModel, isKlingO1Model, isKlingV25TurboModel, isKlingV26Model, isKlingV3Model, isMjVideoModel, isSeedanceModel,
  isVeoModel, isVeoOfficialModel, isViduModel, isWan26Model, isWan26OfficialModel,
} from "./modelFamilies";
import { audioOf, clipId, clipsOf, isFailed, isFinished, meta, type Clip } from "./musicRun";
import { apiService, DEFAULT_MUSIC_MODEL, musicEntry } from "./musicService";
import { operationPath } from "./pollUrls";
import { authHeaders } from "./runHeaders";
import { rhApiKey, rhGetOutputs } from "./runningHub";
import type { SetHistory } from "./runTypes";
import { parseSeedanceTaskStatus } from "./seedanceStatus";
import { smartFetch } from "./smartFetch";
import { statusIs } from "./taskReplies";

export type SetNodes = (update: NodeRecord[] | ((nodes: NodeRecord[]) => NodeRecord[])) => void;

export interface TaskRefreshInput {
  apiConfigs: readonly ModelConfig[];
  globalApiKey: string;
  setHistory: SetHistory;
  setNodes: SetNodes;
  connections: readonly ConnectionRecord[];
}

export interface TaskRefresh {
  handleRefreshVideo: (item: HistoryItem) => Promise<void>;
  handleRefreshAudio: (item: HistoryItem) => Promise<void>;
  handleRefreshComfyTask: (item: HistoryItem) => Promise<void>;
  handleRefreshNanoBanana: (item: HistoryItem) => Promise<void>;
  autoRefreshRhComfyOnMount: (history: readonly HistoryItem[]) => void;
}

const oldItem = (what: string) => `无法刷新：缺少任务ID（remoteTaskId）\n\n该历史记录可能是旧版本生成的，请重新生成${what}。`;
export const NO_TASK_ID_VIDEO = oldItem("视频");
export const NO_TASK_ID_AUDIO = oldItem("音乐");
export const NO_TASK_ID_IMAGE = oldItem("图片");
export const NO_KEY = "无法刷新：缺少API Key";
export const NO_RH_KEY = "无法刷新：请先在 RH Comfy 节点中配置 API Key";
export const HTML_REPLY = "接口返回了错误页面（非 JSON），请检查 API 配置";
export const BAD_JSON = "接口返回格式异常，无法解析为 JSON";

type Obj = Record<string, unknown>;
const text = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);
const firstText = (...values: unknown[]): string | undefined => values.map(text).find((v) => v !== undefined);
const lower = (v: unknown): string => (typeof v === "string" ? v.toLowerCase() : "");
const upper = (v: unknown): string => (typeof v === "string" ? v.toUpperCase() : "");
/** A number, or a text such as "40%" read as an integer; NaN otherwise. */
function percent(v: unknown): number {
  if (typeof v === "number") return v;
  return typeof v === "string" ? parseInt(v.replace(/%/g, ""), 10) : NaN;
}
const orZero = (n: number) => (Number.isFinite(n) ? n : 0);
const errorText = (e: unknown): string => String(e);
/** Seconds since the item started, with one decimal and "s". */
const elapsed = (item: HistoryItem): string => `${(item.startTime ? (Date.now() - Number(item.startTime)) / 1000 : 0).toFixed(1)}s`;

const MEDIA_EXT: readonly [string, readonly string[]][] = [
  ["video", ["mp4", "webm", "mov", "avi", "mkv"]],
  ["audio", ["mp3", "wav", "ogg", "m4a", "aac", "flac"]],
];
function mediaTypeOf(url: string): string {
  const ext = url.split("?")[0]!.split(".").pop()?.toLowerCase() ?? "";
  return MEDIA_EXT.find(([, exts]) => exts.includes(ext))?.[0] ?? "image";
}

/** Reads the reply text and refuses what is not a JSON answer. */
async function readJson(res: Response): Promise<unknown> {
  const body = await res.text();
  if (!res.ok) throw new Error(`HTTP ${res.status}: ${body.slice(0, 200)}`);
  const head = body.trim().toLowerCase();
  if (head.startsWith("<!") || head.startsWith("<?xml")) throw new Error(HTML_REPLY);
  try {
    return JSON.parse(body) as unknown;
  } catch {
    throw new Error(BAD_JSON);
  }
}

function videoQueryUrl(item: HistoryItem, modelId: string, base: string): string {
  const raw = String(item.remoteTaskId);
  const id = encodeURIComponent(raw);
  if (isMjVideoModel(modelId)) return `${base}/fast/mj/task/${id}/fetch`;
  if (isKlingO1Model(modelId)) return `${base}/kling/v1/videos/omni-video/${id}`;
  if (item.klingTaskType === "motion-control") return `${base}/kling/v1/videos/motion-control/${id}`;
  if (isKlingV25TurboModel(modelId) || isKlingV26Model(modelId) || isKlingV3Model(modelId)) return `${base}/kling/v1/videos/text2video/${id}`;
  if (isVeoOfficialModel(modelId)) return `${base}/v1beta/${operationPath(raw)}`;
  if (isVeoModel(modelId) || modelId.includes("grok")) return `${base}/v2/videos/generations/${id}`;
  if (isSeedanceModel(modelId)) return `${base}${getSeedanceTaskPath(modelId)}/${id}`;
  if (isWan26OfficialModel(modelId)) return `${base}/api/v1/tasks/${id}`;
  if (isWan26Model(modelId)) return `${base}/v2/videos/generations/${id}`;
  if (isHailuoModel(modelId)) return `${base}/minimax/v1/query/video_generation?task_id=${id}`;
  if (isViduModel(modelId)) return `${base}/vidu/v2/tasks/${id}/creations`;
  return `${base}/v1/videos/${id}`;
}

const viaSmartFetch = (modelId: string, url: string): boolean =>
  isViduModel(modelId) || isVeoOfficialModel(modelId) || isWan26OfficialModel(modelId) || url.includes(GEMINI_API_HOST);

const urlOf = (v: unknown): string | undefined => text(v) ?? text(obj(v)?.url);
function urlList(v: unknown): string[] {
  return Array.isArray(v) ? v.map(urlOf).filter((u): u is string => u !== undefined) : [];
}

function mjVideoUrls(reply: Obj): string[] {
  for (const list of [urlList(reply.videoUrls), urlList(reply.videos)]) if (list.length) return list;
  const single = urlOf(reply.videoUrl);
  if (single) return [single];
  const image = text(reply.imageUrl);
  return image?.includes(".mp4") ? [image] : [];
}

/** The generic reading's creation URL, from fewer members than Vidu's own. */
function creationUrl(creation: unknown): string | undefined {
  const c = obj(creation);
  if (!c) return undefined;
  return firstText(c.url, c.video_url, obj(c.video)?.url, c.output_url, c.play_url);
}
const firstOf = (v: unknown): unknown => (Array.isArray(v) ? v[0] : undefined);

export function createTaskRefresh(input: () => TaskRefreshInput): TaskRefresh {
  const patch = (id: string, p: Partial<HistoryItem>) => patchHistoryItem(input().setHistory, id, p);
  const markQuerying = (item: HistoryItem) => patch(item.id, { status: "generating", progress: 0 });
  const running = (item: HistoryItem, progress: number) => patch(item.id, { status: "generating", progress });
  const failed = (item: HistoryItem, errorMsg: string, extra: Partial<HistoryItem> = {}) => patch(item.id, { status: "failed", errorMsg, ...extra });
  const notify = (item: HistoryItem) => {
    if (item.targetPreviewId) dispatchFrameEvent("previewGenerateFailed", { previewNodeId: item.targetPreviewId });
  };
  const done = (item: HistoryItem, url: string, extra: Partial<HistoryItem> = {}): HistoryItem => {
    const p: Partial<HistoryItem> = { status: "completed", url, progress: 100, ...extra };
    patch(item.id, p);
    return { ...item, ...p };
  };
  const cache = (item: HistoryItem, type: string) => {
    void ensureHistoryItemAssetsDownloaded({ ...item, type }, item.id).catch((e: unknown) => console.error("[TaskRefresh] 缓存失败:", e));
  };

  interface SourceUpdate {
    url: string;
    release?: boolean;
    findByUrl?: boolean;
    previewSettings?: Record<string, unknown>;
  }
  /** The source node and every preview it feeds get the result. */
  const updateSource = (item: HistoryItem, { url, release = false, findByUrl = false, previewSettings }: SourceUpdate) => {
    const { setNodes, connections } = input();
    setNodes((nodes) => {
      let sourceId = item.sourceNodeId;
      if (!sourceId && findByUrl && item.url) sourceId = nodes.find((n) => n.content === item.url || n.settings?.videoUrl === item.url)?.id;
      if (!sourceId) return nodes;
      const targets = new Set(connections.filter((c) => c.from === sourceId).map((c) => c.to));
      return nodes.map((n) => {
        if (n.id === sourceId && release) return { ...n, isGenerating: false };
        if (targets.has(n.id) && n.type === "preview") {
          return { ...n, content: url, previewType: "video", ...(previewSettings && { settings: { ...n.settings, ...previewSettings } }) };
        }
        return n;
      });
    });
  };

  function keyAndBase(item: HistoryItem, fallbackModel: string, alsoModelName = false) {
    const { apiConfigs, globalApiKey } = input();
    const modelId = item.apiConfig?.modelId || item.modelName || fallbackModel;
    const entry = apiConfigs.find((c) => c.id === modelId || c.provider === item.modelName || (alsoModelName && c.modelName === item.modelName));
    const apiKey = entry?.key || globalApiKey;
    const base = (item.apiConfig?.baseUrl || entry?.url || DEFAULT_BASE_URL).replace(/\/+$/, "");
    return { modelId, apiKey, base };
  }

  /** The family readings that end the refresh; false lets the shared readings follow. */
  function familyReading(item: HistoryItem, modelId: string, reply: Obj): boolean {
    const kling = isKlingO1Model(modelId) || isKlingV25TurboModel(modelId) || isKlingV26Model(modelId) || isKlingV3Model(modelId);
    if (kling) {
      const o1 = isKlingO1Model(modelId);
      const task = klingRecord(reply);
      if (!task) {
        if (o1) notify(item);
        failed(item, "无法解析响应数据格式");
        return true;
      }
      const status = task.task_status;
      if (statusIs(status, "succeed", "success")) {
        const url = text(obj(firstOf(obj(task.task_result)?.videos))?.url);
        if (!url) {
          if (o1) notify(item);
          failed(item, "未返回视频URL");
          return true;
        }
        const generationTime = elapsed(item);
        if (o1) dispatchFrameEvent("klingO1VideoComplete", { taskId: item.id, videoUrl: url, generationTime });
        const finished = done(item, url, { generationTime });
        const model = item.apiConfig?.modelId;
        updateSource(item, { url, release: true, ...(o1 && model && { previewSettings: { previewSourceModel: model } }) });
        cache(finished, "video");
        return true;
      }
      if (statusIs(status, "failed", "failure", "error")) {
        if (o1) notify(item);
        failed(item, firstText(task.task_status_msg, task.message) ?? "生成失败");
        return true;
      }
      if (statusIs(status, "processing", "submitted")) {
        running(item, 50);
        return true;
      }
      return false;
    }
    if (isMjVideoModel(modelId)) {
      const status = upper(reply.status);
      const progress = orZero(parseInt(String(reply.progress ?? "").replace(/%/g, ""), 10));
      const urls = mjVideoUrls(reply);
      if (["SUCCESS", "COMPLETED", "FINISHED"].includes(status)) {
        if (!urls.length) {
          failed(item, "未返回视频URL");
          return true;
        }
        const several = urls.length > 1;
        const finished = done(item, urls[0]!, {
          generationTime: elapsed(item),
          _assetId: item.id,
          ...(several && { mjImages: urls, _mjAssetIds: urls.map((_, i) => `${item.id}_mj_${i}`) }),
        });
        updateSource(item, { url: urls[0]!, release: true, ...(several && { previewSettings: { previewMjVideos: urls } }) });
        cache(finished, "video");
        return true;
      }
      if (["FAILED", "FAILURE", "ERROR"].includes(status)) failed(item, firstText(reply.failReason, reply.fail_reason, reply.message) ?? "生成失败");
      else running(item, progress || 50);
      return true;
    }
    if (isSeedanceModel(modelId)) {
      const s = parseSeedanceTaskStatus(reply);
      if (s.terminal === "success" && s.videoUrl) {
        cache(done(item, s.videoUrl), "video");
        updateSource(item, { url: s.videoUrl, release: true });
        return true;
      }
      if (s.terminal === "failed") {
        failed(item, s.errorMsg || "生成失败");
        return true;
      }
    }
    return false;
  }

  async function readHailuo(item: HistoryItem, R: Obj, base: string, apiKey: string): Promise<void> {
    const baseResp = obj(R.base_resp);
    if (baseResp && baseResp.status_code !== undefined && baseResp.status_code !== 0) return failed(item, text(baseResp.status_msg) ?? "Hailuo query failed");
    if (statusIs(R.status, "success")) {
      const fileId = R.file_id;
      if (fileId === undefined || fileId === null || fileId === "") return failed(item, "未返回file_id");
      const file = await retrieveHailuoFile(base, apiKey, fileId);
      // A refused HTTP request counts as a failed refresh; the file service's own answers land in the item.
      if (!file.ok && file.httpStatus !== undefined) throw new Error(file.message);
      if (!file.ok) return failed(item, file.message);
      const url = file.url;
      cache(done(item, url), "video");
      return updateSource(item, { url, findByUrl: true });
    }
    if (statusIs(R.status, "failed")) return failed(item, text(R.error) ?? "生成失败");
    running(item, orZero(percent(R.progress)));
  }

  function readWan(item: HistoryItem, reply: Obj, R: Obj): void {
    const pick = (): { status: unknown; url?: unknown; error?: unknown; progress?: unknown } => {
      if (reply.status !== undefined) return { status: reply.status, url: obj(reply.data)?.output, error: reply.fail_reason, progress: reply.progress };
      if (R.status !== undefined) return { status: R.status, url: obj(R.data)?.output, error: R.fail_reason, progress: R.progress };
      const out = obj(reply.output) ?? obj(R.output);
      return out ? { status: out.task_status, url: out.video_url, error: out.message } : { status: undefined };
    };
    const found = pick();
    const status = upper(text(found.status) ?? firstText(reply.task_status, R.task_status, reply.state, R.state) ?? "");
    const candidate = text(found.url) ?? firstText(reply.video_url, R.video_url, reply.url, R.url, reply.output, R.output);
    const url = candidate?.startsWith("http") ? candidate : undefined;
    if (status === "SUCCESS" || status === "SUCCEEDED") {
      if (!url) return failed(item, "未返回视频 URL");
      cache(done(item, url), "video");
      return updateSource(item, { url, findByUrl: true });
    }
    if (["FAILED", "FAILURE", "ERROR"].includes(status)) return failed(item, text(found.error) ?? "生成失败");
    if (status === "UNKNOWN") return failed(item, "任务已过期或不存在（24小时有效期）");
    const progress = parseInt(String(found.progress ?? "").replace(/%/g, ""), 10);
    running(item, Number.isFinite(progress) ? progress : status === "RUNNING" ? 50 : 10);
  }

  function readVidu(item: HistoryItem, reply: Obj, R: Obj): void {
    const V = obj(R.data) ?? R;
    const state = lower(firstText(V.state, R.state, reply.state));
    const creation = [V, R, reply].map((o) => firstOf(o.creations)).find((c) => c !== undefined);
    const url = viduCreationUrl(creation) ?? firstText(R.video_url, R.download_url, R.output_url, reply.video_url, reply.download_url, reply.output_url);
    if (state === "success" && url) {
      cache(done(item, url, { _assetId: getViduVideoAssetId(item.id, url) }), "video");
      return updateSource(item, { url });
    }
    if (state === "failed") {
      notify(item);
      return failed(item, firstText(R.err_code, reply.err_code) ?? "任务失败");
    }
    const progress = percent(R.progress);
    running(item, Number.isFinite(progress) ? progress : 50);
  }

  function readGeneric(item: HistoryItem, reply: Obj, R: Obj): void {
    const D = obj(R.data) ?? {};
    const status = upper(text(R.status) ?? text(D.status) ?? "");
    const progress = orZero(percent(R.progress ?? D.progress));
    const creationHolder = obj(reply.data) ?? R;
    const creation = firstOf(creationHolder.creations) ?? firstOf(R.creations) ?? firstOf(reply.creations);
    const url =
      creationUrl(creation) ?? firstText(R.video_url, R.url, D.video_url, D.url, D.output, R.output, obj(firstOf(D.generations))?.url);
    if (["COMPLETED", "SUCCESS", "SUCCEEDED", "FINISHED", "DONE"].includes(status)) {
      if (!url) return failed(item, "任务完成但未返回视频URL");
      cache(done(item, url), "video");
      return updateSource(item, { url, findByUrl: true });
    }
    if (status === "FAILED" || status === "ERROR") {
      notify(item);
      const error = R.error ?? R.message;
      const message = typeof error === "string" && error ? error : obj(error) ? (text(obj(error)!.message) ?? JSON.stringify(error)) : "视频生成失败";
      return failed(item, message);
    }
    running(item, progress);
  }

  async function handleRefreshVideo(item: HistoryItem): Promise<void> {
    if (!item.remoteTaskId) return window.alert(NO_TASK_ID_VIDEO);
    const { modelId, apiKey, base } = keyAndBase(item, "sora-2");
    if (!apiKey) return window.alert(NO_KEY);
    markQuerying(item);
    try {
      const url = videoQueryUrl(item, modelId, base);
      const init: RequestInit = { method: "GET", headers: authHeaders(modelId, url, apiKey) };
      const reply = obj(await readJson(await (viaSmartFetch(modelId, url) ? smartFetch(url, init) : fetch(url, init)))) ?? {};
      if (familyReading(item, modelId, reply)) return;
      const R = (!("status" in reply) && obj(reply.data)) || obj(reply.result) || reply;
      if (isHailuoModel(modelId)) return await readHailuo(item, R, base, apiKey);
      if (isWan26Model(modelId)) return readWan(item, reply, R);
      if (isViduModel(modelId)) return readVidu(item, reply, R);
      readGeneric(item, reply, R);
    } catch (e) {
      console.error("[TaskRefresh] 刷新视频失败:", e);
      notify(item);
      failed(item, errorText(e));
    }
  }

  function completeSong(item: HistoryItem, song: Clip): void {
    const audio = audioOf(song) ?? "";
    const m = meta(song);
    const lyrics = text(m.prompt) ?? text(song.lyrics) ?? (typeof item.lyrics === "string" ? item.lyrics : undefined);
    const title = text(song.title) ?? item.musicTitle;
    const finished = done(item, audio, { audioUrl: audio, clipId: clipId(song), musicTitle: title, duration: song.duration ?? m.duration, lyrics });
    void ensureHistoryItemAssetsDownloaded({ ...finished, url: audio, audioUrl: audio, type: "audio" }, item.id).catch((e: unknown) =>
      console.error("[TaskRefresh] 缓存失败:", e));
    input().setNodes((nodes) =>
      nodes.map((n) =>
        n.id === item.sourceNodeId && n.type === "gen-music"
          ? { ...n, isGenerating: false, settings: { ...n.settings, clipId: clipId(song), audioUrl: audio, generatedLyrics: lyrics, musicTitle: title } }
          : n));
  }

  async function handleRefreshAudio(item: HistoryItem): Promise<void> {
    if (!item.remoteTaskId) return window.alert(NO_TASK_ID_AUDIO);
    const { apiConfigs, globalApiKey } = input();
    const modelId = item.modelName || DEFAULT_MUSIC_MODEL;
    const entry = musicEntry(apiConfigs, modelId);
    const target = { apiKey: entry?.key || globalApiKey, baseUrl: (entry?.url || DEFAULT_BASE_URL).replace(/\/+$/, "") };
    if (!target.apiKey) return window.alert(NO_KEY);
    markQuerying(item);
    try {
      // A clip-mode run keeps its clip ids joined by ",": those are asked for as clips.
      if (item.remoteTaskId.includes(",")) {
        const answer = await apiService.getMusicByClipIds(item.remoteTaskId.split(",").filter(Boolean), modelId, target);
        if (!answer.success) throw new Error(answer.error || "查询任务状态失败");
        const clips = clipsOf(Array.isArray(answer.data) ? answer.data : obj(answer.data)?.data);
        const first = clips.find(isFinished);
        if (first) return completeSong(item, first);
        if (clips.length && clips.every(isFailed)) return failed(item, firstText(clips[0]!.error_message, clips[0]!.fail_reason) ?? "音乐生成失败");
        return running(item, 50);
      }
      const answer = await apiService.getMusicTaskStatus(item.remoteTaskId, modelId, target);
      if (!answer.success || !answer.data) throw new Error((!answer.success && answer.error) || "查询任务状态失败");
      const reply = obj(answer.data) ?? {};
      const D = obj(reply.data) ?? {};
      const status = lower(D.status);
      const songs = clipsOf(D.data);
      if (["complete", "success", "streaming", "finished"].includes(status) && songs.length) {
        const song = songs.find((s) => ["complete", "success", ""].includes(lower(s.status)) && (text(s.audio_url) ?? text(s.audioUrl)));
        if (!song) return failed(item, "任务完成但未返回音频URL");
        return completeSong(item, { ...song, audio_url: text(song.audio_url) ?? song.audioUrl });
      }
      if (status === "error" || status === "failed") return failed(item, firstText(D.fail_reason, reply.message) ?? "音乐生成失败");
      running(item, orZero(percent(D.progress)));
    } catch (e) {
      console.error("[TaskRefresh] 刷新音频失败:", e);
      failed(item, errorText(e));
    }
  }

  async function handleRefreshComfyTask(item: HistoryItem): Promise<void> {
    if (item.modelName !== "RH ComfyUI" || !item.id) return;
    const apiKey = await rhApiKey();
    if (!apiKey) return window.alert(NO_RH_KEY);
    const id = String(item.id);
    markQuerying(item);
    try {
      const reply = await rhGetOutputs({ apiKey, taskId: id, useOverseas: item.rhUseOverseas === true });
      const data = reply.data;
      if (reply.code === 0 && Array.isArray(data) && data.length) {
        const urls = data.map((d) => firstText(obj(d)?.fileUrl, obj(d)?.file_url)).filter((u): u is string => u !== undefined);
        const url = urls[0] ?? "";
        const type = mediaTypeOf(url);
        const p: Partial<HistoryItem> = {
          type, url, status: "completed", progress: 100, errorMsg: undefined, _assetId: id,
          ...(type === "audio" && { audioUrl: url }), ...(urls.length > 1 && { mjImages: urls }),
        };
        patch(id, p);
        cache({ ...item, ...p }, type);
        return;
      }
      if (reply.code === 805) {
        const reason = obj(obj(data)?.failedReason)?.exception_message ?? obj(reply.failedReason)?.exception_message;
        return failed(item, firstText(reason, reply.msg) ?? "任务失败", { progress: 0 });
      }
      if (reply.code === 804) return running(item, 50);
      if (reply.code === 813) return running(item, 10);
      failed(item, firstText(reply.msg) ?? "查询失败", { progress: 0 });
    } catch (e) {
      console.error("[TaskRefresh] 刷新 RH 任务失败:", e);
      failed(item, (e instanceof Error && e.message) || "刷新失败", { progress: 0 });
    }
  }

  function autoRefreshRhComfyOnMount(history: readonly HistoryItem[]): void {
    void (async () => {
      if (!(await rhApiKey())) return;
      const due = history.filter(
        (h) => h.modelName === "RH ComfyUI" && h.id && (h.status === "generating" || h.status === "failed" || (h.status === "completed" && !h.url)));
      due.forEach((h, i) => setTimeout(() => void handleRefreshComfyTask(h), i * 600));
    })().catch((e: unknown) => console.error("[TaskRefresh] RH 自动刷新失败:", e));
  }

  const NANO_NAMES = ["nano banana", "nano-banana", "grok 4.1 image", "grok 4.2 image"];
  const isNanoItem = (item: HistoryItem): boolean => {
    const name = lower(item.modelName);
    const model = item.apiConfig?.modelId ?? "";
    return NANO_NAMES.some((n) => name.includes(n)) || model.includes("nano-banana") || model.includes("gemini-3.1-flash-image-preview") ||
      model === "grok-4.1-image" || model === "grok-4.2-image";
  };
  const fillPreviews = (item: HistoryItem, url: string, images?: string[]) => {
    const { setNodes, connections } = input();
    const targets = new Set(connections.filter((c) => c.from === item.sourceNodeId).map((c) => c.to));
    setNodes((nodes) => nodes.map((n) => targets.has(n.id) && n.type === "preview"
      ? { ...n, content: url, ...(images && { settings: { ...n.settings, previewMjImages: images } }) }
      : n));
  };

  async function handleRefreshNanoBanana(item: HistoryItem): Promise<void> {
    if (!item.remoteTaskId) return window.alert(NO_TASK_ID_IMAGE);
    if (!isNanoItem(item)) return;
    try {
      for (const id of [item._assetId, item.id, item.remoteTaskId]) {
        const local = id ? await assetStore.getAssetUrl(id) : null;
        if (local) {
          done(item, local, { _assetId: item._assetId || item.id });
          return fillPreviews(item, local);
        }
      }
    } catch (e) {
      console.warn("[TaskRefresh] 读取本地资源失败:", e);
    }
    const { apiKey, base } = keyAndBase(item, "nano-banana", true);
    if (!apiKey) return window.alert(NO_KEY);
    markQuerying(item);
    try {
      const res = await fetch(`${base}/v1/images/tasks/${encodeURIComponent(item.remoteTaskId)}`, { headers: { Authorization: `Bearer ${apiKey}` } });
      const body = await res.text();
      if (!res.ok) throw new Error(`HTTP ${res.status}: ${body}`);
      let reply: Obj;
      try {
        reply = obj(JSON.parse(body)) ?? {};
      } catch {
        throw new Error(BAD_JSON);
      }
      const data = obj(reply.data);
      const code = lower(reply.code);
      const status = upper(text(reply.status) ?? text(data?.status) ?? "");
      const progress = orZero(percent(reply.progress ?? data?.progress));
      if (code === "success" || ["SUCCEEDED", "COMPLETED", "SUCCESS", "FINISHED", "DONE"].includes(status) || statusIs(data?.status, "success")) {
        const inner = data?.data;
        const lists = [
          Array.isArray(inner) ? urlList(inner).filter(Boolean) : [], obj(inner) ? [text(obj(inner)!.url)] : [], urlList(data?.images), urlList(reply.images),
          urlList(reply.data), [text(data?.url)],
        ].map((l) => l.filter((u): u is string => Boolean(u)));
        const urls = lists.find((l) => l.length) ?? [];
        if (!urls.length) throw new Error("无法从响应中提取图片URL");
        const assetId = item._assetId || item.id || item.remoteTaskId;
        const several = urls.length > 1 ? urls : undefined;
        let shown = urls[0]!;
        try {
          shown = await downloadAndGetLocalUrl(urls[0]!, assetId);
        } catch (e) {
          console.warn("[TaskRefresh] 缓存图片失败，使用远程地址:", e);
        }
        done(item, shown, { _assetId: assetId, ...(several && { mjImages: several }) });
        return fillPreviews(item, shown, several);
      }
      if (code === "failed" || code === "error" || status === "FAILED" || status === "ERROR") {
        notify(item);
        return failed(item, firstText(reply.error, reply.message, reply.fail_reason, data?.fail_reason) ?? "生成失败");
      }
      running(item, progress);
    } catch (e) {
      console.error("[TaskRefresh] 刷新图片失败:", e);
      notify(item);
      failed(item, (e instanceof Error && e.message) || "刷新失败");
    }
  }

  return { handleRefreshVideo, handleRefreshAudio, handleRefreshComfyTask, handleRefreshNanoBanana, autoRefreshRhComfyOnMount };
}
