// Mount point of the preview context menu until its own module lands: it receives the frame's props and
// draws nothing.
import type { PreviewContextMenuState } from "./canvasMenus";
import type { CanvasView, ConnectionRecord, HistoryAccess, LightboxSetters, NodeAccess, Setter, SlotBase, ToastCalls } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface PreviewContextMenuProps extends SlotBase, NodeAccess, HistoryAccess, LightboxSetters, ToastCalls {
  previewContextMenu: PreviewContextMenuState;
  setPreviewContextMenu: Setter<PreviewContextMenuState>;
  setCroppingNodeId: Setter<string | null>;
  view: CanvasView;
  selectedNodeIds: ReadonlySet<string>;
  setConnections: Setter<ConnectionRecord[]>;
}

export default function PreviewContextMenu(_props: PreviewContextMenuProps) {
  return <PanelSlot name="preview-context-menu" />;
}
