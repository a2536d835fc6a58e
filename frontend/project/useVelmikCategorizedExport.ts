// The dialog's export: one run at a time over the editor store's current snapshot.
import { useCallback, useRef } from "react";
import { useEditorStore } from "../editor/context";
import { exportContainer, ExportRun, type ExportOutcome, type ExportRunOptions } from "./containerExport";
import type { ProjectProgress } from "./useVelmikCategorizedImport";

export type { ExportOutcome, ExportRunOptions } from "./containerExport";

export interface VelmikExport {
  exportToVelmikContainer(mode: "by-type", containerPath: string, onProgress: ProjectProgress, options: ExportRunOptions): Promise<ExportOutcome>;
  /** Sets the running export's cancellation flag; false when there is none or the backend is already writing. */
  cancelExport(): boolean;
}

export function useVelmikCategorizedExport(): VelmikExport {
  const store = useEditorStore();
  const current = useRef<ExportRun | null>(null);

  const exportToVelmikContainer = useCallback<VelmikExport["exportToVelmikContainer"]>(
    async (_mode, containerPath, onProgress, options) => {
      const run = new ExportRun();
      current.current = run;
      try {
        return await exportContainer(store.getState(), containerPath, onProgress, options, run);
      } finally {
        if (current.current === run) current.current = null;
      }
    },
    [store],
  );

  const cancelExport = useCallback(() => current.current?.cancel() ?? false, []);
  return { exportToVelmikContainer, cancelExport };
}
