// Small overlays of the canvas page: the quick-connect dial, the collection bar and the crop
// progress bar.
import { FolderPlus } from "lucide-react";
import { useState } from "react";
import { nodeTypeIcon } from "./nodeIcons";
import { quickConnectHoverLabel, quickConnectLayout } from "./quickConnectLabels";
import { frameSize } from "./chrome/nodeFrameRules";
import type { NodeRecord, QuickConnectOption } from "./types";

export function QuickConnectDial({
  anchor,
  compact,
  options,
  onPick,
  onLeave,
}: {
  anchor: { x: number; y: number };
  compact: boolean;
  options: readonly QuickConnectOption[];
  onPick(option: QuickConnectOption): void;
  onLeave(): void;
}) {
  const spots = quickConnectLayout(options.length, compact);
  return (
    <div data-canvas-overlay className="pointer-events-none absolute z-[60]" style={{ left: anchor.x, top: anchor.y }} onMouseLeave={onLeave}>
      {options.map((opt, i) => {
        const Icon = nodeTypeIcon(opt.type);
        const p = spots[i] ?? { x: 0, y: 0 };
        return (
          <button
            key={opt.type}
            type="button"
            data-quick-connect={opt.type}
            className="group/dial pointer-events-auto absolute flex h-9 min-w-9 -translate-x-1/2 -translate-y-1/2 items-center gap-1.5 rounded-full border border-zinc-700 bg-zinc-900/95 px-2.5 text-zinc-300 shadow-lg hover:border-sky-500 hover:text-white"
            style={{ left: p.x, top: p.y }}
            onMouseDown={(e) => e.stopPropagation()}
            onClick={() => onPick(opt)}
          >
            <Icon size={16} className="shrink-0" />
            <span className="hidden text-xs whitespace-nowrap group-hover/dial:inline">{quickConnectHoverLabel(opt)}</span>
          </button>
        );
      })}
    </div>
  );
}

export interface CollectionBarProps {
  x: number;
  y: number;
  count: number;
  onCollect(name: string | undefined): void;
  /** Whether every selected node is compact; the switch shows only with `onToggleCompact`. */
  compactOn?: boolean;
  onToggleCompact?: () => void;
}

export function CollectionBar({ x, y, count, onCollect, compactOn = false, onToggleCompact }: CollectionBarProps) {
  const [naming, setNaming] = useState(false);
  const [name, setName] = useState("");
  const collect = () => {
    onCollect(name.trim() || undefined);
    setName("");
    setNaming(false);
  };
  return (
    <div
      data-canvas-overlay
      className="absolute z-[25] flex -translate-x-1/2 items-center gap-1.5 rounded-lg border border-zinc-700 bg-zinc-900/95 px-2 py-1 text-xs whitespace-nowrap text-zinc-300 shadow-lg"
      style={{ left: x, top: y }}
      onMouseDown={(e) => e.stopPropagation()}
    >
      <span>已选 {count} 个节点</span>
      {naming ? (
        <>
          <input
            autoFocus
            placeholder="收纳夹名称"
            className="w-28 rounded bg-zinc-800 px-1.5 py-0.5 outline-none"
            value={name}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") collect();
              if (e.key === "Escape") setNaming(false);
            }}
          />
          <button type="button" className="rounded bg-zinc-800 px-2 py-0.5 hover:bg-zinc-700" onClick={collect}>
            确定
          </button>
        </>
      ) : (
        <button type="button" title="自定义名称" className="rounded px-2 py-0.5 hover:bg-zinc-800" onClick={() => setNaming(true)}>
          命名
        </button>
      )}
      {onToggleCompact && (
        <button
          type="button"
          role="switch"
          aria-checked={compactOn}
          title="简洁模式：隐藏输入控件，只保留图片/视频预览（并可在预览窗口查看提示词）"
          className={`rounded px-2 py-0.5 ${compactOn ? "bg-sky-600/80 text-white hover:bg-sky-500" : "hover:bg-zinc-800"}`}
          onClick={onToggleCompact}
        >
          简洁模式
        </button>
      )}
      <button
        type="button"
        title="在当前位置创建收纳夹，可拖动"
        className="flex items-center gap-1 rounded bg-sky-600/80 px-2 py-0.5 text-white hover:bg-sky-500"
        onClick={collect}
      >
        <FolderPlus size={12} />
        收纳
      </button>
    </div>
  );
}


/** A pulsing bar over the node whose picture is being cropped, clear of its name label. */
export function CropProgressBar({ node, isDark }: { node: NodeRecord | undefined; isDark: boolean }) {
  if (!node) return null;
  const { width } = frameSize(node);
  return (
    <div
      data-testid="crop-progress-bar"
      className={`pointer-events-none absolute h-1 animate-pulse rounded-full ${isDark ? "bg-white/50" : "bg-black/40"}`}
      style={{ left: node.x, top: node.y - 36, width }}
    />
  );
}
