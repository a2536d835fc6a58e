// The welcome's actions on the project list: open a recent project, or start a new one.
import { useCallback, useState } from "react";
import type { ProjectManager } from "../../project/useProjectManager";

export const NAME_FOCUS_DELAY_MS = 150;

export interface WelcomeInput {
  projects: ProjectManager;
  setProjectName(name: string): void;
  toastSuccess(message: string): void;
  toastError(message: string): void;
  showNewProjectHint(): void;
  startEditingName(): void;
  focusName(): void;
}

export function useWelcomeBar(input: WelcomeInput) {
  const [dismissed, setDismissed] = useState(false);
  const { projects, setProjectName, toastSuccess, toastError, showNewProjectHint, startEditingName, focusName } = input;
  const { refreshList, openProject, clearCurrentProject } = projects;
  const dismiss = useCallback(() => setDismissed(true), []);
  const onRefreshList = useCallback(() => {
    refreshList().catch((e: unknown) => console.error("[App] 刷新项目列表失败:", e));
  }, [refreshList]);
  const onOpenProject = useCallback(
    (id: string, name: string) => {
      openProject(id).then(
        () => {
          if (name) setProjectName(name);
          setDismissed(true);
          toastSuccess("项目已打开");
        },
        (e: unknown) => toastError(e instanceof Error && e.message ? e.message : "打开失败"),
      );
    },
    [openProject, setProjectName, toastSuccess, toastError],
  );
  const onCreateNew = useCallback(() => {
    clearCurrentProject();
    setDismissed(true);
    showNewProjectHint();
    startEditingName();
    setTimeout(focusName, NAME_FOCUS_DELAY_MS);
    toastSuccess("请在左上角输入项目名称");
  }, [clearCurrentProject, showNewProjectHint, startEditingName, focusName, toastSuccess]);
  return { dismissed, dismiss, onRefreshList, onOpenProject, onCreateNew };
}
