// What the frame hands the project panel: the multi-project store's state and its calls, each
// already wired to the frame's toasts.
import type { ProjectMeta, SaveMode } from "../../project/useProjectManager";

export type { ProjectMeta, SaveMode };

export interface ProjectPanelServices {
  projects: readonly ProjectMeta[];
  currentProjectId: string | null;
  currentProjectName: string | null;
  isSaving: boolean;
  isLoading: boolean;
  progress: { percent: number; message: string };
  onRefreshList(): Promise<unknown>;
  onSaveCurrent(saveMode: SaveMode): Promise<void>;
  onSaveAs(name: string, saveMode: SaveMode): Promise<void>;
  onOpen(id: string, name?: string): Promise<void>;
  onInsert(id: string): Promise<void>;
  onDelete(id: string): Promise<void>;
}
