// The prompt and input pictures behind a compact node, shown beside the node.
import { X } from "lucide-react";
import type { MouseEvent as ReactMouseEvent } from "react";
import { isVideoUrl } from "../canvas/inputs";
import type { PromptPreviewState } from "./promptPreview";

export interface PromptPreviewCardProps {
  preview: PromptPreviewState;
  zoom: number;
  isDark: boolean;
  onClose(): void;
}

const GAP_PX = 12;
const stop = (e: ReactMouseEvent) => e.stopPropagation();

export function PromptPreviewCard({ preview, zoom, isDark, onClose }: PromptPreviewCardProps) {
  if (!preview.visible) return null;
  const a = preview.anchorBounds;
  const inv = 1 / (zoom || 1);
  return (
    <div
      data-canvas-overlay
      data-testid="prompt-preview"
      className={`absolute w-72 rounded-lg border p-2 text-xs shadow-xl ${isDark ? "border-zinc-700 bg-zinc-900/95 text-zinc-200" : "border-zinc-200 bg-white text-zinc-700"}`}
      style={{ left: a.x + a.width + GAP_PX * inv, top: a.y, transform: `scale(${inv})`, transformOrigin: "0 0", zIndex: 60 }}
      onMouseDown={stop}
      onDoubleClick={stop}
    >
      <div className="mb-1 flex items-center justify-between">
        <span className="text-zinc-500">提示词</span>
        <button type="button" title="关闭" className={`rounded p-0.5 ${isDark ? "hover:bg-zinc-800" : "hover:bg-zinc-100"}`} onClick={onClose}>
          <X size={12} />
        </button>
      </div>
      {/* The canvas wheel handler scrolls the prompt instead of zooming: it knows this class pair. */}
      {preview.prompt ? (
        <p data-testid="prompt-preview-text" className="custom-scrollbar max-h-64 overflow-y-auto break-words whitespace-pre-wrap select-text">{preview.prompt}</p>
      ) : (
        <p className="text-zinc-500">无提示词</p>
      )}
      {preview.inputImageUrls.length > 0 && (
        <div className="mt-2 grid grid-cols-4 gap-1">
          {preview.inputImageUrls.map((url, i) =>
            isVideoUrl(url) ? (
              <video key={`${i}-${url}`} src={url} muted className="aspect-square w-full rounded object-cover" />
            ) : (
              <img key={`${i}-${url}`} src={url} alt="" className="aspect-square w-full rounded object-cover" draggable={false} />
            ),
          )}
        </div>
      )}
    </div>
  );
}
