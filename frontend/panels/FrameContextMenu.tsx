// Mount point of the video frame context menu until its own module lands: it receives the frame's props and
// draws nothing.
import type { FrameContextMenuState } from "./canvasMenus";
import type { CanvasView, NodeAccess, NodeRecord, Setter, SlotBase } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface FrameContextMenuProps extends SlotBase, NodeAccess {
  frameContextMenu: FrameContextMenuState;
  setFrameContextMenu: Setter<FrameContextMenuState>;
  view: CanvasView;
  selectedNodeId: string | null;
  updateNode(id: string, patch: Partial<NodeRecord>): void;
}

export default function FrameContextMenu(_props: FrameContextMenuProps) {
  return <PanelSlot name="frame-context-menu" />;
}
