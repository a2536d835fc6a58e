// The frame of the library panels: docked at the left edge, 240 px wide, 8 px from the top and
// the bottom, with a title, its own header buttons and a close button.
import type { ReactNode } from "react";
import { X } from "lucide-react";
import { confirmAction } from "../../shell";

export interface SidePanelProps {
  title: string;
  isDark: boolean;
  onClose(): void;
  actions?: ReactNode;
  children: ReactNode;
  testId: string;
  /** The panel table's id of the panel. */
  panelId: string;
  /** Absent: drawn open. False: slid out to the left and deaf to the pointer. */
  isOpen?: boolean;
}

export function SidePanel({ title, isDark, onClose, actions, children, testId, panelId, isOpen = true }: SidePanelProps) {
  const skin = isDark ? "bg-zinc-900/95 text-zinc-100 border-zinc-700" : "bg-white/95 text-zinc-900 border-zinc-200";
  return (
    <div
      data-testid={testId}
      data-panel={panelId}
      data-canvas-overlay="true"
      data-open={String(isOpen)}
      className={`absolute bottom-2 left-2 top-2 z-50 flex w-[240px] flex-col overflow-hidden rounded-xl border shadow-2xl ${skin}`}
      style={{ transform: isOpen ? "translateX(0)" : "translateX(-110%)", transition: "transform 0.3s ease", pointerEvents: isOpen ? "auto" : "none" }}
      onMouseDown={(e) => e.stopPropagation()}
      onWheel={(e) => e.stopPropagation()}
    >
      <div className="flex shrink-0 items-center gap-1 border-b border-inherit px-3 py-2">
        <span className="flex-1 truncate text-sm font-medium">{title}</span>
        {actions}
        <button type="button" aria-label="关闭" className="rounded p-1 opacity-70 hover:opacity-100" onClick={onClose}>
          <X size={14} />
        </button>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto p-2">{children}</div>
    </div>
  );
}

export function HeaderButton({ label, onClick, isDark }: { label: string; onClick(): void; isDark: boolean }) {
  return (
    <button
      type="button"
      className={`rounded px-2 py-0.5 text-xs ${isDark ? "bg-zinc-800 hover:bg-zinc-700" : "bg-zinc-100 hover:bg-zinc-200"}`}
      onClick={onClick}
    >
      {label}
    </button>
  );
}

/** Asks "确定要删除<what> "<name>" 吗？" and runs `remove` when confirmed. */
export async function confirmDelete(what: string, name: string, remove: () => void): Promise<void> {
  try {
    if (await confirmAction(`确定要删除${what} "${name}" 吗？`)) remove();
  } catch (e) {
    console.error("[Library] 删除确认失败:", e);
  }
}

/** The empty library's line: "暂无<what>，点击"<action>"开始创建". */
export function EmptyHint({ what, action }: { what: string; action: string }) {
  return <p className="px-2 py-6 text-center text-xs opacity-60">{`暂无${what}，点击"${action}"开始创建`}</p>;
}
