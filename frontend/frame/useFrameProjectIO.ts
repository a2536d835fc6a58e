// Mounts the project input and output once for the frame and hands its actions to the canvas
// keyboard, the left tool bar, the group tool bar and the selection menu.
import { useCallback, useMemo } from "react";
import type { EditorStore } from "../editor/store";
import { HIDDEN_MENUS } from "../panels/canvasMenus";
import { mergeImportedCharacters } from "../panels/libraries/characters";
import { useProjectIO } from "../project/useProjectIO";
import { errorText } from "../shell";
import type { FrameLayout } from "./useFrameLayout";

export function useFrameProjectIO(store: EditorStore, layout: FrameLayout) {
  const { setSelectionContextMenu } = layout.menus;
  const closeSelectionMenu = useCallback(() => setSelectionContextMenu(HIDDEN_MENUS.selection), [setSelectionContextMenu]);
  const io = useProjectIO({ store, onProgress: layout.projectProgress.report, closeSelectionMenu, mergeCharacters: mergeImportedCharacters });
  const { setFlag } = layout.panels;
  const { exportGroupWorkflow } = io;
  return useMemo(
    () => ({
      handleSaveSelectedWorkflow: io.handleSaveSelectedWorkflow,
      onImportWorkflow: io.handleImportWorkflow,
      // Ctrl+S opens the project dialog.
      onSave: () => setFlag("projectExportOpen", true),
      onExportWorkflow: (groupId: string) => {
        exportGroupWorkflow(groupId).catch((e: unknown) => console.error("[Workflow] 导出分组工作流失败:", errorText(e)));
      },
    }),
    [io.handleSaveSelectedWorkflow, io.handleImportWorkflow, exportGroupWorkflow, setFlag],
  );
}
