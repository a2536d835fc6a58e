// The multi-project store as the frame and the project panel use it: the list, the current
// project and one save or one load at a time, each reported through the progress callback.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { sleep } from "../common/sleep";
import type { EditorStore } from "../editor/store";
import { listProjectMeta, readProjectMeta, type ProjectMeta } from "./projectDb";
import {
  deleteProjectRecords, insertProjectRecords, openProjectRecords, saveProjectRecords, type ProgressReport, type SaveMode,
} from "./projectOperations";

export type { ProjectMeta } from "./projectDb";
export type { SaveMode } from "./projectOperations";

export interface ProjectManagerOptions {
  store: EditorStore;
  onProgress?: ProgressReport;
  /** Oversized media were left out of a save. */
  onStripped?: () => void;
  /** A save starts (true) or ends (false). */
  setSaving?: (saving: boolean) => void;
}

export interface ProjectManager {
  projects: ProjectMeta[];
  currentProjectId: string | null;
  currentProjectName: string | null;
  isSaving: boolean;
  isLoading: boolean;
  refreshList(): Promise<ProjectMeta[]>;
  saveProject(name: string, id?: string | null, options?: { saveMode?: SaveMode }): Promise<string>;
  openProject(id: string): Promise<void>;
  insertProject(id: string): Promise<void>;
  deleteProject(id: string): Promise<void>;
  clearCurrentProject(): void;
}

const LIST_READS = 3;
const LIST_READ_GAP_MS = 150;

export function useProjectManager({ store, onProgress, onStripped, setSaving }: ProjectManagerOptions): ProjectManager {
  const [projects, setProjects] = useState<ProjectMeta[]>([]);
  const [current, setCurrent] = useState<{ id: string | null; name: string | null }>({ id: null, name: null });
  const [isSaving, setIsSaving] = useState(false);
  const [isLoading, setIsLoading] = useState(false);
  const projectsRef = useRef(projects);
  const currentRef = useRef(current);
  currentRef.current = current;
  const callbacks = useRef({ onProgress, onStripped, setSaving });
  callbacks.current = { onProgress, onStripped, setSaving };
  const report: ProgressReport = useCallback((percent, message) => callbacks.current.onProgress?.(percent, message), []);

  const refreshList = useCallback(async (): Promise<ProjectMeta[]> => {
    try {
      const list = (await listProjectMeta()).sort((a, b) => b.updatedAt - a.updatedAt);
      projectsRef.current = list;
      setProjects(list);
      return list;
    } catch (e) {
      console.error("[ProjectManager] 读取项目列表失败:", e);
      return projectsRef.current;
    }
  }, []);

  useEffect(() => {
    void refreshList();
  }, [refreshList]);

  const saveProject = useCallback(async (name: string, id?: string | null, options?: { saveMode?: SaveMode }): Promise<string> => {
    setIsSaving(true);
    callbacks.current.setSaving?.(true);
    try {
      const saved = await saveProjectRecords(
        { store, report, onStripped: () => callbacks.current.onStripped?.() }, name, id ?? undefined, options?.saveMode ?? "workflow+assets",
      );
      setCurrent(saved);
      for (let read = 1; read <= LIST_READS; read++) {
        const list = await refreshList();
        if (list.some((p) => p.id === saved.id) || read === LIST_READS) break;
        await sleep(LIST_READ_GAP_MS);
      }
      report(100, "保存完成");
      return saved.id;
    } finally {
      setIsSaving(false);
      callbacks.current.setSaving?.(false);
      report(0, "");
    }
  }, [store, report, refreshList]);

  const load = useCallback(async (run: () => Promise<void>): Promise<void> => {
    setIsLoading(true);
    try {
      await run();
    } finally {
      setIsLoading(false);
      report(0, "");
    }
  }, [report]);

  const openProject = useCallback((id: string) => load(async () => {
    await openProjectRecords(store, id, report);
    const listed = projectsRef.current.find((p) => p.id === id) ?? (await readProjectMeta(id).catch((e: unknown) => {
      console.warn("[ProjectManager] 读取项目信息失败:", e);
      return undefined;
    }));
    if (listed) setCurrent({ id: listed.id, name: listed.name });
    report(100, "加载完成");
  }), [load, store, report]);

  const insertProject = useCallback((id: string) => load(async () => {
    await insertProjectRecords(store, id, report);
  }), [load, store, report]);

  const deleteProject = useCallback(async (id: string): Promise<void> => {
    await deleteProjectRecords(id);
    if (currentRef.current.id === id) setCurrent({ id: null, name: null });
    await refreshList();
  }, [refreshList]);

  const clearCurrentProject = useCallback(() => setCurrent({ id: null, name: null }), []);

  return useMemo(() => ({
    projects, currentProjectId: current.id, currentProjectName: current.name, isSaving, isLoading,
    refreshList, saveProject, openProject, insertProject, deleteProject, clearCurrentProject,
  }), [projects, current, isSaving, isLoading, refreshList, saveProject, openProject, insertProject, deleteProject, clearCurrentProject]);
}
