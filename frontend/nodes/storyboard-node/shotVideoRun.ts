// Submitting a shot's video and polling its task until it ends: the shot and its history item
// move together, and every failure after submission lands in the item with the shot back at "draft".
import type { ModelConfig } from "../../common/modelConfig";
import type { EditorStore } from "../../editor/store";
import type { HistoryItem } from "../../editor/types";
import { ensureHistoryItemAssetsDownloaded } from "../../generation/historyAssets";
import { smartFetch } from "../../generation/smartFetch";
import { AudioUploader } from "../../generation/uploads";
import { blobToDataUrl, dataUrlToBlob, isHttpUrl } from "../../media/blobs";
import { ensureJpegDataUrl } from "../../media/compressors";
import { isContentRef } from "../../media/contentStore";
import { resolveMediaBlob } from "../../media/mediaReferences";
import { loadStoredFile } from "../../media/storedFile";
import { errorText } from "../../shell";
import {
  LAST_POLL_ATTEMPT, LOG_TAG, POLL_INTERVAL_MS, TIMEOUT_MESSAGE, localTaskId, readPollAnswer, readingOf, shotFamilyOf, shotModelEntry, shotReferences,
  shotPrompt, shotRequest, shotTarget, shouldWriteProgress, submittedTaskId, type ShotBody, type ShotRequest,
} from "./shotVideo";
import { patchShot } from "./shotStore";
import type { StoryboardShot } from "./shots";

type HistorySetter = (update: (list: HistoryItem[]) => HistoryItem[]) => void;

export interface ShotVideoDeps {
  store: EditorStore;
  apiConfigs(): readonly ModelConfig[];
  globalApiKey(): string;
  setHistory: HistorySetter;
  alert(text: string): void;
  now?(): number;
  /** Queues a finished video for the local cache. */
  cacheVideo?(item: HistoryItem, taskId: string): void;
}

// Shots whose task this page polls; one hook per page, so one registry.
const liveShots = new Map<string, number>();
const shotKey = (nodeId: string, shotId: string) => `${nodeId}\u0000${shotId}`;

/** Whether this page is polling a task of the shot; a "generating" shot without one shows as "draft". */
export function isShotTaskLive(nodeId: string, shotId: string): boolean {
  return (liveShots.get(shotKey(nodeId, shotId)) ?? 0) > 0;
}

function markLive(nodeId: string, shotId: string, delta: 1 | -1): void {
  const key = shotKey(nodeId, shotId);
  const n = (liveShots.get(key) ?? 0) + delta;
  if (n > 0) liveShots.set(key, n);
  else liveShots.delete(key);
}

/** A picture as the request wants it: a JPEG data URL where that can be made, else the text as given. */
export async function prepareImageForAPI(ref: string): Promise<string> {
  try {
    if (isContentRef(ref)) return await blobToDataUrl(await resolveMediaBlob(ref));
    if (ref.startsWith("data:")) return await ensureJpegDataUrl(ref);
    if (ref.startsWith("blob:") || isHttpUrl(ref)) return await ensureJpegDataUrl(await blobToDataUrl(await resolveMediaBlob(ref, { compressForApi: false })));
  } catch (e) {
    console.warn("[prepareImageForAPI] 转换失败:", errorText(e));
  }
  return ref;
}

function requestInit(body: ShotBody, apiKey: string): RequestInit {
  if (body.kind === "json") {
    return { method: "POST", headers: { "Content-Type": "application/json", Authorization: `Bearer ${apiKey}` }, body: JSON.stringify(body.value) };
  }
  const form = new FormData();
  for (const [name, value] of Object.entries(body.fields)) form.append(name, value);
  const blob = body.ref ? dataUrlToBlob(body.ref) : null;
  if (blob) {
    form.append("input_reference", blob, "ref.png");
    form.append("image", blob, "ref.png");
  }
  return { method: "POST", headers: { Authorization: `Bearer ${apiKey}` }, body: form };
}

async function wanAudioUrl(shot: StoryboardShot, apiKey: string, baseUrl: string): Promise<string | undefined> {
  if (shot.wan26AudioConfig !== "upload" || !shot.wan26AudioFile) return undefined;
  try {
    const file = await loadStoredFile(shot.wan26AudioFile);
    if (!file) throw new Error("audio file missing");
    return await AudioUploader(file, shot.wan26AudioSegment ?? undefined, apiKey, baseUrl);
  } catch (e) {
    console.error(LOG_TAG, "音频上传失败:", errorText(e));
    throw new Error("音频上传失败，请重试或使用自动配乐", { cause: e });
  }
}

export interface ShotVideos {
  generateSingleShot(nodeId: string, shot: StoryboardShot): Promise<void>;
  startVideoPolling(taskId: string, remoteTaskId: string, baseUrl: string, apiKey: string, modelId: string): void;
  /** Local task id → the shot it belongs to, while the task runs. */
  storyboardTaskMapRef: { current: Map<string, { nodeId: string; shotId: string }> };
}

export function createShotVideos(deps: ShotVideoDeps): ShotVideos {
  const { store, setHistory, alert } = deps;
  const now = deps.now ?? Date.now;
  const cacheVideo = deps.cacheVideo ?? ((item, id) => void ensureHistoryItemAssetsDownloaded(item, id).catch((e: unknown) => console.warn(LOG_TAG, "缓存视频失败:", errorText(e))));
  const tasks = new Map<string, { nodeId: string; shotId: string }>();
  const progress = new Map<string, number>();

  const patchItem = (id: string, patch: Partial<HistoryItem>) => setHistory((list) => list.map((h) => (h.id === id ? { ...h, ...patch } : h)));

  function end(taskId: string, outcome: { videoUrl: string } | { message: string }): void {
    const task = tasks.get(taskId);
    tasks.delete(taskId);
    progress.delete(taskId);
    if ("videoUrl" in outcome) {
      patchItem(taskId, { status: "completed", progress: 100, url: outcome.videoUrl });
      cacheVideo({ id: taskId, url: outcome.videoUrl, type: "video" }, taskId);
      console.log(LOG_TAG, "视频生成完成:", taskId);
    } else {
      patchItem(taskId, { status: "failed", progress: 0, errorMsg: outcome.message });
      console.error(LOG_TAG, "视频生成失败:", taskId, outcome.message);
    }
    if (!task) return;
    markLive(task.nodeId, task.shotId, -1);
    patchShot(store, task.nodeId, task.shotId, "videoUrl" in outcome ? { video_url: outcome.videoUrl, status: "done" } : { status: "draft" });
  }

  function startVideoPolling(taskId: string, remoteTaskId: string, baseUrl: string, apiKey: string, modelId: string): void {
    const family = shotFamilyOf({ modelId, baseUrl });
    const reading = readingOf(family, modelId);
    const url = family.pollUrl(baseUrl, modelId, remoteTaskId);
    const next = (attempt: number) => void setTimeout(() => void poll(attempt + 1), POLL_INTERVAL_MS);
    const poll = async (attempt: number): Promise<void> => {
      if (attempt > LAST_POLL_ATTEMPT) return end(taskId, { message: TIMEOUT_MESSAGE });
      let answer: unknown;
      try {
        const res = await smartFetch(url, { headers: { Authorization: `Bearer ${apiKey}` } });
        if (!res.ok) {
          console.warn(LOG_TAG, "轮询失败:", res.status);
          return next(attempt);
        }
        answer = JSON.parse(await res.text());
      } catch (e) {
        console.warn(LOG_TAG, "轮询出错:", errorText(e));
        return next(attempt);
      }
      const read = readPollAnswer(answer, reading, attempt);
      if (read.outcome === "done") return end(taskId, { videoUrl: read.videoUrl });
      if (read.outcome === "failed") return end(taskId, { message: read.message });
      if (shouldWriteProgress(read.progress, progress.get(taskId), reading)) {
        progress.set(taskId, read.progress);
        patchItem(taskId, { progress: read.progress });
      }
      next(attempt);
    };
    void poll(0);
  }

  async function submit(taskId: string, req: ShotRequest, apiKey: string): Promise<void> {
    const refs = await Promise.all(req.refs.map(prepareImageForAPI));
    const family = shotFamilyOf(req);
    const audioUrl = family.name === "wan26" ? await wanAudioUrl(req.shot, apiKey, req.baseUrl) : undefined;
    const ready = { ...req, refs, audioUrl };
    const body = family.body(ready);
    console.log(LOG_TAG, "提交视频任务:", family.name, req.modelId);
    // The provider route of the page: DashScope's own API cannot be reached from the web view directly.
    const res = await smartFetch(family.submitUrl(ready), requestInit(body, apiKey));
    const answerText = await res.text();
    if (!res.ok) throw new Error(`API请求失败: ${res.status} - ${answerText}`);
    let answer: unknown;
    try {
      answer = JSON.parse(answerText);
    } catch {
      answer = null;
    }
    const remote = submittedTaskId(answer, family, req.modelId);
    if (!remote) throw new Error("未获取到任务ID");
    patchItem(taskId, { remoteTaskId: remote, status: "generating", progress: 0 });
    startVideoPolling(taskId, remote, req.baseUrl, apiKey, req.modelId);
  }

  async function generateSingleShot(nodeId: string, shot: StoryboardShot): Promise<void> {
    if (!shotPrompt(shot)) return alert("请至少填写画面描述或提示词");
    const entry = shotModelEntry(shot, deps.apiConfigs());
    if (!entry) return alert("请先选择一个视频模型");
    const target = shotTarget(entry, deps.globalApiKey());
    if (!target) return alert("请先配置 API Key");
    const { refs, frameMode } = shotReferences(shot);
    const req = shotRequest(shot, target, refs, frameMode);
    patchShot(store, nodeId, shot.id, { status: "generating" });
    const taskId = localTaskId(now());
    tasks.set(taskId, { nodeId, shotId: shot.id });
    markLive(nodeId, shot.id, 1);
    const item: HistoryItem = {
      id: taskId, type: "video", url: "", prompt: req.prompt, time: new Date().toLocaleTimeString(), status: "generating", progress: 0,
      modelName: entry.provider || entry.id, ratio: req.ratio, sourceNodeId: `storyboard-${nodeId}-shot-${shot.id}`,
      apiConfig: { modelId: entry.id, baseUrl: target.baseUrl },
    };
    setHistory((list) => [item, ...list]);
    try {
      await submit(taskId, req, target.apiKey);
    } catch (e) {
      end(taskId, { message: errorText(e) || "生成失败" });
    }
  }

  return { generateSingleShot, startVideoPolling, storyboardTaskMapRef: { current: tasks } };
}
