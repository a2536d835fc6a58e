// Points history items at the local copy of their media as soon as the asset store holds it,
// so the list, exports and saves stop depending on remote URLs that expire.
import { useEffect } from "react";
import type { HistoryItem } from "../editor/types";
import { assetStore } from "../media/assetStore";
import { errorText } from "../shell";

type Member = "url" | "audioUrl" | "mjOriginalUrl" | "thumbnailUrl";
type IdMember = "_assetId" | "_audioAssetId" | "_mjOriginalAssetId" | "_thumbnailAssetId";
// Each member with the member that records its asset id, so saves find the local copy again.
const SUFFIX_MEMBERS: Readonly<Record<string, readonly [Member, IdMember]>> = {
  "": ["url", "_assetId"],
  _audio: ["audioUrl", "_audioAssetId"],
  _mj_original: ["mjOriginalUrl", "_mjOriginalAssetId"],
  _thumbnail: ["thumbnailUrl", "_thumbnailAssetId"],
};
const GRID_ENTRY = /^_mj_(\d+)$/;

const isRemote = (value: unknown): boolean => typeof value === "string" && value.startsWith("http");

/** The item with the member the asset id names pointed at `url`, or null when nothing changes. */
function linkedItem(item: HistoryItem, suffix: string, url: string, assetId: string): HistoryItem | null {
  const members = Object.hasOwn(SUFFIX_MEMBERS, suffix) ? SUFFIX_MEMBERS[suffix] : undefined;
  if (members) return isRemote(item[members[0]]) ? { ...item, [members[0]]: url, [members[1]]: assetId } : null;
  const grid = GRID_ENTRY.exec(suffix);
  if (!grid || !Array.isArray(item.mjImages)) return null;
  const index = Number(grid[1]);
  if (index >= item.mjImages.length || !isRemote(item.mjImages[index])) return null;
  const mjImages = [...item.mjImages];
  mjImages[index] = url;
  const ids = item._mjAssetIds ?? [];
  return { ...item, mjImages, _mjAssetIds: ids.includes(assetId) ? ids : [...ids, assetId] };
}

/** The history list after the asset `assetId` landed at `url`; the same list when nothing matches. */
export function linkHistoryAsset(list: HistoryItem[], assetId: string, url: string): HistoryItem[] {
  const cut = assetId.indexOf("_");
  const historyId = cut < 0 ? assetId : assetId.slice(0, cut);
  const suffix = cut < 0 ? "" : assetId.slice(cut);
  // Stored ids may be numbers; they match the asset id's digits.
  const at = list.findIndex((item) => String(item.id) === historyId);
  if (at < 0) return list;
  const next = linkedItem(list[at]!, suffix, url, assetId);
  if (!next) return list;
  const out = [...list];
  out[at] = next;
  return out;
}

type HistorySetter = (update: (list: HistoryItem[]) => HistoryItem[]) => void;

export function useHistoryAssetSync(_history: readonly HistoryItem[], setHistory: HistorySetter): void {
  useEffect(
    () =>
      assetStore.addListener((id) => {
        void (async () => {
          try {
            const url = await assetStore.getAssetUrl(id);
            if (url) setHistory((list) => linkHistoryAsset(list, id, url));
          } catch (e) {
            console.error("[HistoryAssetSync] 关联历史素材失败:", id, errorText(e));
          }
        })();
      }),
    [setHistory],
  );
}
