// Midjourney answers with one 2 × 2 grid picture: shown at once, then cut into its four
// candidates in the background.
import { assetStore } from "../media/assetStore";
import { isHttpUrl } from "../media/blobs";
import { downloadWithFallback } from "../media/downloadWithFallback";
import { split2x2Image } from "../media/imageSplit";
import { errorText, isDesktop } from "../shell";
import { ensureHistoryItemAssetsDownloaded } from "./historyAssets";
import { patchHistoryItem } from "./historyWrites";
import { completeRun, downloadInBackground, latestNode, resultPreviewId } from "./resultWrites";
import { updateConnectedPreview } from "./connectedPreview";
import type { ResultHandlerInput } from "./runTypes";

const DOWNLOAD_TIMEOUT_MS = 60_000;

export interface MjSplitOptions {
  /** Polled results keep the pieces in the asset store; a data-list reply's stay object URLs. */
  storePieces: boolean;
}

// The piece as kept: its bytes stored under the split id, shown from the store when asked.
async function keptPiece(pieceUrl: string, T: string, i: number, source: string, storePieces: boolean): Promise<string> {
  const blob = await (await fetch(pieceUrl)).blob();
  void assetStore.saveBlobAsset(`${T}_split_${i}`, blob, source).then((ok) => ok || console.warn(`[Midjourney] 切片 ${i} 保存失败`));
  if (!storePieces) return pieceUrl;
  const id = `mj_${T}_split_${i}`;
  const stored = (await assetStore.saveBlobAsset(id, blob, source)) ? await assetStore.getAssetUrl(id) : null;
  URL.revokeObjectURL(pieceUrl);
  return stored ?? URL.createObjectURL(blob);
}

async function splitInBackground(input: ResultHandlerInput, url: string, { storePieces }: MjSplitOptions): Promise<void> {
  const T = input.taskId;
  let tempUrl: string | null = null;
  try {
    let source = url;
    if (isDesktop() && isHttpUrl(url)) {
      try {
        tempUrl = URL.createObjectURL(await downloadWithFallback(url, DOWNLOAD_TIMEOUT_MS));
        source = tempUrl;
      } catch (error) {
        console.warn("[Midjourney] 下载原图失败，改用原始地址:", errorText(error));
      }
    }
    try {
      const pieces = await split2x2Image(source);
      if (!pieces.length) throw new Error("裁切失败：未生成任何图片");
      const urls: string[] = [];
      for (const [i, piece] of pieces.entries()) {
        urls.push(await keptPiece(piece.url, T, i, url, storePieces));
      }
      const first = urls[0] ?? url;
      patchHistoryItem(input.setHistory, T, {
        url: first, mjImages: urls, selectedMjImageIndex: 0, mjNeedsSplit: false,
        ...(storePieces && { _mjAssetIds: urls.map((_, i) => `mj_${T}_split_${i}`) }),
      });
      input.updateNodeSettings(input.node.id, { mjImages: urls, selectedMjImageIndex: 0 });
      const node = latestNode(input);
      await updateConnectedPreview(resultPreviewId(input), first, "image", input.updateNode, {
        sourceNodeName: node.nodeName, previewSourceModel: input.currentModel, previewMjImages: urls, selectedPreviewImage: first,
      }, input.nodesRef.current, input.updateNodeSettings);
    } catch (error) {
      const message = errorText(error) || "切割失败";
      console.error("[Midjourney] 切割失败:", error);
      patchHistoryItem(input.setHistory, T, { mjSplitError: message });
      input.updateNodeSettings(input.node.id, { mjSplitError: message });
    }
  } finally {
    if (tempUrl) URL.revokeObjectURL(tempUrl);
  }
}

/**
 * Completes a Midjourney run with its grid picture and starts the split; resolves with the
 * split's end so callers and tests can wait for it, though the run is complete before.
 */
export async function splitMidjourneyResult(input: ResultHandlerInput, url: string, options: MjSplitOptions): Promise<{ split: Promise<void> }> {
  downloadInBackground(url, input.taskId);
  const history = { url, mjOriginalUrl: url, mjNeedsSplit: true };
  if (options.storePieces) {
    void ensureHistoryItemAssetsDownloaded({ id: input.taskId, type: "image", url }, input.taskId)
      .catch((error: unknown) => console.warn("[Midjourney] 缓存队列失败:", error));
  }
  await completeRun(input, url, "image", { history });
  return { split: splitInBackground(input, url, options) };
}
