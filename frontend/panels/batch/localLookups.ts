// The dialog's local copies of history media: the cache directory first, then the asset store,
// looked up a batch at a time so a long history never blocks the page.
import type { HistoryItem } from "../../editor/types";
import { assetStore } from "../../media/assetStore";
import { localCacheManager } from "../../media/localCacheManager";
import { isBlobUrl } from "./batchRules";

export const LOOKUP_BATCH = 15;
export const LOOKUP_PAUSE_MS = 50;

export interface LocalUrls {
  main: ReadonlyMap<string, string>;
  mj: ReadonlyMap<string, string[]>;
  audio: ReadonlyMap<string, string>;
}

export const NO_LOCAL_URLS: LocalUrls = { main: new Map(), mj: new Map(), audio: new Map() };

export const needsLookup = (item: HistoryItem): boolean => !item.url || isBlobUrl(item.url);

type Step = (id: string) => Promise<string | null>;

const preview: Step = (id) => (localCacheManager.hasThumbnail(id, "preview") ? localCacheManager.readThumbnail(id, "preview") : Promise.resolve(null));
const cachedFile: Step = (id) => (localCacheManager.hasAsset(id) ? localCacheManager.readAssetAsUrl(id) : Promise.resolve(null));
const stored: Step = (id) => assetStore.getAssetUrl(id);

/** The first step that yields for the first id that has anything; a lookup that throws counts as not found. */
async function firstHit(ids: ReadonlyArray<string | null | undefined>, steps: readonly Step[]): Promise<string | null> {
  for (const id of ids) {
    if (!id) continue;
    for (const step of steps) {
      try {
        const url = await step(id);
        if (url) return url;
      } catch (e) {
        console.warn("[BatchManageModal] 本地查找失败:", id, e);
      }
    }
  }
  return null;
}

async function lookUpItem(item: HistoryItem, into: { main: Map<string, string>; mj: Map<string, string[]>; audio: Map<string, string> }): Promise<void> {
  let main = await firstHit([item._assetId, item.id], [preview, cachedFile, stored]);
  const mj: string[] = [];
  for (const id of item._mjAssetIds ?? []) {
    const url = await firstHit([id], [cachedFile, stored]);
    if (url) mj.push(url);
  }
  if (mj.length) {
    into.mj.set(item.id, mj);
    main ??= mj[0]!;
  }
  if (main) into.main.set(item.id, main);
  const audio = await firstHit([item._audioAssetId], [cachedFile, stored]);
  if (audio) into.audio.set(item.id, audio);
}

const pause = (ms: number, signal: AbortSignal) =>
  new Promise<void>((resolve) => {
    const t = setTimeout(resolve, ms);
    signal.addEventListener("abort", () => {
      clearTimeout(t);
      resolve();
    }, { once: true });
  });

/** Looks up the items without a usable address; each batch's finds are handed over as they come. */
export async function lookUpLocalMedia(history: readonly HistoryItem[], signal: AbortSignal, onBatch: (found: LocalUrls) => void): Promise<void> {
  const todo = history.filter(needsLookup);
  for (let start = 0; start < todo.length && !signal.aborted; start += LOOKUP_BATCH) {
    if (start > 0) await pause(LOOKUP_PAUSE_MS, signal);
    if (signal.aborted) return;
    const found = { main: new Map<string, string>(), mj: new Map<string, string[]>(), audio: new Map<string, string>() };
    for (const item of todo.slice(start, start + LOOKUP_BATCH)) await lookUpItem(item, found);
    if (!signal.aborted) onBatch(found);
  }
}

export function mergeLocalUrls(a: LocalUrls, b: LocalUrls): LocalUrls {
  return { main: new Map([...a.main, ...b.main]), mj: new Map([...a.mj, ...b.mj]), audio: new Map([...a.audio, ...b.audio]) };
}
