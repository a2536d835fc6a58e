// Mount point of the batch material management dialog until its own module lands: it receives the frame's props and
// draws nothing.
import type { LightboxItem } from "../editor/types";
import type { DialogSlot, HistoryAccess, ToastCalls } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface BatchManageDialogProps extends DialogSlot, HistoryAccess, ToastCalls {
  setLightboxItem(item: LightboxItem | null): void;
}

export default function BatchManageDialog(props: BatchManageDialogProps) {
  return <PanelSlot name="batch-manage-dialog" open={props.isOpen} />;
}
