// Mount point of the image input context menu until its own module lands: it receives the frame's props and
// draws nothing.
import type { HistoryUpdate } from "../editor/types";
import type { InputImageContextMenuState } from "./canvasMenus";
import type { ConnectionRecord, LightboxSetters, NodeAccess, Setter, SlotBase } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface ImageInputContextMenuProps extends SlotBase, NodeAccess, LightboxSetters {
  inputImageContextMenu: InputImageContextMenuState;
  setInputImageContextMenu: Setter<InputImageContextMenuState>;
  setCroppingNodeId: Setter<string | null>;
  selectedNodeIds: ReadonlySet<string>;
  setConnections: Setter<ConnectionRecord[]>;
  setHistory(update: HistoryUpdate): void;
  toastError(message: string, duration?: number): void;
}

export default function ImageInputContextMenu(_props: ImageInputContextMenuProps) {
  return <PanelSlot name="image-input-context-menu" />;
}
