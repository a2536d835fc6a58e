// The local storage management dialog as the panel table mounts it.
import type { DialogSlot, HistoryAccess, NodeRecord } from "./slotTypes";
import type { StorageAutoSaveServices } from "./storage/autoSaveServices";
import { StorageManageModal } from "./storage/StorageManageModal";

export type { StorageAutoSaveServices };

export interface StorageDialogProps extends DialogSlot, HistoryAccess, Partial<StorageAutoSaveServices> {
  nodes: NodeRecord[];
}

export default function StorageDialog({ setHistory, ...props }: StorageDialogProps) {
  return <StorageManageModal {...props} onSetHistory={setHistory} />;
}
