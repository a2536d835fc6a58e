// The frame-side state of the layout around the canvas: panel flags, toasts, progress reports,
// the lightbox, the canvas menus and the left tool bar's actions.
import { useCallback, useEffect, useMemo, useRef, useState, type Dispatch, type SetStateAction } from "react";
import type { LeftToolbarProps } from "../canvas/chrome/LeftToolbar";
import { useCanvasMenus } from "../panels/canvasMenus";
import { useToast } from "../panels/useToast";
import type { ActiveTool } from "./annotations";
import { createDownloadToastReporter, downloadFolderText, storedDownloadFolder } from "./downloadToasts";
import { useDownloadState } from "./downloadState";
import { useLightboxState } from "./lightbox";
import { leftToolbarLeft, usePanelFlags } from "./panelFlags";
import { PRELOADED_PANELS, schedulePanelPreload } from "./panelPreload";
import { useProjectProgress } from "./projectProgress";
import { useSaveIndicator } from "./saveIndicator";

export const CANVAS_FADE_IN_AFTER_MS = 80;

export interface FrameLayoutInput {
  setActiveTool: Dispatch<SetStateAction<ActiveTool>>;
  setEditingProjectName: Dispatch<SetStateAction<boolean>>;
}

type PanelToolbarProps = Omit<LeftToolbarProps, "collapsed" | "onToggleCollapsed" | "isDark" | "textToolActive" | "doodleToolActive" | "hideConnections" | "onToggleTextTool" | "onToggleDoodleTool" | "onToggleConnections">;

export function useFrameLayout({ setActiveTool, setEditingProjectName }: FrameLayoutInput) {
  const panels = usePanelFlags();
  const toast = useToast();
  const projectProgress = useProjectProgress();
  const saveIndicator = useSaveIndicator(toast.success);
  const download = useDownloadState();
  const lightbox = useLightboxState();
  const menus = useCanvasMenus();
  const projectNameInputRef = useRef<HTMLInputElement>(null);

  const [canvasVisible, setCanvasVisible] = useState(false);
  useEffect(() => {
    const t = setTimeout(() => setCanvasVisible(true), CANVAS_FADE_IN_AFTER_MS);
    return () => clearTimeout(t);
  }, []);
  useEffect(() => schedulePanelPreload(PRELOADED_PANELS), []);

  const { flags, setFlag, toggleFlag, setPoseLibraryOpen, openSkillToWorkflow } = panels;
  // Handlers run from clicks; the latest flags make their log lines tell the state clicked on.
  const flagsRef = useRef(flags);
  flagsRef.current = flags;

  const leftToolbar = useMemo<PanelToolbarProps & { left: number }>(() => ({
    left: leftToolbarLeft(panels.isSidebarOpen),
    historyOpen: flags.historyOpen,
    charactersOpen: flags.charactersOpen,
    klingSubjectsOpen: flags.klingSubjectsOpen,
    seedanceRolesOpen: flags.seedanceRolesOpen,
    rhAppLibraryOpen: flags.rhAppLibraryOpen,
    projectPanelOpen: flags.projectPanelOpen,
    scriptWriterOpen: flags.scriptWriterOpen,
    poseLibraryOpen: panels.poseLibraryOpen,
    chatOpen: flags.chatOpen,
    onToggleHistory: () => {
      console.log("[App] 点击历史记录按钮，当前 historyOpen:", flagsRef.current.historyOpen);
      setActiveTool("history");
      toggleFlag("historyOpen");
    },
    onToggleCharacters: () => {
      console.log("[App] 点击角色库按钮，当前 charactersOpen:", flagsRef.current.charactersOpen);
      setActiveTool("characters");
      toggleFlag("charactersOpen");
    },
    onToggleKlingSubjects: () => {
      console.log("[App] 点击可灵主体库按钮，当前 klingSubjectsOpen:", flagsRef.current.klingSubjectsOpen);
      setActiveTool("kling-subjects");
      toggleFlag("klingSubjectsOpen");
    },
    onToggleSeedanceRoles: () => {
      setActiveTool("seedance-roles");
      toggleFlag("seedanceRolesOpen");
    },
    onToggleRhAppLibrary: () => {
      setActiveTool("rh-app-library");
      toggleFlag("rhAppLibraryOpen");
    },
    onToggleProjectPanel: () => toggleFlag("projectPanelOpen"),
    onToggleScriptWriter: () => toggleFlag("scriptWriterOpen"),
    onTogglePoseLibrary: () => setPoseLibraryOpen((v) => !v),
    onToggleChat: () => {
      console.log("[App] 点击对话按钮，当前 isChatOpen:", flagsRef.current.chatOpen);
      toggleFlag("chatOpen");
    },
    onSaveProject: () => setFlag("projectExportOpen", true),
    onOpenSkillToWorkflow: () => openSkillToWorkflow(""),
    onToggleAlignPanel: () => toggleFlag("alignVisible"),
  }), [flags, panels.isSidebarOpen, panels.poseLibraryOpen, setActiveTool, toggleFlag, setFlag, setPoseLibraryOpen, openSkillToWorkflow]);

  const onEditProjectNameStart = useCallback(() => {
    setEditingProjectName(true);
    // The field exists only after the next render.
    setTimeout(() => projectNameInputRef.current?.focus(), 0);
  }, [setEditingProjectName]);
  const onEditProjectNameEnd = useCallback(() => {
    setEditingProjectName(false);
    setFlag("newProjectSaveHint", false);
  }, [setEditingProjectName, setFlag]);

  const { loading, updateToast, removeToast, success, error } = toast;
  const downloadToasts = useMemo(
    () => createDownloadToastReporter({ loading, updateToast, removeToast, success, error }, (written) => downloadFolderText(written ?? storedDownloadFolder(), navigator.userAgent)),
    [loading, updateToast, removeToast, success, error],
  );

  const topBar = {
    isSidebarOpen: panels.isSidebarOpen,
    projectNameInputRef,
    showNewProjectSaveHint: flags.newProjectSaveHint,
    isDownloading: download.downloadState.isDownloading,
    downloadProgress: download.downloadState.progress,
    onEditProjectNameStart,
    onEditProjectNameEnd,
  };

  return { panels, toast, projectProgress, saveIndicator, download, downloadToasts, lightbox, menus, canvasVisible, leftToolbar, topBar };
}

export type FrameLayout = ReturnType<typeof useFrameLayout>;
