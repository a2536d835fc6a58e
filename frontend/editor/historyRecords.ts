// The generation history's list rules, shared by the store and the history's stored copy.
import { STORAGE_KEYS } from "../canvas/storageKeys";
import type { HistoryItem } from "./types";

export const HISTORY_KEY = STORAGE_KEYS.HISTORY;

export function historyStorageCap(platform: string, userAgent: string): number {
  const text = `${platform} ${userAgent}`.toLowerCase();
  return text.includes("mac") || text.includes("win") ? 1000 : 500;
}

/** Keeps the first item of every id; answers the dropped ids too. */
export function dedupeHistory(items: readonly HistoryItem[]): { items: HistoryItem[]; dropped: string[] } {
  const seen = new Set<string>();
  const kept: HistoryItem[] = [];
  const dropped: string[] = [];
  for (const item of items) {
    if (seen.has(item.id)) dropped.push(item.id);
    else {
      seen.add(item.id);
      kept.push(item);
    }
  }
  return { items: kept, dropped };
}
