// Mount point of the history context menu until its own module lands: it receives the frame's props and
// draws nothing.
import type { RefObject } from "react";
import type { HistoryContextMenuState } from "./canvasMenus";
import type { CanvasView, NodeAccess, Setter, SlotBase, ToastCalls } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface HistoryContextMenuProps extends SlotBase, NodeAccess, ToastCalls {
  historyContextMenu: HistoryContextMenuState;
  setHistoryContextMenu: Setter<HistoryContextMenuState>;
  view: CanvasView;
  selectedNodeId: string | null;
  canvasRef: RefObject<HTMLDivElement>;
}

export default function HistoryContextMenu(_props: HistoryContextMenuProps) {
  return <PanelSlot name="history-context-menu" />;
}
