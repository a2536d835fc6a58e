// The panel flags as the layout reads them: the store's flags, the pose library's stored state
// and the docked-panel rule. Only the pose library's state is stored.
import { useCallback, useMemo, type SetStateAction } from "react";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import { STORAGE_KEYS } from "../canvas/storageKeys";
import { useLocalStorage } from "../canvas/useLocalStorage";
import type { PanelSwitches } from "../panels/panelContext";
import { DOCKED_PANELS } from "../panels/panelTable";
import { useEditorStore } from "../editor/context";
import type { PanelFlag } from "../editor/panelFlagRecords";
import type { EditorStore } from "../editor/store";

export { INITIAL_PANEL_FLAGS, type PanelFlag, type PanelFlags } from "../editor/panelFlagRecords";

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

/** The store's panel flags, with the pose library's stored state beside them. */
export function usePanelFlags(given?: EditorStore) {
  const fromContext = useEditorStore();
  const store = given ?? fromContext;
  const { flags, skillToWorkflowText } = useStore(store, useShallow((s) => ({ flags: s.panelFlags, skillToWorkflowText: s.skillToWorkflowText })));
  const { setPanelFlag: setFlag, openSkillToWorkflow } = store.getState();
  const [storedPose, setStoredPose] = useLocalStorage<PoseLibraryPanel>(STORAGE_KEYS.POSE_LIBRARY_PANEL, POSE_PANEL_DEFAULT);
  const pose = useMemo(() => normalisePosePanel(storedPose), [storedPose]);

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

  const docked = isDockedPanelOpen({ ...flags, poseLibraryOpen: pose.open, poseLibraryFloating: pose.floating });

  return {
    flags, setFlag, toggleFlag,
    poseLibraryOpen: pose.open, poseLibraryFloating: pose.floating, setPoseLibraryOpen, setPoseLibraryFloating,
    skillToWorkflowText, openSkillToWorkflow,
    isSidebarOpen: docked,
  };
}

export type PanelFlagsState = ReturnType<typeof usePanelFlags>;
