// Sending the dialog's pictures and videos to Eagle: local copies first, read into data URLs.
import type { HistoryItem } from "../../editor/types";
import { addItemsToEagle, checkEagleAvailable, type EagleItemToAdd } from "../../eagle";
import { assetStore } from "../../media/assetStore";
import { blobToDataUrl } from "../../media/blobs";
import { eagleItemName, promptText, TAG } from "./batchRules";

export const NOTHING_SELECTED_TO_IMPORT = "当前选中项中没有可导入的图片/视频";
export const NOTHING_TO_IMPORT = "暂无图片或视频素材可导入";
export const EAGLE_CLOSED = "请先启动 Eagle 应用";
export const NO_ADDRESS = "无法解析素材地址（请确认本地缓存有效）";
export const IMPORT_FAILED = "导入 Eagle 失败";

export interface ImportToasts {
  success(message: string): void;
  error(message: string): void;
}

const importable = (i: HistoryItem): boolean => i.type === "image" || i.type === "video" || (i.mjImages?.length ?? 0) > 0;

async function assetUrl(id: string | null | undefined): Promise<string | null> {
  if (!id) return null;
  try {
    return await assetStore.getAssetUrl(id);
  } catch (e) {
    console.warn(`${TAG} 读取缓存地址失败:`, id, e);
    return null;
  }
}

/** The best address of an item's result: its stored copies first, then its own addresses. */
async function bestUrl(item: HistoryItem): Promise<string | null> {
  if (item.type === "audio" && item._audioAssetId) {
    const url = await assetUrl(item._audioAssetId);
    if (url) return url;
  }
  const stored = (await assetUrl(item._assetId)) ?? (await assetUrl(item.id));
  if (stored) return stored;
  return item.url || item.audioUrl || null;
}

/** One address per picture of an MJ item: its stored copy, else that picture's own address (never another's). */
async function mjUrls(item: HistoryItem): Promise<string[]> {
  const images = item.mjImages ?? [];
  const ids = item._mjAssetIds ?? [];
  const out: string[] = [];
  for (let i = 0; i < images.length; i++) {
    const url = (await assetUrl(ids[i])) ?? images[i];
    if (url) out.push(url);
  }
  return out;
}

/** Blob and root-relative addresses are read here: Eagle cannot reach them. */
async function reachable(url: string): Promise<string> {
  if (!url.startsWith("blob:") && !url.startsWith("/")) return url;
  const res = await fetch(url);
  if (!res.ok) throw new Error(`无法加载: ${res.status}`);
  return blobToDataUrl(await res.blob());
}

export async function importToEagle(all: readonly HistoryItem[], selected: ReadonlySet<string>, toasts: ImportToasts): Promise<void> {
  const pool = selected.size > 0 ? all.filter((i) => selected.has(i.id)) : all;
  const items = pool.filter(importable);
  if (items.length === 0) return toasts.error(selected.size > 0 ? NOTHING_SELECTED_TO_IMPORT : NOTHING_TO_IMPORT);
  try {
    if (!(await checkEagleAvailable())) return toasts.error(EAGLE_CLOSED);
    const list: EagleItemToAdd[] = [];
    for (const item of items) {
      const urls = (item.mjImages?.length ?? 0) > 0 ? await mjUrls(item) : [await bestUrl(item)].filter((u): u is string => Boolean(u));
      const annotation = promptText(item);
      for (const [k, url] of urls.entries()) {
        try {
          list.push({ url: await reachable(url), name: eagleItemName(item.id, k + 1, urls.length, item.type === "video"), ...(annotation && { annotation }) });
        } catch (e) {
          console.warn(`${TAG} 跳过无法读取的素材:`, e);
        }
      }
    }
    if (list.length === 0) return toasts.error(NO_ADDRESS);
    await addItemsToEagle(list);
    toasts.success(`已导入 ${list.length} 个素材到 Eagle`);
  } catch (e) {
    toasts.error(e instanceof Error && e.message ? e.message : IMPORT_FAILED);
  }
}
