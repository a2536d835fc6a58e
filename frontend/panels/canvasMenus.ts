// Open state of the canvas context menus that the frame mounts. Each hidden state is its
// fields with `visible` false.
import { useCallback, useMemo, useState } from "react";
import { useEditor } from "../editor/context";
import { HIDDEN_INPUT_IMAGE_MENU, type InputImageContextMenuState } from "../editor/store";
import type { HistoryItem } from "../editor/types";

export type { InputImageContextMenuState };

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
  selection: { ...AT } as MenuAt,
  preview: { ...AT, item: null } as PreviewContextMenuState,
  inputImage: HIDDEN_INPUT_IMAGE_MENU,
  history: { ...AT, worldX: 0, worldY: 0, item: null } as HistoryContextMenuState,
  frame: { ...AT, nodeId: null, frame: null } as FrameContextMenuState,
};

export function useCanvasMenus() {
  const [selectionContextMenu, setSelectionContextMenu] = useState<MenuAt>(HIDDEN_MENUS.selection);
  const [previewContextMenu, setPreviewContextMenu] = useState<PreviewContextMenuState>(HIDDEN_MENUS.preview);
  // The picture menu lives in the store: the node body and code outside React open and close it.
  const inputImageContextMenu = useEditor((s) => s.inputImageContextMenu);
  const setInputImageContextMenu = useEditor((s) => s.setInputImageContextMenu);
  const [historyContextMenu, setHistoryContextMenu] = useState<HistoryContextMenuState>(HIDDEN_MENUS.history);
  const [frameContextMenu, setFrameContextMenu] = useState<FrameContextMenuState>(HIDDEN_MENUS.frame);
  const [croppingNodeId, setCroppingNodeId] = useState<string | null>(null);
  const closeAllMenus = useCallback(() => {
    setSelectionContextMenu(HIDDEN_MENUS.selection);
    setPreviewContextMenu(HIDDEN_MENUS.preview);
    setInputImageContextMenu(HIDDEN_MENUS.inputImage);
    setHistoryContextMenu(HIDDEN_MENUS.history);
    setFrameContextMenu(HIDDEN_MENUS.frame);
  }, [setInputImageContextMenu]);
  return useMemo(
    () => ({
      selectionContextMenu, setSelectionContextMenu, previewContextMenu, setPreviewContextMenu, inputImageContextMenu, setInputImageContextMenu,
      historyContextMenu, setHistoryContextMenu, frameContextMenu, setFrameContextMenu, croppingNodeId, setCroppingNodeId, closeAllMenus,
    }),
    [selectionContextMenu, previewContextMenu, inputImageContextMenu, setInputImageContextMenu, historyContextMenu, frameContextMenu, croppingNodeId, closeAllMenus],
  );
}

export type CanvasMenus = ReturnType<typeof useCanvasMenus>;
