// The menu of a right-clicked selection: its size, and saving the selected nodes as a workflow.
import { Save } from "lucide-react";
import { HIDDEN_MENUS, type MenuAt } from "./canvasMenus";
import type { NodeRecord, Setter, SlotBase } from "./slotTypes";

export interface SelectionContextMenuProps extends SlotBase {
  selectionContextMenu: MenuAt;
  setSelectionContextMenu: Setter<MenuAt>;
  selectedNodeIds: ReadonlySet<string>;
  selectedNodeId: string | null;
  nodes: NodeRecord[];
  /** The entry "保存当前选取工作流". */
  handleSaveSelectedWorkflow?(): void;
  isPanning?: boolean;
}

export function selectionCount(selectedNodeIds: ReadonlySet<string>, selectedNodeId: string | null): number {
  if (selectedNodeIds.size > 0) return selectedNodeIds.size;
  return selectedNodeId ? 1 : 0;
}

export default function SelectionContextMenu(props: SelectionContextMenuProps) {
  const { selectionContextMenu: menu, setSelectionContextMenu, isDark } = props;
  if (!menu.visible || props.isPanning) return null;
  const close = () => setSelectionContextMenu(HIDDEN_MENUS.selection);
  const skin = isDark ? "border-zinc-700 bg-zinc-900/98 text-zinc-200" : "border-zinc-200 bg-white text-zinc-800";
  return (
    <div
      data-panel="selection-context-menu"
      data-canvas-overlay
      className={`fixed z-[210] min-w-[176px] rounded-xl border p-1.5 shadow-2xl ${skin}`}
      style={{ left: menu.x, top: menu.y }}
      onMouseLeave={close}
      onMouseDown={(e) => e.stopPropagation()}
      onContextMenu={(e) => e.preventDefault()}
    >
      <div className="px-2 pb-1 text-[11px] opacity-60">选中 {selectionCount(props.selectedNodeIds, props.selectedNodeId)} 个节点</div>
      <button
        type="button"
        className={`flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-xs ${isDark ? "hover:bg-zinc-800" : "hover:bg-zinc-100"}`}
        onClick={() => {
          props.handleSaveSelectedWorkflow?.();
          close();
        }}
      >
        <Save size={14} />
        <span> 保存当前选取工作流</span>
      </button>
    </div>
  );
}
