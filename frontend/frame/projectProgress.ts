// Progress of a project import or export as the project input/output service reports it.
import { useCallback, useEffect, useRef, useState } from "react";

export interface ProjectProgressState {
  visible: boolean;
  progress: number;
  status: string;
  type: "import" | "export";
}

export const PROJECT_PROGRESS_INITIAL: ProjectProgressState = { visible: false, progress: 0, status: "", type: "import" };
/** A failure stays long enough to be read; a finished run briefly shows its 100 %. */
export const FAILED_HIDE_MS = 3000;
export const DONE_HIDE_MS = 500;

export type ProjectProgressReport = (progress: number, status: string, type?: "import" | "export") => void;

export function useProjectProgress(): { state: ProjectProgressState; report: ProjectProgressReport } {
  const [state, setState] = useState<ProjectProgressState>(PROJECT_PROGRESS_INITIAL);
  const hideTimer = useRef<ReturnType<typeof setTimeout>>();

  const report = useCallback<ProjectProgressReport>((progress, status, type = "export") => {
    // A newer report owns the overlay; an older run's pending hide must not close it.
    clearTimeout(hideTimer.current);
    setState({ visible: progress !== 0, progress: Math.max(0, progress), status, type });
    const hideAfter = progress < 0 ? FAILED_HIDE_MS : progress >= 100 ? DONE_HIDE_MS : null;
    if (hideAfter !== null) hideTimer.current = setTimeout(() => setState((s) => ({ ...s, visible: false })), hideAfter);
  }, []);

  useEffect(() => () => clearTimeout(hideTimer.current), []);
  return { state, report };
}
