// Finishing a polled task once its family says it is done, and failing one with the family's text.
import type { JsonRecord } from "../common/jsonRecords";
import { dispatchFrameEvent } from "../editor/events";
import type { HistoryItem } from "../editor/types";
import { assetStore } from "../media/assetStore";
import { urlHost } from "../media/mediaHosts";
import { downloadUrlToLocal } from "../media/mediaFetch";
import { GEMINI_API_HOST } from "./endpoints";
import { firstViduCreation, retrieveHailuoFile, viduCreationUrl } from "./familyReplies";
import { completeGeneric } from "./genericCompletion";
import { ensureHistoryItemAssetsDownloaded, getViduVideoAssetId } from "./historyAssets";
import type { PollCompletion } from "./pollReadings";
import { completeRun, downloadInBackground, failRun, latestNode } from "./resultWrites";
import type { ResultHandlerInput } from "./runTypes";
import { smartFetch } from "./smartFetch";
import { findUrlDeep } from "./taskReplies";

export const NO_RESULT_URL = "任务完成但未返回结果URL";
export const VEO_NO_VIDEO_URL = "Veo 官方接口返回完成，但未找到视频下载地址";
export const VEO_NOT_STORED = "保存视频到本地缓存失败（无法获取 blob URL）";
export const NO_VIDEO_URL = "未返回视频 URL";

/** Tells the node's auto-created preview that the run it waits for failed. */
export function notifyPreviewFailed(input: ResultHandlerInput): void {
  const previewNodeId = latestNode(input).settings?._autoCreatedPreviewId;
  if (typeof previewNodeId === "string" && previewNodeId !== "") dispatchFrameEvent("previewGenerateFailed", { previewNodeId });
}

/** The failure of a polled task; `notifyPreview` also tells the auto-created preview. */
export function failPolled(input: ResultHandlerInput, message: string, withSettings: boolean, notifyPreview = false): void {
  failRun(input, message, withSettings);
  if (notifyPreview) notifyPreviewFailed(input);
}

const at = (value: unknown, ...keys: (string | number)[]): unknown =>
  keys.reduce<unknown>((cur, key) => (typeof cur === "object" && cur !== null ? (cur as Record<string | number, unknown>)[key] : undefined), value);
const text = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);

/** The video URI of a finished Veo operation. */
export function veoVideoUri(reply: JsonRecord): string | undefined {
  return text(at(reply, "response", "generateVideoResponse", "generatedSamples", 0, "video", "uri")) ??
    text(at(reply, "response", "generatedVideos", 0, "video", "uri")) ??
    findUrlDeep(reply);
}

/**
 * Only Google's API and the run's own server get the key with the video request: the URI may come
 * from a deep search of the reply and point anywhere.
 */
export function veoDownloadHeaders(uri: string, baseUrl: string, apiKey: string): Record<string, string> {
  let host: string | null = null;
  let baseHost: string | null = null;
  try {
    host = new URL(uri).host.toLowerCase();
    baseHost = new URL(baseUrl).host.toLowerCase();
  } catch {
    // An unreadable address is nobody's to trust with the key.
  }
  const trusted = host !== null && (urlHost(uri) === GEMINI_API_HOST || host === baseHost);
  return trusted ? { "x-goog-api-key": apiKey } : {};
}

async function completeVeo(input: ResultHandlerInput, reply: JsonRecord): Promise<void> {
  const uri = veoVideoUri(reply);
  if (!uri) return failRun(input, VEO_NO_VIDEO_URL);
  try {
    const res = await smartFetch(uri, { method: "GET", headers: veoDownloadHeaders(uri, input.baseUrl, input.apiKey) });
    if (!res.ok) return failRun(input, `下载视频失败: HTTP ${res.status}: ${await res.text()}`);
    const assetId = `${input.taskId}_video`;
    const stored = await assetStore.saveBlobAsset(assetId, await res.blob(), uri);
    const shown = stored ? await assetStore.getAssetUrl(assetId) : null;
    if (!shown) return failRun(input, VEO_NOT_STORED);
    await completeRun(input, shown, "video", { history: { _assetId: assetId }, preview: { contentAssetId: assetId } });
  } catch (e) {
    failRun(input, e instanceof Error ? e.message : String(e));
  }
}

const videoItem = (input: ResultHandlerInput, url: string): HistoryItem => ({ id: input.taskId, url, type: "video" });

async function completeVidu(input: ResultHandlerInput, reply: JsonRecord): Promise<void> {
  const url = viduCreationUrl(firstViduCreation(reply));
  if (!url) return failRun(input, NO_VIDEO_URL);
  const assetId = getViduVideoAssetId(input.taskId, url);
  downloadInBackground(url, assetId);
  await ensureHistoryItemAssetsDownloaded(videoItem(input, url), input.taskId);
  await completeRun(input, url, "video", { history: { _assetId: assetId } });
}

async function completeHailuo(input: ResultHandlerInput, fileId: unknown): Promise<void> {
  if (fileId === undefined || fileId === null || fileId === "") return failRun(input, "未返回file_id");
  const file = await retrieveHailuoFile(input.baseUrl.replace(/\/+$/, ""), input.apiKey, fileId);
  if (!file.ok) return failRun(input, file.message);
  downloadInBackground(file.url, input.taskId);
  await completeRun(input, file.url, "video");
}

async function completeSeedance(input: ResultHandlerInput, url: string): Promise<void> {
  try {
    await downloadUrlToLocal(url, input.taskId);
  } catch (e) {
    console.warn(`[Generation] 下载到本地失败 ${input.taskId}:`, e);
  }
  const local = await assetStore.getAssetUrl(input.taskId);
  await ensureHistoryItemAssetsDownloaded(videoItem(input, url), input.taskId);
  await completeRun(input, url, "video", { history: { url: local ?? url, _assetId: input.taskId } });
}

/** Writes a finished task's result by its family's rule. */
export async function completePolled(input: ResultHandlerInput, completion: PollCompletion, reply: JsonRecord): Promise<void> {
  switch (completion.family) {
    case "video":
      downloadInBackground(completion.url, input.taskId);
      return completeRun(input, completion.url, "video");
    case "grsai":
      downloadInBackground(completion.url, input.taskId);
      return completeRun(input, completion.url, "image");
    case "seedance":
      return completeSeedance(input, completion.url);
    case "veo":
      return completeVeo(input, completion.reply);
    case "vidu":
      return completeVidu(input, completion.reply);
    case "hailuo":
      return completeHailuo(input, completion.fileId);
    case "generic":
      // A finished task without a result would otherwise stay generating for ever.
      if (completion.urls.length === 0) return failPolled(input, NO_RESULT_URL, true, true);
      return completeGeneric(input, completion.urls, reply);
  }
}
