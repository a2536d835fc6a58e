// The shortcut help: a round button at the bottom left slides a bar of the canvas's gestures
// and keys up from the bottom edge.
import { useEffect, useState } from "react";
import { CircleHelp } from "lucide-react";
import type { SlotBase } from "./slotTypes";

export interface HelpOverlayProps extends SlotBase {}

export const HELP_ENTRIES: ReadonlyArray<readonly [label: string, description: string, keys: string | null]> = [
  ["拖动画布", "中键或空白处拖动", null],
  ["缩放", "滚轮", "Ctrl+滚轮"],
  ["框选", "Ctrl+拖动", "Ctrl"],
  ["多选", "Ctrl+点击", "Ctrl"],
  ["删除", "Delete/Backspace", "Del"],
  ["创建节点", "双击画布", "双击"],
  ["连接", "拖动端口", null],
  ["批量连接", "Shift+框选", "Shift"],
  ["分组", "Alt+框选", "Alt"],
  ["快速复制节点", "Alt+拖拽节点（无连线，可立即拖走）", "Alt+拖拽"],
  ["收纳", "框选后顶部点收纳", "Ctrl+框选"],
  ["复制", "Ctrl+C", "Ctrl+C"],
  ["粘贴", "Ctrl+V", "Ctrl+V"],
  ["撤销", "Ctrl+Z", "Ctrl+Z"],
  ["重做", "取消撤销", "Ctrl+Y"],
  ["保存工作流", "保存项目", "Ctrl+S"],
  ["快速保存", "以当前项目名保存到项目管理", "Ctrl+Shift+S"],
  ["保存选区", "框选后右键", "右键"],
];

// The canvas's own bar of buttons holds the bottom-left corner; the help button sits just right of it.
function useLeftOfBottomBar(): number {
  const [left, setLeft] = useState(16);
  useEffect(() => {
    const bar = document.querySelector<HTMLElement>("[data-canvas-bottom-bar]");
    if (!bar) return;
    const place = () => setLeft(Math.round(bar.getBoundingClientRect().right) + 8);
    place();
    window.addEventListener("resize", place);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(place);
    observer?.observe(bar);
    return () => {
      window.removeEventListener("resize", place);
      observer?.disconnect();
    };
  }, []);
  return left;
}

export default function HelpOverlay({ isDark }: HelpOverlayProps) {
  const [open, setOpen] = useState(false);
  const left = useLeftOfBottomBar();
  return (
    <div data-panel="help-overlay">
      <button
        type="button"
        title={open ? "收起帮助" : "显示帮助"}
        onClick={() => setOpen((v) => !v)}
        style={{ left }}
        className={`fixed bottom-3 z-[55] flex h-9 w-9 items-center justify-center rounded-full border shadow ${isDark ? "border-zinc-700 bg-zinc-900 text-zinc-300" : "border-zinc-200 bg-white text-zinc-600"}`}
      >
        <CircleHelp size={18} />
      </button>
      <div
        data-testid="help-bar"
        aria-hidden={!open}
        className={`fixed inset-x-0 bottom-0 z-[54] border-t px-16 py-3 transition-transform duration-300 ${open ? "translate-y-0" : "translate-y-full"} ${isDark ? "border-zinc-800 bg-zinc-950/95 text-zinc-300" : "border-zinc-200 bg-white/95 text-zinc-700"}`}
      >
        <div className="grid grid-cols-2 gap-x-4 gap-y-2 sm:grid-cols-3 md:grid-cols-4 lg:grid-cols-5 xl:grid-cols-6">
          {HELP_ENTRIES.map(([label, description, keys]) => (
            <div key={label} className="flex min-w-0 items-center gap-2 text-xs">
              <span className="font-medium">{label}</span>
              <span className="truncate text-zinc-500">{description}</span>
              {keys && <kbd className={`rounded border px-1 text-[10px] ${isDark ? "border-zinc-700 bg-zinc-800" : "border-zinc-300 bg-zinc-100"}`}>{keys}</kbd>}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
