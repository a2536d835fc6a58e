// Turning the history's remote media into local copies once per opening. The media go into the
// asset store under the item's link ids and the links are set, so no data URL swells the stored
// history; the write-back goes item by item through the updater and changes only fields that
// still hold the address converted, so results that arrive meanwhile are kept.
import type { HistoryItem, HistoryUpdate } from "../../editor/types";
import { assetStore } from "../../media/assetStore";
import { isRemoteUrl, TAG } from "./batchRules";

export interface ConversionDeps {
  current(): readonly HistoryItem[];
  setHistory(update: HistoryUpdate): void;
  isOpen(): boolean;
}

export type ConversionOutcome = "nothing" | "dropped" | "closed" | "written";

type Field = { kind: "url" } | { kind: "audio" } | { kind: "mj"; index: number };

interface Change {
  field: Field;
  from: string;
  linkId: string;
  to: string;
}

export function hasRemoteMedia(items: readonly HistoryItem[]): boolean {
  return items.some((i) => isRemoteUrl(i.url) || isRemoteUrl(i.audioUrl) || (i.mjImages ?? []).some(isRemoteUrl));
}

function remoteFields(item: HistoryItem): Array<{ field: Field; from: string; linkId: string }> {
  const out: Array<{ field: Field; from: string; linkId: string }> = [];
  if (isRemoteUrl(item.url)) out.push({ field: { kind: "url" }, from: item.url, linkId: item._assetId || item.id });
  (item.mjImages ?? []).forEach((url, index) => {
    if (isRemoteUrl(url)) out.push({ field: { kind: "mj", index }, from: url, linkId: item._mjAssetIds?.[index] || `${item.id}_mj_${index}` });
  });
  if (isRemoteUrl(item.audioUrl) && item.audioUrl !== item.url) out.push({ field: { kind: "audio" }, from: item.audioUrl, linkId: item._audioAssetId || `${item.id}_audio` });
  return out;
}

/**
 * Stores one address under its link id (an existing copy is kept) and answers the local address,
 * or null when it could not be stored.
 */
async function storeField(from: string, linkId: string): Promise<string | null> {
  if (!(await assetStore.hasAsset(linkId)) && !(await assetStore.saveAsset(linkId, from))) return null;
  return assetStore.getAssetUrl(linkId);
}

function applyChanges(item: HistoryItem, changes: readonly Change[]): HistoryItem {
  let next = item;
  for (const c of changes) {
    const f = c.field;
    if (f.kind === "url" && next.url === c.from) next = { ...next, url: c.to, _assetId: c.linkId };
    else if (f.kind === "audio" && next.audioUrl === c.from) next = { ...next, audioUrl: c.to, _audioAssetId: c.linkId };
    else if (f.kind === "mj" && next.mjImages?.[f.index] === c.from) {
      const mjImages = [...next.mjImages];
      mjImages[f.index] = c.to;
      const ids = [...(next._mjAssetIds ?? [])];
      while (ids.length < mjImages.length) ids.push(null);
      ids[f.index] = c.linkId;
      next = { ...next, mjImages, _mjAssetIds: ids };
    }
  }
  return next;
}

export async function convertRemoteMedia(snapshot: readonly HistoryItem[], deps: ConversionDeps): Promise<ConversionOutcome> {
  if (!hasRemoteMedia(snapshot)) {
    console.log(`${TAG} 历史记录中没有远程 URL，无需转换`);
    return "nothing";
  }
  console.log(`${TAG} 开始转换历史记录中的远程 URL...`);
  const deleted = () => {
    const present = new Set(deps.current().map((i) => i.id));
    return snapshot.some((i) => !present.has(i.id));
  };
  const changes = new Map<string, Change[]>();
  try {
    items: for (const item of snapshot) {
      for (const f of remoteFields(item)) {
        if (!deps.isOpen()) return "closed";
        if (deleted()) break items;
        const to = await storeField(f.from, f.linkId);
        if (to) changes.set(item.id, [...(changes.get(item.id) ?? []), { ...f, to }]);
      }
    }
    if (deleted()) {
      console.log(`${TAG} ⚠️ 转换期间检测到删除操作，不覆盖历史记录`);
      return "dropped";
    }
    if (!deps.isOpen()) return "closed";
    deps.setHistory((current) => current.map((item) => {
      const list = changes.get(item.id);
      return list ? applyChanges(item, list) : item;
    }));
    console.log(`${TAG} ✅ 历史记录 URL 转换完成`);
    return "written";
  } catch (e) {
    console.error(`${TAG} URL 转换失败:`, e);
    return "dropped";
  }
}
