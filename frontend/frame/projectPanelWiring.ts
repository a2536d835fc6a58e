// The project panel's calls on the multi-project store, each ending in the frame's toast.
import type { ProjectManager } from "../project/useProjectManager";
import type { ProjectPanelServices } from "../panels/projectPanel/projectPanelTypes";

export interface ProjectPanelWiring {
  manager: ProjectManager;
  progress: { percent: number; message: string };
  toast: { success(message: string): unknown; error(message: string): unknown };
  setProjectName(name: string): void;
  closePanel(): void;
}

export const NEEDS_SAVE_AS = "请先点击「另存为」保存当前工作流";

const messageOf = (e: unknown, fallback: string): string => (e instanceof Error && e.message ? e.message : fallback);

export function projectPanelServices({ manager: m, progress, toast, setProjectName, closePanel }: ProjectPanelWiring): ProjectPanelServices {
  const run = async (work: () => Promise<unknown>, done: string, failed: string): Promise<boolean> => {
    try {
      await work();
      toast.success(done);
      return true;
    } catch (e) {
      console.error(`[App] ${failed}:`, e);
      toast.error(messageOf(e, failed));
      return false;
    }
  };
  return {
    projects: m.projects,
    currentProjectId: m.currentProjectId,
    currentProjectName: m.currentProjectName,
    isSaving: m.isSaving,
    isLoading: m.isLoading,
    progress,
    onRefreshList: m.refreshList,
    onSaveCurrent: async (saveMode) => {
      const { currentProjectId: id, currentProjectName: name } = m;
      if (!id || !name) {
        toast.error(NEEDS_SAVE_AS);
        return;
      }
      await run(() => m.saveProject(name, id, { saveMode }), "项目已保存", "保存失败");
    },
    onSaveAs: async (name, saveMode) => {
      await run(() => m.saveProject(name, undefined, { saveMode }), "已另存为新项目", "另存为失败");
    },
    onOpen: async (id, name) => {
      await run(async () => {
        await m.openProject(id);
        if (name) setProjectName(name);
        closePanel();
      }, "项目已打开", "打开失败");
    },
    onInsert: async (id) => {
      await run(() => m.insertProject(id), "项目已插入到画布", "插入失败");
    },
    onDelete: async (id) => {
      await run(() => m.deleteProject(id), "项目已删除", "删除失败");
    },
  };
}
