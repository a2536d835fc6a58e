// A polled task that completed with the result URLs the generic reading found.
import type { JsonRecord } from "../common/jsonRecords";
import { completeRun, downloadInBackground, generatedImagesOf } from "./resultWrites";
import type { ResultHandlerInput } from "./runTypes";

/** Completes the run from a non-empty URL list (the Midjourney split, batch slots, Sora ids). */
export async function completeGeneric(input: ResultHandlerInput, urls: readonly string[], reply: JsonRecord): Promise<void> {
  void reply;
  const first = urls[0] ?? "";
  urls.forEach((url, i) => downloadInBackground(url, i === 0 ? input.taskId : `${input.taskId}_${i}`));
  await completeRun(input, first, input.isVideoGeneration ? "video" : "image", {
    history: { _assetId: input.taskId, ...(urls.length > 1 && { mjImages: [...urls], selectedMjImageIndex: 0 }) },
    settings: { generatedImages: generatedImagesOf(input.taskId, urls) },
  });
}
