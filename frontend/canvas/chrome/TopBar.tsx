// The bar across the canvas top: project name on the left; zoom and canvas settings on the right.
import {
  ChevronLeft, ChevronRight, Download, Eye, EyeOff, Grid3x3, HardDrive, Magnet, Map as MapIcon, Minimize2, Moon, Palette, Settings,
  Sun, Trash2, type LucideIcon,
} from "lucide-react";
import { useEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { swatchColor } from "./strokeGeometry";
import { ZoomControl } from "./ZoomControl";
import { nextBorderMode, type NodeBorderMode } from "./zoomMath";

export interface TopBarProps {
  rightToolbarCollapsed: boolean;
  onToggleRightToolbarCollapsed(): void;
  isDark: boolean;
  theme: "dark" | "light";
  projectName: string;
  isEditingProjectName: boolean;
  isDownloading?: boolean;
  downloadProgress?: { current: number; total: number };
  currentZoom: number;
  isSidebarOpen?: boolean;
  isZoomLocked?: boolean;
  nodeBorderVisibilityMode: NodeBorderMode;
  onThemeToggle(): void;
  onProjectNameChange(name: string): void;
  onEditProjectNameStart(): void;
  onEditProjectNameEnd(): void;
  onClearCanvas(): void;
  // Absent handlers hide their buttons.
  onOpenSettings?(): void;
  onOpenStorageManage?(): void;
  onDownloadSelected?(): void;
  /** Drawn in place of the letter badge at the left. */
  mascot?: ReactNode;
  onZoomChange(zoom: number): void;
  onZoomLockChange?(locked: boolean): void;
  onNodeBorderVisibilityModeChange(mode: NodeBorderMode): void;
  showCanvasGrid: boolean;
  onCanvasGridToggle(): void;
  showCanvasSnap: boolean;
  onCanvasSnapToggle(): void;
  showCanvasMinimap: boolean;
  onCanvasMinimapToggle(): void;
  canvasBackgroundColor: string;
  canvasBackgroundDefaultHex: string;
  onCanvasBackgroundColorChange(color: string): void;
  projectNameInputRef?: RefObject<HTMLInputElement>;
  showNewProjectSaveHint?: boolean;
}

const BORDER_LOOK: Record<NodeBorderMode, { label: string; icon: LucideIcon; tip: string }> = {
  visible: { label: "边框", icon: Eye, tip: "节点边框始终显示（点击切换为拖动时隐藏）" },
  "hide-on-pan": { label: "拖动隐藏", icon: Minimize2, tip: "拖动画布时隐藏节点边框（点击切换为全局隐藏）" },
  hidden: { label: "无边框", icon: EyeOff, tip: "节点边框全局隐藏（点击切换为始终显示）" },
};

function BarButton({ tip, label, icon: Icon, onClick, isDark, disabled, active, children, testId }: {
  tip: string; label?: string; icon: LucideIcon; onClick(): void; isDark: boolean; disabled?: boolean; active?: boolean; children?: ReactNode; testId?: string;
}) {
  return (
    <button
      type="button"
      title={tip}
      disabled={disabled}
      data-testid={testId}
      className={`relative flex h-7 items-center gap-1 overflow-hidden rounded-md px-2 text-xs whitespace-nowrap transition-colors disabled:opacity-50 ${
        active
          ? isDark ? "text-zinc-100" : "text-zinc-900"
          : isDark ? "text-zinc-400 hover:bg-zinc-800 hover:text-zinc-100" : "text-zinc-600 hover:bg-zinc-200 hover:text-zinc-900"
      }`}
      onClick={(e) => {
        e.preventDefault();
        e.stopPropagation();
        onClick();
      }}
    >
      {children}
      <Icon size={14} className="relative" />
      {label && <span className="relative">{label}</span>}
    </button>
  );
}

const Divider = ({ isDark }: { isDark: boolean }) => <div className={`mx-1 h-4 w-px ${isDark ? "bg-zinc-800" : "bg-zinc-300"}`} />;

function CanvasColorButton({ isDark, color, defaultHex, onChange }: { isDark: boolean; color: string; defaultHex: string; onChange(c: string): void }) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);
  const shown = swatchColor(color, defaultHex);
  return (
    <div ref={ref} className="relative">
      <BarButton tip="画布背景色（圆点网格不变，仅底层颜色；按当前明暗主题分别记忆）" label="画布色" icon={Palette} isDark={isDark} onClick={() => setOpen((o) => !o)} testId="canvas-color">
        <span className="relative h-3 w-3 rounded-full border border-zinc-500" style={{ background: shown }} />
      </BarButton>
      {open && (
        <div
          role="dialog"
          aria-label="画布背景色"
          className={`absolute top-9 right-0 z-[60] flex w-48 flex-col gap-2 rounded-xl border p-3 text-xs shadow-2xl ${isDark ? "border-zinc-800 bg-zinc-900 text-zinc-200" : "border-zinc-200 bg-white text-zinc-800"}`}
        >
          <div className="font-medium">画布背景色</div>
          <button
            type="button"
            className={`rounded-md px-2 py-1 text-left ${isDark ? "hover:bg-zinc-800" : "hover:bg-zinc-100"}`}
            onClick={() => {
              onChange(defaultHex);
              setOpen(false);
            }}
          >
            恢复默认
          </button>
          <label className="flex items-center justify-between gap-2 px-2">
            <span>自定义颜色</span>
            <input type="color" value={shown} onChange={(e) => onChange(e.target.value)} className="h-6 w-10 cursor-pointer bg-transparent" />
          </label>
        </div>
      )}
    </div>
  );
}

export function TopBar(p: TopBarProps) {
  const island = p.isDark ? "border-zinc-800 bg-zinc-900/95" : "border-zinc-200 bg-[#f6f6f6] shadow-lg";
  const progress = p.downloadProgress && p.downloadProgress.total > 0 ? p.downloadProgress.current / p.downloadProgress.total : 0;
  const border = BORDER_LOOK[p.nodeBorderVisibilityMode];
  const zoom = (
    <ZoomControl zoom={p.currentZoom} onZoomChange={p.onZoomChange} isDark={p.isDark} isZoomLocked={p.isZoomLocked ?? false} {...(p.onZoomLockChange ? { onZoomLockChange: p.onZoomLockChange } : {})} />
  );
  return (
    <div className="pointer-events-none absolute top-0 right-0 left-0 z-50 h-14" data-testid="top-bar">
      <div
        className={`pointer-events-auto absolute top-2.5 flex h-9 items-center gap-2 rounded-xl border px-2 ${island}`}
        style={{ left: p.isSidebarOpen ? 256 : 16 }}
        onMouseDown={(e) => e.stopPropagation()}
      >
        {p.mascot ?? <div className="flex h-7 w-7 items-center justify-center rounded-lg bg-gradient-to-br from-sky-400 to-violet-500 text-sm font-bold text-white">C</div>}
        <div className="flex flex-col">
          {p.isEditingProjectName ? (
            <input
              ref={p.projectNameInputRef}
              autoFocus
              value={p.projectName}
              placeholder="请在此处输入项目名"
              className={`max-w-[200px] min-w-[100px] rounded border px-1.5 py-0.5 text-sm outline-none ${isDarkInput(p.isDark)}`}
              onChange={(e) => p.onProjectNameChange(e.target.value)}
              onBlur={p.onEditProjectNameEnd}
              onKeyDown={(e) => {
                if (e.key === "Enter") p.onEditProjectNameEnd();
              }}
              data-testid="project-name-input"
            />
          ) : (
            <button type="button" title="点击编辑项目名称" className={`max-w-[240px] truncate text-left text-sm ${p.isDark ? "text-zinc-200" : "text-zinc-800"}`} onClick={p.onEditProjectNameStart} data-testid="project-name">
              {p.projectName || "未命名项目"}
            </button>
          )}
          {p.showNewProjectSaveHint && <span className="text-[10px] text-amber-400">记得保存在项目管理里保存奥~</span>}
        </div>
      </div>

      <div className={`pointer-events-auto absolute top-2.5 right-4 flex h-9 items-center gap-0.5 rounded-xl border px-1 ${island}`} onMouseDown={(e) => e.stopPropagation()} data-testid="top-bar-right">
        <BarButton
          tip={p.rightToolbarCollapsed ? "展开工具栏" : "收缩工具栏（仅显示常用功能）"}
          icon={p.rightToolbarCollapsed ? ChevronRight : ChevronLeft}
          isDark={p.isDark}
          onClick={p.onToggleRightToolbarCollapsed}
          testId="top-bar-collapse"
        />
        {zoom}
        <Divider isDark={p.isDark} />
        {p.rightToolbarCollapsed ? (
          <>
            {p.onDownloadSelected && <BarButton tip="批量下载选中的图片/视频/音频节点" label="下载" icon={Download} isDark={p.isDark} disabled={p.isDownloading ?? false} onClick={p.onDownloadSelected} />}
            {p.onOpenStorageManage && <BarButton tip="本地存储管理" label="存储" icon={HardDrive} isDark={p.isDark} onClick={p.onOpenStorageManage} />}
          </>
        ) : (
          <>
            {p.onDownloadSelected && (
              <BarButton tip="批量下载选中的图片/视频/音频节点（音频将转为 MP3 保存到指定目录）" label="下载" icon={Download} isDark={p.isDark} disabled={p.isDownloading ?? false} onClick={p.onDownloadSelected}>
                {p.isDownloading && <span className="absolute inset-y-0 left-0 bg-sky-500/25" style={{ width: `${Math.round(progress * 100)}%` }} />}
              </BarButton>
            )}
            <BarButton tip="切换明暗主题" label={p.isDark ? "亮色" : "暗色"} icon={p.isDark ? Sun : Moon} isDark={p.isDark} onClick={p.onThemeToggle} />
            <CanvasColorButton isDark={p.isDark} color={p.canvasBackgroundColor} defaultHex={p.canvasBackgroundDefaultHex} onChange={p.onCanvasBackgroundColorChange} />
            <BarButton tip="清空画布" label="清空" icon={Trash2} isDark={p.isDark} onClick={p.onClearCanvas} testId="clear-canvas" />
            <BarButton tip={p.showCanvasGrid ? "隐藏画布网格" : "显示画布网格"} label="网格" icon={Grid3x3} isDark={p.isDark} active={p.showCanvasGrid} onClick={p.onCanvasGridToggle} />
            <BarButton tip={p.showCanvasSnap ? "关闭网格吸附" : "开启网格吸附（拖拽时对齐网格和节点）"} label="吸附" icon={Magnet} isDark={p.isDark} active={p.showCanvasSnap} onClick={p.onCanvasSnapToggle} />
            <BarButton tip={p.showCanvasMinimap ? "隐藏画布导航小窗" : "显示画布导航小窗"} label="导航" icon={MapIcon} isDark={p.isDark} active={p.showCanvasMinimap} onClick={p.onCanvasMinimapToggle} />
            <BarButton tip={border.tip} label={border.label} icon={border.icon} isDark={p.isDark} onClick={() => p.onNodeBorderVisibilityModeChange(nextBorderMode(p.nodeBorderVisibilityMode))} testId="border-mode" />
            {(p.onOpenStorageManage || p.onOpenSettings) && <Divider isDark={p.isDark} />}
            {p.onOpenStorageManage && <BarButton tip="本地存储管理" label="存储" icon={HardDrive} isDark={p.isDark} onClick={p.onOpenStorageManage} />}
            {p.onOpenSettings && <BarButton tip="API 设置" label="API 设置" icon={Settings} isDark={p.isDark} onClick={p.onOpenSettings} />}
          </>
        )}
      </div>
    </div>
  );
}

const isDarkInput = (dark: boolean) => (dark ? "border-zinc-700 bg-zinc-950 text-zinc-100" : "border-zinc-300 bg-white text-zinc-900");
