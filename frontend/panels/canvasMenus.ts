// Open state of the canvas context menus that the frame mounts, and of the frame's main dialogs
// and the lightbox. Each hidden state is its fields with `visible` false.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { HIDDEN_ADD_NODE_MENU, type AddNodeMenuState } from "../canvas/contextMenuState";
import { useEditor } from "../editor/context";
import { HIDDEN_INPUT_IMAGE_MENU, type InputImageContextMenuState } from "../editor/store";
import type { PanelFlag } from "../editor/panelFlagRecords";
import type { HistoryItem, LightboxItem } from "../editor/types";

export type { AddNodeMenuState, InputImageContextMenuState };

export interface MenuAt {
  visible: boolean;
  x: number;
  y: number;
}
export interface HistoryContextMenuState extends MenuAt {
  worldX: number;
  worldY: number;
  item: HistoryItem | null;
}
export interface PreviewContextMenuState extends MenuAt {
  item: unknown;
}
export interface FrameContextMenuState extends MenuAt {
  nodeId: string | null;
  frame: { url: string; time: number } | null;
}

const AT = { visible: false, x: 0, y: 0 } as const;
export const HIDDEN_MENUS = {
  addNode: HIDDEN_ADD_NODE_MENU as AddNodeMenuState,
  selection: { ...AT } as MenuAt,
  preview: { ...AT, item: null } as PreviewContextMenuState,
  inputImage: HIDDEN_INPUT_IMAGE_MENU,
  history: { ...AT, worldX: 0, worldY: 0, item: null } as HistoryContextMenuState,
  frame: { ...AT, nodeId: null, frame: null } as FrameContextMenuState,
};

export function useCanvasMenus() {
  const [contextMenu, setContextMenu] = useState<AddNodeMenuState>(HIDDEN_MENUS.addNode);
  const [selectionContextMenu, setSelectionContextMenu] = useState<MenuAt>(HIDDEN_MENUS.selection);
  const [previewContextMenu, setPreviewContextMenu] = useState<PreviewContextMenuState>(HIDDEN_MENUS.preview);
  // The picture menu lives in the store: the node body and code outside React open and close it.
  const inputImageContextMenu = useEditor((s) => s.inputImageContextMenu);
  const setInputImageContextMenu = useEditor((s) => s.setInputImageContextMenu);
  const [historyContextMenu, setHistoryContextMenu] = useState<HistoryContextMenuState>(HIDDEN_MENUS.history);
  const [frameContextMenu, setFrameContextMenu] = useState<FrameContextMenuState>(HIDDEN_MENUS.frame);
  const [croppingNodeId, setCroppingNodeId] = useState<string | null>(null);
  const closeAllMenus = useCallback(() => {
    setContextMenu(HIDDEN_MENUS.addNode);
    setSelectionContextMenu(HIDDEN_MENUS.selection);
    setPreviewContextMenu(HIDDEN_MENUS.preview);
    setInputImageContextMenu(HIDDEN_MENUS.inputImage);
    setHistoryContextMenu(HIDDEN_MENUS.history);
    setFrameContextMenu(HIDDEN_MENUS.frame);
  }, [setInputImageContextMenu]);
  return useMemo(
    () => ({
      contextMenu, setContextMenu, selectionContextMenu, setSelectionContextMenu, previewContextMenu, setPreviewContextMenu, inputImageContextMenu, setInputImageContextMenu,
      historyContextMenu, setHistoryContextMenu, frameContextMenu, setFrameContextMenu, croppingNodeId, setCroppingNodeId, closeAllMenus,
    }),
    [contextMenu, selectionContextMenu, previewContextMenu, inputImageContextMenu, setInputImageContextMenu, historyContextMenu, frameContextMenu, croppingNodeId, closeAllMenus],
  );
}

export type CanvasMenus = ReturnType<typeof useCanvasMenus>;

/** The dialogs `closeAllModals` closes besides the lightbox. */
export const MODAL_FLAGS = [
  "settingsOpen", "storageManageOpen", "historyOpen", "createCharacterOpen", "batchManageOpen", "skillToWorkflowOpen",
] as const satisfies readonly PanelFlag[];

/** The closing viewer keeps its item this long, so it still has its content while it fades. */
export const LIGHTBOX_CLEAR_MS = 300;

/** The lightbox item and the open flags of the frame's main dialogs; most flags live in the store. */
export function useModalFlags() {
  const flags = useEditor((s) => s.panelFlags);
  const setPanelFlag = useEditor((s) => s.setPanelFlag);
  const [lightboxItem, setLightboxItem] = useState<LightboxItem | null>(null);
  const [lightboxOpen, setLightboxOpenState] = useState(false);
  const [promptLibraryEditorOpen, setPromptLibraryEditorOpen] = useState(false);
  const [localCacheSettingsOpen, setLocalCacheSettingsOpen] = useState(false);
  const clearTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancelClear = useCallback(() => {
    if (clearTimer.current !== null) clearTimeout(clearTimer.current);
    clearTimer.current = null;
  }, []);
  useEffect(() => cancelClear, [cancelClear]);
  const setLightboxOpen = useCallback((open: boolean) => {
    if (open) cancelClear();
    setLightboxOpenState(open);
  }, [cancelClear]);
  const openLightbox = useCallback((item: LightboxItem) => {
    cancelClear();
    setLightboxItem(item);
    setLightboxOpenState(true);
  }, [cancelClear]);
  const closeLightbox = useCallback(() => {
    setLightboxOpenState(false);
    cancelClear();
    clearTimer.current = setTimeout(() => {
      clearTimer.current = null;
      setLightboxItem(null);
    }, LIGHTBOX_CLEAR_MS);
  }, [cancelClear]);
  const closeAllModals = useCallback(() => {
    setLightboxOpenState(false);
    for (const f of MODAL_FLAGS) setPanelFlag(f, false);
    setPromptLibraryEditorOpen(false);
    setLocalCacheSettingsOpen(false);
  }, [setPanelFlag]);
  const flagSetter = useCallback((name: PanelFlag) => (open: boolean) => setPanelFlag(name, open), [setPanelFlag]);
  return useMemo(
    () => ({
      lightboxItem, setLightboxItem, lightboxOpen, setLightboxOpen, openLightbox, closeLightbox, closeAllModals,
      settingsOpen: flags.settingsOpen, setSettingsOpen: flagSetter("settingsOpen"),
      storageManageOpen: flags.storageManageOpen, setStorageManageOpen: flagSetter("storageManageOpen"),
      historyOpen: flags.historyOpen, setHistoryOpen: flagSetter("historyOpen"),
      createCharacterOpen: flags.createCharacterOpen, setCreateCharacterOpen: flagSetter("createCharacterOpen"),
      batchManageOpen: flags.batchManageOpen, setBatchManageOpen: flagSetter("batchManageOpen"),
      skillToWorkflowOpen: flags.skillToWorkflowOpen, setSkillToWorkflowOpen: flagSetter("skillToWorkflowOpen"),
      promptLibraryEditorOpen, setPromptLibraryEditorOpen, localCacheSettingsOpen, setLocalCacheSettingsOpen,
    }),
    [lightboxItem, lightboxOpen, setLightboxOpen, openLightbox, closeLightbox, closeAllModals, flags, flagSetter, promptLibraryEditorOpen, localCacheSettingsOpen],
  );
}

export type ModalFlags = ReturnType<typeof useModalFlags>;
