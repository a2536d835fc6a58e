// Blob URLs die with the page that made them; the bytes behind them may still be in the asset
// store under the URL's registered asset id or one of the ids the caller knows.
import { assetStore } from "./assetStore";
import { getAssetIdForDisplayBlobUrl } from "./displayUrlRegistry";

export async function recoverDeadBlobUrl(url: string, candidates: readonly string[] = []): Promise<string | null> {
  if (!url.startsWith("blob:")) return null;
  try {
    const ids: string[] = [];
    for (const id of [getAssetIdForDisplayBlobUrl(url), ...candidates]) {
      if (typeof id === "string" && id && !ids.includes(id)) ids.push(id);
    }
    for (const id of ids) {
      const blob = await assetStore.getAssetBlob(id);
      if (blob && blob.size > 0) return URL.createObjectURL(blob);
    }
    return null;
  } catch (e) {
    console.warn("[recoverDeadBlobUrl] failed:", e);
    return null;
  }
}
