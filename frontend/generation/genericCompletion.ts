// A polled task that completed with the result URLs the generic reading found.
import { isJsonRecord as isRecord, type JsonRecord } from "../common/jsonRecords";
import { getVideoDisplayUrl, isJimengCdnVideoUrl } from "../media/mediaHosts";
import { startHistoryThumbnail } from "./historyThumbnail";
import { splitMidjourneyResult } from "./mjSplit";
import { isJimengVideoModel } from "./modelFamilies";
import { completeRun, downloadInBackground, fillBatchSlot, generatedImagesOf, inBatch, isChartNode, type CompletionExtras } from "./resultWrites";
import type { ResultHandlerInput } from "./runTypes";

const text = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : typeof value === "number" ? String(value) : undefined);

/** Stores the first result as T and the others as T + "_" + i from 1. */
export function downloadResults(taskId: string, urls: readonly string[]): void {
  urls.forEach((url, i) => downloadInBackground(url, i === 0 ? taskId : `${taskId}_${i}`));
}

/** Completes the run from a non-empty URL list (the Midjourney split, batch slots, Sora ids). */
export async function completeGeneric(input: ResultHandlerInput, urls: readonly string[], reply: JsonRecord): Promise<void> {
  const received = urls[0] ?? "";
  if (input.isMidjourney && !input.isVideoGeneration && urls.length === 1) {
    await splitMidjourneyResult(input, received, { storePieces: true });
    return;
  }
  const shown = input.isVideoGeneration && isJimengVideoModel(input.currentModel) && isJimengCdnVideoUrl(received) ? urls.map((u) => getVideoDisplayUrl(u)) : [...urls];
  const first = shown[0] ?? received;
  downloadResults(input.taskId, urls);
  const several = shown.length > 1;
  const soraId = input.isVideoGeneration && input.currentModel.startsWith("sora") ? text(reply.task_id) ?? text(isRecord(reply.data) ? reply.data.task_id : undefined) : undefined;
  const kind = input.isVideoGeneration ? "video" : "image";
  const extras: CompletionExtras = {
    history: {
      _assetId: input.taskId, selectedMjImageIndex: 0,
      ...(several && { mjImages: shown, _mjAssetIds: shown.map((_, i) => (i === 0 ? input.taskId : `${input.taskId}_${i}`)) }),
      ...(soraId !== undefined && { characterSourceTaskId: soraId, remoteTaskId: soraId }),
    },
    settings: { generatedImages: generatedImagesOf(input.taskId, shown) },
  };
  if (inBatch(input)) {
    await completeRun(input, first, kind, { ...extras, preview: false });
    startHistoryThumbnail(input.taskId, received, input.setHistory);
    await fillBatchSlot(input, first, !isChartNode(input));
    return;
  }
  const mjVideo = input.isVideoGeneration && input.currentModel.includes("mj-video");
  const preview = !several ? {} : mjVideo ? { previewMjVideos: shown, selectedPreviewVideo: first } : { previewMjImages: shown, selectedPreviewImage: first };
  startHistoryThumbnail(input.taskId, received, input.setHistory);
  await completeRun(input, first, kind, { ...extras, preview });
}
