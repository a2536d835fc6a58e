// The picture node's toolbar: its buttons as data, drawn by one loop, so each tip and active mark
// follows the same rule.
import { Brush, Crop, Eraser, Film, Loader2, MapPin, Palette, RefreshCw, Sun, Type, type LucideIcon } from "lucide-react";
import { Fragment, Suspense, type ReactNode } from "react";
import { MultiAngleDial } from "./tools";
import type { MultiAngleDialProps } from "./tools/toolProps";

export type ToolbarAction =
  | "multiAngle" | "drawingBoard" | "marker" | "crop" | "frameGrab" | "eraser" | "relight" | "colour" | "textEditor" | "changeImage";

export interface ToolbarButton {
  action: ToolbarAction;
  tips: readonly [string, string];
  icon?: LucideIcon;
}

// Dividers fall between the groups.
export const TOOLBAR_GROUPS: readonly (readonly ToolbarButton[])[] = [
  // The dial itself shows rotation and tilt; it carries no tip.
  [{ action: "multiAngle", tips: ["", ""] }],
  [
    { action: "drawingBoard", tips: ["创建画板节点", "打开画板节点"], icon: Brush },
    { action: "marker", tips: ["标记模式", "退出标记模式"], icon: MapPin },
    { action: "crop", tips: ["框选裁剪区域（连到裁剪局部重绘节点）", "退出框选"], icon: Crop },
    { action: "frameGrab", tips: ["提取视频帧（首尾帧或当前画面）", "提取中…"], icon: Film },
    { action: "eraser", tips: ["橡皮擦（彩色标记区域，单图提交补缺）", "关闭橡皮擦工具"], icon: Eraser },
  ],
  [
    { action: "relight", tips: ["重打光", "关闭重打光面板"], icon: Sun },
    { action: "colour", tips: ["调色编辑", "关闭调色编辑"], icon: Palette },
    { action: "textEditor", tips: ["文字编辑", "关闭文字编辑"], icon: Type },
  ],
  [{ action: "changeImage", tips: ["更换图片", "更换图片"], icon: RefreshCw }],
];

export interface ToolbarProps {
  isDark: boolean;
  active: Readonly<Partial<Record<ToolbarAction, boolean>>>;
  shown: Readonly<Partial<Record<ToolbarAction, boolean>>>;
  grabbing: boolean;
  hasTextEdit: boolean;
  dial: MultiAngleDialProps;
  onAction(action: ToolbarAction): void;
  /** Drawn beside the frame-grab button (its menu). */
  frameMenu?: ReactNode;
}

export function Toolbar({ isDark, active, shown, grabbing, hasTextEdit, dial, onAction, frameMenu }: ToolbarProps) {
  const groups = TOOLBAR_GROUPS.map((g) => g.filter((b) => shown[b.action] !== false)).filter((g) => g.length > 0);
  const tone = isDark ? "border-zinc-700 bg-zinc-900/95 text-zinc-200" : "border-zinc-200 bg-white/95 text-zinc-700";
  return (
    <div className={`flex items-center gap-1 rounded-lg border px-1.5 py-1 shadow-lg ${tone}`} data-testid="input-image-toolbar">
      {groups.map((group, gi) => (
        <Fragment key={gi}>
          {gi > 0 && <span className={`mx-0.5 h-5 w-px ${isDark ? "bg-zinc-700" : "bg-zinc-200"}`} />}
          {group.map((b) => {
            const on = !!active[b.action];
            const busy = b.action === "frameGrab" && grabbing;
            const tip = b.action === "frameGrab" ? b.tips[busy ? 1 : 0] : b.tips[on ? 1 : 0];
            const Icon = busy ? Loader2 : b.icon;
            return (
              <span key={b.action} className="relative">
                <button
                  type="button"
                  title={tip || undefined}
                  aria-label={tip || undefined}
                  disabled={busy}
                  data-toolbar-action={b.action}
                  data-toolbar-active={on ? "true" : "false"}
                  className={`relative flex h-7 w-7 items-center justify-center rounded-md ${on ? "bg-sky-500/20 text-sky-400" : isDark ? "hover:bg-zinc-800" : "hover:bg-zinc-100"} disabled:opacity-60`}
                  onClick={(e) => {
                    e.stopPropagation();
                    onAction(b.action);
                  }}
                >
                  {b.action === "multiAngle" ? (
                    <Suspense fallback={<span className="block h-4 w-4 rounded-full border border-current" />}>
                      <MultiAngleDial {...dial} />
                    </Suspense>
                  ) : (
                    Icon && <Icon className={`h-4 w-4 ${busy ? "animate-spin" : ""}`} />
                  )}
                  {b.action === "textEditor" && hasTextEdit && <span title="已有文字编辑数据" className="absolute right-0.5 top-0.5 h-1.5 w-1.5 rounded-full bg-orange-500" />}
                </button>
                {b.action === "frameGrab" && frameMenu}
              </span>
            );
          })}
        </Fragment>
      ))}
    </div>
  );
}
