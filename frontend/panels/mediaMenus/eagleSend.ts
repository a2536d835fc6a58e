// Sending results to the Eagle asset library: the availability check, the addresses made
// reachable for Eagle, the names and the outcome toasts, shared by the preview and history menus.
import type { NodeRecord } from "../../canvas/types";
import type { HistoryItem } from "../../editor/types";
import { addItemsToEagle, checkEagleAvailable } from "../../eagle";
import { eagleNames, namesVideoOrAudio, previewAssetIds, resolveHistoryMediaUrl, selectedMjImage, type MediaKind, type PreviewMenuItem } from "./layout";
import { historyKind } from "./historyActions";
import { eagleReachable, fetchedObjectUrl, historyAssetLookup, resolveContentRef, storedObjectUrl } from "./mediaSources";

export interface EagleToasts {
  toastSuccess?(message: string): void;
  toastError?(message: string): void;
}

const errorText = (e: unknown): string => (e instanceof Error ? e.message : typeof e === "string" ? e : "");

/** The one road to Eagle: check it runs, resolve the addresses, make them reachable, add them. */
async function sendToEagle(toasts: EagleToasts, addresses: () => Promise<string[]>, prefix: string, kind: MediaKind, annotation: string | undefined): Promise<void> {
  const { toastSuccess, toastError } = toasts;
  if (!toastSuccess || !toastError) {
    console.error("未配置 Toast");
    return;
  }
  try {
    if (!(await checkEagleAvailable())) {
      toastError("请先启动 Eagle 应用");
      return;
    }
    const resolved = (await addresses()).filter(Boolean);
    if (resolved.length === 0) {
      toastError("无法解析素材地址");
      return;
    }
    const urls = await Promise.all(resolved.map(eagleReachable));
    const names = eagleNames(prefix, urls.length, kind);
    await addItemsToEagle(urls.map((url, i) => ({ url, name: names[i]!, ...(annotation ? { annotation } : {}) })));
    toastSuccess(`已发送 ${urls.length} 个素材到 Eagle`);
  } catch (e) {
    toastError(errorText(e) || "发送到 Eagle 失败");
  }
}

const trimmed = (v: unknown): string => (typeof v === "string" ? v.trim() : "");

/** The prompt of the history item that produced a preview result, if any. */
export function previewAnnotation(history: readonly HistoryItem[], url: string, assetId: string | undefined): string | undefined {
  const item =
    (assetId ? history.find((h) => h._assetId === assetId || (h._mjAssetIds ?? []).includes(assetId)) : undefined) ??
    history.find((h) => h.url === url || (h.mjImages ?? []).includes(url));
  if (!item) return undefined;
  return trimmed(item.prompt) || trimmed(item.positivePrompt) || undefined;
}

/** One preview result as a local object URL: its stored asset unless it names a video or audio, else fetched; else itself. */
async function localPreviewUrl(address: string, assetId: string | undefined, tag: string): Promise<string> {
  const url = await resolveContentRef(address, tag);
  try {
    const stored = namesVideoOrAudio(url) ? null : await storedObjectUrl(assetId);
    if (stored) return stored.url;
    if (!url.startsWith("data:")) return (await fetchedObjectUrl(url)).url;
  } catch (e) {
    console.error(`${tag} 获取原图失败:`, e);
  }
  return url;
}

export async function sendPreviewToEagle(item: PreviewMenuItem, source: NodeRecord | null, history: readonly HistoryItem[], toasts: EagleToasts, now = Date.now()): Promise<void> {
  let urls = item.selectedUrls?.length ? item.selectedUrls : [item.url];
  const s = source?.settings ?? {};
  if (typeof s._stitchedFullUrl === "string" && s._stitchedFullUrl && typeof s._stitchedPreviewUrl === "string" && urls.length === 1 && urls[0] === s._stitchedPreviewUrl) {
    urls = [s._stitchedFullUrl];
  }
  const ids = previewAssetIds(item, source);
  const annotation = previewAnnotation(history, urls[0]!, ids[0]);
  await sendToEagle(toasts, () => Promise.all(urls.map((u, i) => localPreviewUrl(u, ids[i], "[PreviewContextMenu]"))), `Preview-${now}`, item.type, annotation);
}

/** A history result's addresses for Eagle: every stored MJ image, else the selected one; else its best local address. */
export async function historyEagleAddresses(item: HistoryItem): Promise<string[]> {
  const images = item.mjImages ?? [];
  if (images.length > 0) {
    const ids = item._mjAssetIds ?? [];
    const stored = await Promise.all(images.map((_, i) => {
      const id = ids[i] ?? ids[0];
      return id ? historyAssetLookup.assetUrl(id).catch(() => null) : null;
    }));
    const found = [...new Set(stored.filter((u): u is string => Boolean(u)))];
    if (found.length > 0) return found;
    const picked = selectedMjImage(item);
    return picked ? [picked] : [];
  }
  const address = await resolveHistoryMediaUrl(item, historyAssetLookup);
  return address ? [address] : [];
}

export function sendHistoryToEagle(item: HistoryItem, toasts: EagleToasts): Promise<void> {
  const kind = historyKind(item);
  const annotation = trimmed(item.prompt) || trimmed(item.positivePrompt) || undefined;
  return sendToEagle(toasts, () => historyEagleAddresses(item), `Generated-${item.id}`, kind, annotation);
}
