// The generation history the frame owns: newest first, one item per id, a capped stored copy.
import { useEffect, useMemo, useRef } from "react";
import { useStore } from "zustand";
import { useEditorStore } from "../editor/context";
import type { EditorStore } from "../editor/store";
import { registerBlobUrlHolder } from "../media/nodeCleanup";
import { assetStore } from "../media";
import { dedupeHistory, HISTORY_KEY, historyStorageCap } from "../editor/historyRecords";
import type { HistoryItem } from "../editor/types";

export { dedupeHistory, HISTORY_KEY, historyStorageCap } from "../editor/historyRecords";
export type { HistoryItem, HistoryUpdate } from "../editor/types";

export const HISTORY_WRITE_DELAY_MS = 1000;
export const HISTORY_READ_DELAY_MS = 100;
export const QUOTA_FALLBACK_COUNT = 100;
export const RESTORE = { delayMs: 5000, batch: 10, pauseMs: 600 } as const;

export function readStoredHistory(storage: Storage): HistoryItem[] {
  const text = storage.getItem(HISTORY_KEY);
  if (!text) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? parsed.filter((i): i is HistoryItem => typeof i === "object" && i !== null && typeof (i as HistoryItem).id === "string") : [];
  } catch {
    return [];
  }
}

function isQuotaError(e: unknown): boolean {
  return e instanceof DOMException && (e.name === "QuotaExceededError" || e.code === 22);
}

/** Writes the newest `cap` items; on a full storage falls back to the newest 100, then to none. */
export function writeStoredHistory(storage: Storage, items: readonly HistoryItem[], cap: number): "written" | "trimmed" | "cleared" | "failed" {
  const newest = items.slice(0, cap);
  try {
    storage.setItem(HISTORY_KEY, JSON.stringify(newest));
    console.log(`[App] 已保存 ${newest.length} 条历史记录`);
    return "written";
  } catch (e) {
    if (!isQuotaError(e)) {
      console.error("[App] 历史记录保存失败:", e);
      return "failed";
    }
  }
  console.warn("历史记录存储配额超限，正在清理旧数据...");
  try {
    storage.setItem(HISTORY_KEY, JSON.stringify(items.slice(0, QUOTA_FALLBACK_COUNT)));
    console.log(`已清理历史记录，保留最新 ${QUOTA_FALLBACK_COUNT} 条`);
    return "trimmed";
  } catch {
    console.error("清理后仍然失败，清空历史记录");
    storage.removeItem(HISTORY_KEY);
    return "cleared";
  }
}

/** Reads the stored list, writing it back at once when duplicates were dropped. */
export function initializeHistory(storage: Storage): HistoryItem[] {
  const { items, dropped } = dedupeHistory(readStoredHistory(storage));
  if (dropped.length) {
    for (const id of dropped) console.warn(`[initializeHistory] 发现重复的历史记录ID: ${id}，已过滤`);
    console.warn(`[initializeHistory] 已过滤 ${dropped.length} 个重复的历史记录`);
    try {
      storage.setItem(HISTORY_KEY, JSON.stringify(items));
    } catch (e) {
      console.error("[initializeHistory] 更新localStorage失败:", e);
    }
  }
  return items;
}

export const hasAssetLinks = (i: HistoryItem): boolean =>
  Boolean(i._assetId || i._audioAssetId || i._mjAssetIds?.length || i._mjOriginalAssetId || i._thumbnailAssetId);

type AssetUrl = (id: string) => Promise<string | null>;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Fills media addresses from the asset store in place, a batch at a time. */
export async function restoreAssetsFromAssetStore(items: HistoryItem[], getAssetUrl: AssetUrl = (id) => assetStore.getAssetUrl(id), pauseMs: number = RESTORE.pauseMs): Promise<{ ok: number; failed: number }> {
  let ok = 0;
  let failed = 0;
  for (let start = 0; start < items.length; start += RESTORE.batch) {
    if (start > 0) await sleep(pauseMs);
    for (const item of items.slice(start, start + RESTORE.batch)) {
      try {
        if (item._assetId) {
          const url = await getAssetUrl(item._assetId);
          if (url) {
            item.url = url;
            ok++;
          } else failed++;
        }
        if (item._audioAssetId) {
          const url = await getAssetUrl(item._audioAssetId);
          if (url) item.audioUrl = url;
        }
        if (item._mjAssetIds?.length) {
          const found: string[] = [];
          for (const id of item._mjAssetIds) {
            const url = id ? await getAssetUrl(id) : null;
            if (url) {
              found.push(url);
              ok++;
            }
          }
          if (found.length) {
            item.mjImages = found;
            if (!item.url || item.url.startsWith("http")) item.url = found[0];
          }
        }
        if (item._mjOriginalAssetId) {
          const url = await getAssetUrl(item._mjOriginalAssetId);
          if (url) item.mjOriginalUrl = url;
        }
        if (item._thumbnailAssetId) {
          const url = await getAssetUrl(item._thumbnailAssetId);
          if (url) item.thumbnailUrl = url;
        }
      } catch (e) {
        failed++;
        console.error(`[restoreAssetsFromAssetStore] Failed to restore assets for ${item.id}:`, e);
      }
    }
  }
  if (ok || failed) console.log(`[restoreAssetsFromAssetStore] 恢复完成: ${ok} 成功, ${failed} 失败 (优先级: 本地缓存 → IndexedDB)`);
  return { ok, failed };
}

/**
 * The stored copy of the store's history: read 100 ms after mount, written a second after the
 * last change (the store writes a deletion at once).
 */
export function useGenerationHistory(storage: Storage = localStorage, given?: EditorStore) {
  const fromContext = useEditorStore();
  const store = given ?? fromContext;
  const history = useStore(store, (s) => s.history);
  const setHistory = store.getState().setHistory;
  // Handlers outside a render read the store itself.
  const historyRef = useMemo(() => ({ get current() { return store.getState().history; } }), [store]);
  // A deleted node's media may still be shown by a history item: its clean-up must spare them.
  useEffect(() => registerBlobUrlHolder(() => store.getState().history), [store]);
  const cap = historyStorageCap(navigator.platform, navigator.userAgent);
  const loaded = useRef(false);

  useEffect(() => {
    let restoreTimer: ReturnType<typeof setTimeout> | undefined;
    const readTimer = setTimeout(() => {
      const stored = initializeHistory(storage);
      // Items produced before the stored list arrived stay in front of it.
      const current = store.getState().history;
      const items = current.length ? dedupeHistory([...current, ...stored]).items : stored;
      loaded.current = true;
      store.setState({ history: items });
      const linked = items.filter(hasAssetLinks);
      if (linked.length)
        restoreTimer = setTimeout(() => {
          restoreAssetsFromAssetStore(linked).catch((e: unknown) => console.error("[initializeHistory] 恢复资源失败:", e));
        }, RESTORE.delayMs);
    }, HISTORY_READ_DELAY_MS);
    return () => {
      clearTimeout(readTimer);
      clearTimeout(restoreTimer);
    };
  }, [storage, store]);

  useEffect(() => {
    // The empty start value must never overwrite the stored list.
    if (!loaded.current) return;
    const t = setTimeout(() => writeStoredHistory(storage, history, cap), HISTORY_WRITE_DELAY_MS);
    return () => clearTimeout(t);
  }, [history, storage, cap]);

  return { history, setHistory, historyRef };
}
