// The frame's hold on the multi-project store: the saving strip's reports and the quick save.
import { useCallback, useRef } from "react";
import type { EditorStore } from "../editor/store";
import { UNTITLED_PROJECT } from "../editor/store";
import { useProjectManager } from "../project/useProjectManager";
import type { SaveReporter } from "./saveIndicator";

export const QUICK_SAVED = "项目已保存";
export const SAVE_FAILED = "保存失败";

export function useFrameProjects(store: EditorStore, reporter: SaveReporter, toast: { success(m: string): unknown; error(m: string): unknown }) {
  const projects = useProjectManager({ store, onProgress: reporter.onProgress, onStripped: reporter.onStripped, setSaving: reporter.setSaving });
  const latest = useRef({ projects, toast });
  latest.current = { projects, toast };

  // Into the open project under its name, else a new project named after the canvas.
  const onQuickSave = useCallback(async () => {
    const { projects: p, toast: t } = latest.current;
    const open = p.currentProjectId !== null;
    const name = (open ? p.currentProjectName : null) || store.getState().projectName || UNTITLED_PROJECT;
    try {
      await p.saveProject(name, open ? p.currentProjectId : undefined, { saveMode: "workflow+assets" });
      t.success(QUICK_SAVED);
    } catch (e) {
      console.error("[App] 快速保存失败:", e);
      t.error(e instanceof Error && e.message ? e.message : SAVE_FAILED);
    }
  }, [store]);

  return { projects, onQuickSave };
}
