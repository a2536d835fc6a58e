// Mount point of the history panel until its own module lands: it receives the frame's props and
// draws nothing.
import type { HistoryContextMenuState } from "./canvasMenus";
import type { ClosableSlot, FloatingSwitches, HistoryAccess, LightboxSetters, Setter } from "./slotTypes";
import type { HistoryItem } from "../editor/types";
import { PanelSlot } from "./PanelSlot";

export interface HistoryPanelProps extends ClosableSlot, FloatingSwitches, HistoryAccess, LightboxSetters {
  isOpen: boolean;
  onOpenBatchManage(): void;
  setHistoryContextMenu: Setter<HistoryContextMenuState>;
  onLocateToNode?(item: HistoryItem): void;
  handleRefreshMjImage?(item: HistoryItem): void;
}

export default function HistoryPanel(props: HistoryPanelProps) {
  return <PanelSlot name="history-panel" open={props.isOpen} />;
}
