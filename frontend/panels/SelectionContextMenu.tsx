// Mount point of the selection context menu until its own module lands: it receives the frame's props and
// draws nothing.
import type { MenuAt } from "./canvasMenus";
import type { NodeRecord, Setter, SlotBase } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface SelectionContextMenuProps extends SlotBase {
  selectionContextMenu: MenuAt;
  setSelectionContextMenu: Setter<MenuAt>;
  selectedNodeIds: ReadonlySet<string>;
  selectedNodeId: string | null;
  nodes: NodeRecord[];
  /** The entry "保存当前选取工作流". */
  handleSaveSelectedWorkflow?(): void;
}

export default function SelectionContextMenu(_props: SelectionContextMenuProps) {
  return <PanelSlot name="selection-context-menu" />;
}
