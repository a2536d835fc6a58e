// Mount point of the local storage management dialog until its own module lands: it receives the frame's props and
// draws nothing.
import type { DialogSlot, HistoryAccess, NodeRecord } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface StorageDialogProps extends DialogSlot, HistoryAccess {
  nodes: NodeRecord[];
}

export default function StorageDialog(props: StorageDialogProps) {
  return <PanelSlot name="storage-dialog" open={props.isOpen} />;
}
