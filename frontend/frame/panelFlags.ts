// Open flags of the frame's panels and dialogs. Panels are independent: several may be open at
// once. Only the pose library's state is stored.
import { useCallback, useMemo, useState, type SetStateAction } from "react";
import { STORAGE_KEYS } from "../canvas/storageKeys";
import { useLocalStorage } from "../canvas/useLocalStorage";
import type { PanelSwitches } from "../panels/panelContext";
import { DOCKED_PANELS } from "../panels/panelTable";

export interface PanelFlags {
  historyOpen: boolean;
  historyFloating: boolean;
  charactersOpen: boolean;
  klingSubjectsOpen: boolean;
  seedanceRolesOpen: boolean;
  rhAppLibraryOpen: boolean;
  projectPanelOpen: boolean;
  chatOpen: boolean;
  chatFloating: boolean;
  scriptWriterOpen: boolean;
  scriptWriterFloating: boolean;
  alignVisible: boolean;
  projectExportOpen: boolean;
  skillToWorkflowOpen: boolean;
  settingsOpen: boolean;
  storageManageOpen: boolean;
  batchManageOpen: boolean;
  createCharacterOpen: boolean;
  klingCreatorOpen: boolean;
  newProjectSaveHint: boolean;
}

export type PanelFlag = keyof PanelFlags;

export const INITIAL_PANEL_FLAGS: Readonly<PanelFlags> = Object.freeze({
  historyOpen: false, historyFloating: false, charactersOpen: false, klingSubjectsOpen: false, seedanceRolesOpen: false,
  rhAppLibraryOpen: false, projectPanelOpen: false, chatOpen: false, chatFloating: false, scriptWriterOpen: false,
  scriptWriterFloating: false, alignVisible: false, projectExportOpen: false, skillToWorkflowOpen: false, settingsOpen: false,
  storageManageOpen: false, batchManageOpen: false, createCharacterOpen: false, klingCreatorOpen: false, newProjectSaveHint: false,
});

export interface PoseLibraryPanel {
  open: boolean;
  floating: boolean;
}

export const POSE_PANEL_DEFAULT: Readonly<PoseLibraryPanel> = Object.freeze({ open: false, floating: true });

/** A stored value of any shape becomes a valid panel state. */
export function normalisePosePanel(value: unknown): PoseLibraryPanel {
  const v = (value && typeof value === "object" ? value : {}) as Partial<Record<keyof PoseLibraryPanel, unknown>>;
  return {
    open: typeof v.open === "boolean" ? v.open : POSE_PANEL_DEFAULT.open,
    floating: typeof v.floating === "boolean" ? v.floating : POSE_PANEL_DEFAULT.floating,
  };
}

export type DockedPanelInput = PanelSwitches;

/** True while some panel takes the left side of the window: a docked record open and not floating. */
export function isDockedPanelOpen(f: DockedPanelInput): boolean {
  return DOCKED_PANELS.some((p) => f[p.flag] && !(p.floatingFlag && f[p.floatingFlag]));
}

export const TOOLBAR_LEFT_DOCKED_PX = 256;
export const TOOLBAR_LEFT_PX = 16;

export function leftToolbarLeft(docked: boolean): number {
  return docked ? TOOLBAR_LEFT_DOCKED_PX : TOOLBAR_LEFT_PX;
}

export function usePanelFlags() {
  const [flags, setFlags] = useState<PanelFlags>(INITIAL_PANEL_FLAGS);
  const [skillToWorkflowText, setSkillToWorkflowText] = useState("");
  const [storedPose, setStoredPose] = useLocalStorage<PoseLibraryPanel>(STORAGE_KEYS.POSE_LIBRARY_PANEL, POSE_PANEL_DEFAULT);
  const pose = useMemo(() => normalisePosePanel(storedPose), [storedPose]);

  const setFlag = useCallback((name: PanelFlag, value: SetStateAction<boolean>) => {
    setFlags((f) => {
      const next = typeof value === "function" ? value(f[name]) : value;
      return next === f[name] ? f : { ...f, [name]: next };
    });
  }, []);
  const toggleFlag = useCallback((name: PanelFlag) => setFlag(name, (v) => !v), [setFlag]);

  // Written on every change, as both fields.
  const setPoseLibraryOpen = useCallback((value: SetStateAction<boolean>) => {
    setStoredPose((p) => {
      const cur = normalisePosePanel(p);
      return { open: typeof value === "function" ? value(cur.open) : value, floating: cur.floating };
    });
  }, [setStoredPose]);
  const setPoseLibraryFloating = useCallback((value: SetStateAction<boolean>) => {
    setStoredPose((p) => {
      const cur = normalisePosePanel(p);
      return { open: cur.open, floating: typeof value === "function" ? value(cur.floating) : value };
    });
  }, [setStoredPose]);

  const openSkillToWorkflow = useCallback((text?: string) => {
    setSkillToWorkflowText(text ?? "");
    setFlag("skillToWorkflowOpen", true);
  }, [setFlag]);

  const docked = isDockedPanelOpen({ ...flags, poseLibraryOpen: pose.open, poseLibraryFloating: pose.floating });

  return {
    flags, setFlag, toggleFlag,
    poseLibraryOpen: pose.open, poseLibraryFloating: pose.floating, setPoseLibraryOpen, setPoseLibraryFloating,
    skillToWorkflowText, openSkillToWorkflow,
    isSidebarOpen: docked,
  };
}

export type PanelFlagsState = ReturnType<typeof usePanelFlags>;
