// Everything the frame does with the generation history, behind one hook: the list and its stored
// copy, the Kling O1 polling and completion events, and the history panel's re-split action.
import { useCallback, useEffect, useRef } from "react";
import type { ConnectionRecord } from "../canvas/types";
import { useHistoryBlobPersistence } from "../media/assetStore";
import { useGenerationHistory, type HistoryItem } from "./generationHistory";
import { useKlingO1Polling, type RefreshVideoTask } from "./klingO1";
import { useKlingO1Events, type NodesUpdate } from "./klingO1Events";
import { refreshMjImage, type RefreshToasts } from "./mjRefresh";

export interface FrameHistoryOptions {
  setNodes: NodesUpdate;
  connections: readonly ConnectionRecord[];
  /** The task refresh's video refresh; without it Kling O1 items are not polled. */
  refreshVideoTask?: RefreshVideoTask;
  /** Called once, when the history list is first there, to refresh the RunningHub ComfyUI items. */
  autoRefreshRhComfy?: (history: readonly HistoryItem[]) => void;
  /** The frame's toast list; until it is handed in, the action reports to the console. */
  toast?: RefreshToasts;
  storage?: Storage;
}

const consoleToasts: RefreshToasts = {
  loading: (message) => {
    console.log("[App]", message);
    return "console";
  },
  updateToast: (_id, { type, message }) => (type === "error" ? console.error : console.log)("[App]", message),
  error: (message) => console.error("[App]", message),
};

export function useFrameHistory(options: FrameHistoryOptions) {
  const { history, setHistory, historyRef } = useGenerationHistory(options.storage);
  const latest = useRef(options);
  latest.current = options;

  useKlingO1Polling(history, historyRef, options.refreshVideoTask);
  useKlingO1Events({ historyRef, setHistory, setNodes: options.setNodes });
  const autoRefreshed = useRef(false);
  useEffect(() => {
    if (autoRefreshed.current || !history.length) return;
    autoRefreshed.current = true;
    latest.current.autoRefreshRhComfy?.(history);
  }, [history]);
  // Results that exist only as blob addresses are copied into the asset store, so they survive a reload.
  useHistoryBlobPersistence({ history });

  const handleRefreshMjImage = useCallback(
    (item: HistoryItem) =>
      refreshMjImage(item, {
        toast: latest.current.toast ?? consoleToasts,
        setHistory,
        setNodes: (update) => latest.current.setNodes(update),
        connections: () => latest.current.connections,
      }),
    [setHistory],
  );

  return { history, setHistory, historyRef, handleRefreshMjImage };
}
