// Mount point of the local storage management dialog until its own module lands: it receives the frame's props and
// draws nothing.
import type { DialogSlot, HistoryAccess, NodeRecord } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

/** The autosave switch, interval, immediate save and autosave import, as the frame hands them over. */
export interface StorageAutoSaveServices {
  autosaveEnabled: boolean;
  autosaveIntervalMinutes: number;
  onAutoSaveConfigChange(enabled: boolean, intervalMinutes: number): void;
  /** Resolves to the written file's path, or null when nothing was written. */
  onSaveNow(): Promise<string | null>;
  /** Resolves to true when the canvas was restored, false when no file was chosen. */
  onImportAutoSaveJson(): Promise<boolean>;
}

export interface StorageDialogProps extends DialogSlot, HistoryAccess, Partial<StorageAutoSaveServices> {
  nodes: NodeRecord[];
}

export default function StorageDialog(props: StorageDialogProps) {
  return <PanelSlot name="storage-dialog" open={props.isOpen} />;
}
