// Kling O1 videos finish on the provider's side long after the request; while one is generating
// the frame asks the task refresh for it every few seconds, until the item ends or leaves the list.
import { useEffect, useRef, type RefObject } from "react";
import { isKlingO1Model } from "../generation/modelFamilies";
import type { HistoryItem } from "./generationHistory";

export const KLING_O1_POLL_MS = 5000;


export const isPolledKlingO1Item = (item: HistoryItem): boolean =>
  item.status === "generating" && Boolean(item.remoteTaskId) && isKlingO1Model(item.apiConfig?.modelId);

/** The task refresh's video refresh of one item; it writes what it finds through the history setter. */
export type RefreshVideoTask = (item: HistoryItem) => Promise<void>;

/**
 * Rebuilds the timers after every change of the list. Without a refresher there is nothing a
 * tick could do, so no timers start; the missing service is reported once per mount.
 */
export function useKlingO1Polling(history: readonly HistoryItem[], historyRef: RefObject<readonly HistoryItem[]>, refreshVideoTask?: RefreshVideoTask): void {
  const refreshRef = useRef(refreshVideoTask);
  refreshRef.current = refreshVideoTask;
  const warnedMissing = useRef(false);
  // Items whose refresh is still running, across timer rebuilds: a slow refresh (a video being
  // fetched) must not get a second one for the same task.
  const inFlight = useRef(new Set<string>());

  useEffect(() => {
    const polled = history.filter(isPolledKlingO1Item);
    console.log("[App] 可灵 O1 轮询检查，正在生成的任务数:", polled.length);
    if (!polled.length) return;
    if (!refreshRef.current) {
      if (!warnedMissing.current) console.warn("[App] 可灵 O1 轮询未启动：任务刷新服务不可用");
      warnedMissing.current = true;
      return;
    }

    const timers = new Set<ReturnType<typeof setInterval>>();
    for (const { id } of polled) {
      console.log("[App] 为可灵 O1 任务设置轮询:", id);
      const timer = setInterval(() => {
        // The list may have been replaced since the timer started: always read the current one.
        const item = historyRef.current?.find((h) => h.id === id);
        if (!item || item.status !== "generating") {
          console.log(item ? "[App] 可灵 O1 任务状态已变化，停止轮询:" : "[App] 可灵 O1 任务不存在，停止轮询:", id);
          clearInterval(timer);
          timers.delete(timer);
          return;
        }
        const refresh = refreshRef.current;
        if (!refresh) return console.warn("[App] 可灵 O1 轮询跳过：任务刷新服务不可用", id);
        if (inFlight.current.has(id)) return;
        console.log("[App] 可灵 O1 轮询刷新任务:", id);
        inFlight.current.add(id);
        void (async () => {
          try {
            await refresh(item);
          } catch (e) {
            console.error("[App] 可灵 O1 轮询刷新失败:", e);
          } finally {
            inFlight.current.delete(id);
          }
        })();
      }, KLING_O1_POLL_MS);
      timers.add(timer);
    }
    return () => {
      if (timers.size) console.log("[App] 清理可灵 O1 轮询定时器，数量:", timers.size);
      for (const t of timers) clearInterval(t);
      timers.clear();
    };
  }, [history, historyRef]);
}
