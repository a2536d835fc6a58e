// Replies that carry the result itself (no task id), tried in order: Grok image, Z-Image, Wan 2.6
// image, Gemini official image, a `data` list.
import type { JsonRecord } from "../common/jsonRecords";
import { registerDisplayUrlAssetId } from "../media/displayUrlRegistry";
import { dataUrlToBlob } from "../media/blobs";
import { downloadUrlToLocal, getImageDimensionsFromBlob } from "../media/mediaFetch";
import { getVideoDisplayUrl } from "../media/mediaHosts";
import { thumbnailStore } from "../media/thumbnailStore";
import { downloadResults } from "./genericCompletion";
import { startHistoryThumbnail } from "./historyThumbnail";
import { splitMidjourneyResult } from "./mjSplit";
import { isGeminiImageOfficialModel, isGrokImageModel, isJimengVideoModel, isWan26ImageOfficialModel, isZImageOfficialModel } from "./modelFamilies";
import { completeRun, downloadInBackground, failRun, fillBatchSlot, generatedImagesOf, inBatch, isChartNode } from "./resultWrites";
import type { ResultHandlerInput } from "./runTypes";
import { dataListUrls, geminiImageParts, geminiNoImageMessage, grokImageUrls, replyMessage, wanImageContent, zImageUrls } from "./syncReplyUrls";

const isZImageModel = (id: string) => id.includes("z-image-turbo") || id.includes("z-image-official");

/**
 * The Grok image way of writing results, shared by Z-Image and Wan: every result stored as
 * T + "_" + i from 0, the first completes the run, batch runs fill their slot.
 */
async function writeImageResults(input: ResultHandlerInput, urls: readonly string[], chartPreviewToo: boolean, extra: { generatedText?: string } = {}): Promise<void> {
  urls.forEach((url, i) => downloadInBackground(url, `${input.taskId}_${i}`));
  const first = urls[0] ?? "";
  const several = urls.length > 1;
  const history = { ...(several && { mjImages: [...urls], selectedMjImageIndex: 0 }), ...extra };
  const settings = { generatedImages: generatedImagesOf(input.taskId, urls), ...extra };
  if (inBatch(input)) {
    await completeRun(input, first, "image", { history, settings, preview: false });
    await fillBatchSlot(input, first, chartPreviewToo || !isChartNode(input));
    return;
  }
  await completeRun(input, first, "image", { history, settings, preview: several ? { previewMjImages: [...urls], selectedPreviewImage: first } : {} });
}

async function writeGemini(input: ResultHandlerInput, reply: JsonRecord): Promise<void> {
  const { images, texts } = geminiImageParts(reply);
  if (images.length === 0) return failRun(input, geminiNoImageMessage(reply, texts), true);
  const T = input.taskId;
  const ids = images.map((_, i) => `${T}_${i}`);
  await Promise.all(images.map(async (dataUrl, i) => {
    const id = ids[i] ?? T;
    await downloadUrlToLocal(dataUrl, id);
    await thumbnailStore.storeWithThumbnails(id, dataUrl).catch((error: unknown) => console.warn("[Gemini] 缩略图保存失败:", error));
  }));
  const previews = await Promise.all(ids.map((id) => thumbnailStore.getPreview(id).catch(() => null)));
  const shown = previews.every((p): p is string => typeof p === "string" && p !== "") ? previews : images;
  shown.forEach((url, i) => registerDisplayUrlAssetId(url, ids[i] ?? T));
  const main = images.length > 1 ? images.length - 1 : 0;
  const mainShown = shown[main] ?? "";
  const mainId = ids[main] ?? T;
  const several = images.length > 1;
  const history = { _assetId: mainId, ...(several && { mjImages: shown, _mjAssetIds: ids, selectedMjImageIndex: main }) };
  const settings = { generatedImages: generatedImagesOf(T, shown, images, ids) };
  if (inBatch(input)) {
    await completeRun(input, mainShown, "image", { history, settings, preview: false });
    await fillBatchSlot(input, images[main] ?? "", !isChartNode(input), 0);
    return;
  }
  const blob = dataUrlToBlob(images[main] ?? "");
  const size = blob ? await getImageDimensionsFromBlob(blob) : { width: 0, height: 0 };
  await completeRun(input, mainShown, "image", {
    history, settings,
    preview: {
      contentAssetId: mainId,
      ...(size.width > 0 && size.height > 0 && { previewActualSize: `${size.width}×${size.height}` }),
      ...(several && { previewMjImages: shown, selectedPreviewImage: mainShown, previewMjAssetIds: ids }),
    },
  });
}

async function writeDataList(input: ResultHandlerInput, urls: readonly string[]): Promise<void> {
  const first = urls[0] ?? "";
  if (input.isVideoGeneration && isJimengVideoModel(input.currentModel)) {
    downloadInBackground(first, input.taskId);
    await completeRun(input, getVideoDisplayUrl(first) || first, "video");
    return;
  }
  if (input.isMidjourney && !input.isVideoGeneration && urls.length === 1) {
    await splitMidjourneyResult(input, first, { storePieces: false });
    return;
  }
  downloadResults(input.taskId, urls);
  const several = urls.length > 1;
  startHistoryThumbnail(input.taskId, first, input.setHistory);
  const history = several ? { mjImages: [...urls], selectedMjImageIndex: 0 } : {};
  const settings = { generatedImages: generatedImagesOf(input.taskId, urls) };
  if (inBatch(input)) {
    // A batch or chart run gathers this result in its slot like every other reply kind; written
    // straight to the preview, each result would replace the one before and the grid never forms.
    await completeRun(input, first, "image", { history, settings, preview: false });
    await fillBatchSlot(input, first, !isChartNode(input));
    return;
  }
  await completeRun(input, first, "image", { history, settings, preview: several ? { previewMjImages: [...urls] } : {} });
}

/** Writes a synchronous reply; throws "未返回图片数据" when it holds no result form. */
export async function handleSyncReply(input: ResultHandlerInput, reply: JsonRecord): Promise<void> {
  const model = input.currentModel;
  if (isGrokImageModel(model)) {
    const urls = grokImageUrls(reply);
    if (urls.length === 0) return failRun(input, replyMessage(reply, ["error.message", "message"], "未返回图片"), true);
    return writeImageResults(input, urls, false);
  }
  if (isZImageModel(model)) {
    const urls = zImageUrls(reply, isZImageOfficialModel(model));
    if (urls.length === 0) return failRun(input, replyMessage(reply, ["message", "error", "code"], "未返回图片 URL"), true);
    return writeImageResults(input, urls, true);
  }
  if (isWan26ImageOfficialModel(model)) {
    const { urls, texts } = wanImageContent(reply);
    if (urls.length === 0) return failRun(input, replyMessage(reply, ["message", "error", "code"], "未返回图片 URL"), true);
    const interleave = input.node.settings.enableInterleave === true && texts.length > 0;
    return writeImageResults(input, urls, false, interleave ? { generatedText: texts.join("\n") } : {});
  }
  if (isGeminiImageOfficialModel(model)) return writeGemini(input, reply);
  const urls = dataListUrls(reply);
  if (urls.length > 0) return writeDataList(input, urls);
  throw new Error("未返回图片数据");
}
