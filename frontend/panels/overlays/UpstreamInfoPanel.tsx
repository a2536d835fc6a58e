// The prompt and input pictures behind a node: under its anchor inside the canvas, or at the
// bottom centre of the window.
import { X } from "lucide-react";
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { isVideoUrl } from "../../canvas/inputs";

export interface AnchorBounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface UpstreamInfoPanelProps {
  visible: boolean;
  prompt?: string;
  inputImageUrls?: readonly string[];
  onClose(): void;
  isDark?: boolean;
  inCanvas?: boolean;
  anchorBounds?: AnchorBounds;
}

export const COPIED_MS = 1500;
const GAP_UNITS = 8;
const NONE: readonly string[] = [];
const stop = (e: ReactMouseEvent) => e.stopPropagation();

/** Where the panel sits in canvas units: under the anchor, as wide as it. */
export function inCanvasPlacement(a: AnchorBounds) {
  return { left: a.x, top: a.y + a.height + GAP_UNITS, width: a.width, minHeight: Math.max(100, 0.22 * a.width) };
}

export function UpstreamInfoPanel({ visible, prompt = "", inputImageUrls = NONE, onClose, isDark = true, inCanvas = false, anchorBounds }: UpstreamInfoPanelProps) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  useEffect(() => {
    if (!visible) setCopied(false);
  }, [visible]);
  if (!visible) return null;

  const copy = () => {
    navigator.clipboard.writeText(prompt).then(
      () => {
        setCopied(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), COPIED_MS);
      },
      (e: unknown) => console.warn("[UpstreamInfoPanel] 复制失败:", e),
    );
  };

  const muted = isDark ? "text-zinc-500" : "text-zinc-400";
  const body = (
    <>
      <div className="mb-2 flex items-center justify-between">
        <span className="font-medium">上游信息</span>
        <button type="button" title="关闭" className={`rounded p-0.5 ${isDark ? "hover:bg-zinc-800" : "hover:bg-zinc-100"}`} onClick={onClose}>
          <X size={12} />
        </button>
      </div>
      {inputImageUrls.length > 0 && (
        <div className="mb-2 flex flex-wrap gap-1.5" data-testid="upstream-images">
          {inputImageUrls.map((url, i) => (
            <div key={`${i}-${url}`} className="relative h-12 w-12 shrink-0">
              {isVideoUrl(url) ? (
                <video src={url} muted className="h-12 w-12 rounded object-cover" />
              ) : (
                <img src={url} alt="" className="h-12 w-12 rounded object-cover" draggable={false} />
              )}
              <span
                data-testid="upstream-image-number"
                className={`absolute left-0.5 top-0.5 rounded px-1 text-[10px] leading-4 ${i === 0 ? "bg-blue-500 text-white" : "bg-black/60 text-zinc-200"}`}
              >
                {i + 1}
              </span>
            </div>
          ))}
        </div>
      )}
      {prompt && (
        <div>
          <div className="mb-1 flex items-center justify-between">
            <span className={muted}>提示词</span>
            <button type="button" className={`rounded px-1.5 py-0.5 ${isDark ? "hover:bg-zinc-800" : "hover:bg-zinc-100"}`} onClick={copy}>
              {copied ? "已复制" : "复制"}
            </button>
          </div>
          {/* The canvas wheel handler scrolls the prompt instead of zooming: it knows this class pair. */}
          <p data-testid="upstream-prompt" className="custom-scrollbar max-h-64 overflow-y-auto break-words whitespace-pre-wrap select-text">{prompt}</p>
        </div>
      )}
      {!prompt && inputImageUrls.length === 0 && <p className={muted}>暂无提示词与输入图信息</p>}
    </>
  );
  const panelClass = `rounded-lg border p-2 text-xs shadow-xl ${isDark ? "border-zinc-700 bg-zinc-900/95 text-zinc-200" : "border-zinc-200 bg-white text-zinc-700"}`;

  if (inCanvas && anchorBounds) {
    return (
      <>
        {/* Canvas units: a layer far larger than any view closes the panel on a click anywhere. */}
        <div data-canvas-overlay data-testid="upstream-info-backdrop" className="absolute" style={{ left: -1e5, top: -1e5, width: 2e5, height: 2e5, zIndex: 59 }} onMouseDown={stop} onClick={onClose} />
        <div data-canvas-overlay data-testid="upstream-info" className={`absolute ${panelClass}`} style={{ ...inCanvasPlacement(anchorBounds), zIndex: 60 }} onMouseDown={stop} onDoubleClick={stop}>
          {body}
        </div>
      </>
    );
  }
  return (
    <div data-testid="upstream-info-backdrop" className="fixed inset-0 z-[90] bg-black/20" onClick={onClose}>
      <div data-testid="upstream-info" className={`absolute bottom-6 left-1/2 w-[calc(100%-2rem)] max-w-2xl -translate-x-1/2 ${panelClass}`} onClick={stop}>
        {body}
      </div>
    </div>
  );
}
