// The frame's autosave: the stored switch and interval, the timer over the editor store's
// document, its toasts, the last save time the close rule reads, and the history link-up.
import { useCallback, useEffect, useMemo, useState } from "react";
import { useStore } from "zustand";
import type { EditorStore } from "../editor/store";
import type { HistoryItem, HistoryUpdate } from "../editor/types";
import type { StorageAutoSaveServices } from "../panels/StorageDialog";
import { errorText } from "../shell";
import { loadAutoSaveConfig, saveAutoSaveConfig } from "../project/autoSaveSettings";
import { useAutoSave } from "../project/useAutoSave";
import { useHistoryAssetSync } from "../project/useHistoryAssetSync";
import type { ProjectProgressReport } from "./projectProgress";

export const AUTOSAVE_SUCCESS_TOAST = "已自动保存成功";

export interface FrameAutoSaveOptions {
  store: EditorStore;
  history: HistoryItem[];
  setHistory(update: HistoryUpdate): void;
  toast: { success(message: string): unknown; error(message: string): unknown };
  /** The frame's project progress overlay, for the autosave import. */
  reportProgress?: ProjectProgressReport;
}

export function useFrameAutoSave({ store, history, setHistory, toast, reportProgress }: FrameAutoSaveOptions): StorageAutoSaveServices {
  const [config, setConfig] = useState(loadAutoSaveConfig);
  const nodes = useStore(store, (s) => s.nodes);
  const connections = useStore(store, (s) => s.connections);
  const groups = useStore(store, (s) => s.groups);
  const view = useStore(store, (s) => s.view);
  const projectName = useStore(store, (s) => s.projectName);
  const { replaceDocument, setProjectName, setLastAutoSaveTime } = store.getState();
  const { success, error } = toast;
  const autoSave = useAutoSave({
    enabled: config.enabled, intervalMinutes: config.intervalMinutes, nodes, connections, groups, view, projectName, history,
    replaceDocument, setProjectName,
    onSaveSuccess: () => success(AUTOSAVE_SUCCESS_TOAST),
    onSaveFailure: (message) => error(message),
  });
  useEffect(() => {
    if (autoSave.lastSaveTime !== null) setLastAutoSaveTime(autoSave.lastSaveTime);
  }, [autoSave.lastSaveTime, setLastAutoSaveTime]);
  useHistoryAssetSync(history, setHistory);

  const { saveNow, importAutoSaveJson } = autoSave;
  const onAutoSaveConfigChange = useCallback((enabled: boolean, minutes: number) => setConfig(saveAutoSaveConfig(enabled, minutes)), []);
  // The overlay must not stay up when the user picks no file or the import fails.
  const onImportAutoSaveJson = useCallback(async () => {
    const report = reportProgress && ((percent: number, message: string) => reportProgress(percent, message, "import"));
    try {
      const restored = await importAutoSaveJson(report);
      if (!restored) report?.(0, "");
      return restored;
    } catch (e) {
      report?.(-1, errorText(e));
      throw e;
    }
  }, [importAutoSaveJson, reportProgress]);
  return useMemo(
    () => ({
      autosaveEnabled: config.enabled, autosaveIntervalMinutes: config.intervalMinutes, onAutoSaveConfigChange, onSaveNow: saveNow,
      onImportAutoSaveJson,
    }),
    [config, onAutoSaveConfigChange, saveNow, onImportAutoSaveJson],
  );
}
