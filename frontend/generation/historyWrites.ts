// Writes into a run's history items, always through updaters so they see the latest list.
import type { HistoryItem } from "../editor/types";
import type { SetHistory } from "./runTypes";

export function patchHistoryItem(setHistory: SetHistory, id: string, patch: Partial<HistoryItem> | ((item: HistoryItem) => Partial<HistoryItem>)): void {
  setHistory((list) => list.map((item) => (item.id === id ? { ...item, ...(typeof patch === "function" ? patch(item) : patch) } : item)));
}

/** A run that ended before its results: every item of it still generating becomes failed. */
export function failGeneratingItems(setHistory: SetHistory, ids: readonly string[], errorMsg?: string): void {
  const set = new Set(ids);
  setHistory((list) => list.map((item) =>
    set.has(item.id) && item.status === "generating" ? { ...item, status: "failed", progress: 0, ...(errorMsg !== undefined && { errorMsg }) } : item));
}

/** Reads the history without changing it: the updater hands back the list it was given. */
export function readHistory(setHistory: SetHistory): HistoryItem[] {
  let seen: HistoryItem[] = [];
  setHistory((list) => {
    seen = list;
    return list;
  });
  return seen;
}

// An item the user deleted meanwhile can never end: it counts as ended.
const ended = (item: HistoryItem | undefined) => !item || item.status === "completed" || item.status === "failed";

/** Waits until every item has ended, checking once a second, at most `limitMs`. */
export async function waitForItems(setHistory: SetHistory, ids: readonly string[], limitMs = 300_000, everyMs = 1000): Promise<void> {
  const started = Date.now();
  for (;;) {
    const list = readHistory(setHistory);
    if (ids.every((id) => ended(list.find((item) => item.id === id)))) return;
    if (Date.now() - started >= limitMs) return;
    await new Promise((resolve) => setTimeout(resolve, everyMs));
  }
}
