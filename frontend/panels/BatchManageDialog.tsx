// The batch material management dialog as the panel table mounts it; the selection lives in the
// editor store so it survives closing the dialog.
import { useEditor } from "../editor/context";
import type { LightboxItem } from "../editor/types";
import { BatchManageModal } from "./batch/BatchManageModal";
import type { DialogSlot, HistoryAccess, ToastCalls } from "./slotTypes";

export interface BatchManageDialogProps extends DialogSlot, HistoryAccess, ToastCalls {
  setLightboxItem(item: LightboxItem | null): void;
  setLightboxOpen?(open: boolean): void;
}

export default function BatchManageDialog(props: BatchManageDialogProps) {
  const selected = useEditor((s) => s.batchSelectedIds);
  const setSelected = useEditor((s) => s.setBatchSelectedIds);
  return (
    <BatchManageModal
      isOpen={props.isOpen}
      onClose={props.onClose}
      isDark={props.isDark}
      history={props.history}
      batchSelectedIds={selected}
      onSetBatchSelectedIds={setSelected}
      onSetHistory={props.setHistory}
      onSetLightboxItem={props.setLightboxItem}
      onSetLightboxOpen={props.setLightboxOpen}
      toastSuccess={props.toastSuccess}
      toastError={props.toastError}
    />
  );
}
