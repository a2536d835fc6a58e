// The full-screen viewer: one image, video or audio large; a result of several images switches
// between a single view with previous and next and a grid whose cells can be sent to the canvas.
// It lives in a layer attached to the document body (inside the canvas in full-screen), so the
// canvas's stacking cannot cover it.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from "react";
import { createPortal } from "react-dom";
import { ChevronLeft, ChevronRight, Copy, Download, Grid2x2, Loader2, Send, X } from "lucide-react";
import type { LightboxItem } from "../editor/types";
import { useLazyContent, useLazyContents } from "../media";
import { getVideoDisplayUrl } from "../media/mediaHosts";
import { errorText } from "../shell";
import { audioToMp3 } from "./downloads/mp3";
import { useZoomPan } from "./lightbox/useZoomPan";
import { clickCell, gridColumns, NO_SELECTION, rightClickCell, wrapIndex, type GridSelection } from "./lightbox/viewerState";

export interface LightboxProps {
  item: LightboxItem;
  onClose(): void;
  onNavigate?(index: number): void;
  onSendToCanvas?(urls: string[]): void;
  isCanvasFullscreen?: boolean;
  /** The canvas area, inside which the viewer shows when it is over the canvas. */
  canvasRef?: RefObject<HTMLDivElement>;
}

const GRID_HINT = "提示：双击查看大图（底部「发送到画布」）• Ctrl+点击多选 • Shift+范围选择 • 右键批量发送到画布";
const EMPTY: string[] = [];

const isTyping = (target: EventTarget | null): boolean =>
  target instanceof HTMLElement && (target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.isContentEditable);

async function copyImage(url: string): Promise<void> {
  try {
    const ClipboardItemCtor = (window as unknown as { ClipboardItem?: typeof ClipboardItem }).ClipboardItem;
    if (!ClipboardItemCtor || !navigator.clipboard?.write) throw new Error("no image clipboard");
    const blob = await (await fetch(url)).blob();
    const type = blob.type || "image/png";
    await navigator.clipboard.write([new ClipboardItemCtor({ [type]: blob.type ? blob : new Blob([blob], { type }) })]);
  } catch (e) {
    console.warn("[Lightbox] 复制图片失败，改为复制地址:", errorText(e));
    await navigator.clipboard?.writeText(url);
  }
}

function LightboxImpl({ item, onClose, onNavigate, onSendToCanvas, isCanvasFullscreen = false, canvasRef }: LightboxProps) {
  const gridUrls = item.mjImages ?? EMPTY;
  const main = useLazyContent(item.url ?? item.originalUrl, { useOriginal: true });
  const gridResults = useLazyContents(gridUrls, { useOriginal: true, enabled: gridUrls.length > 0 });
  const grid = useMemo(() => gridResults.map((r) => r.content).filter((c): c is string => !!c), [gridResults]);
  const several = gridUrls.length > 1;

  const [mode, setMode] = useState<"single" | "grid">("single");
  const [index, setIndex] = useState(0);
  const [selection, setSelection] = useState<GridSelection>(NO_SELECTION);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);

  // A new item (or another of its images) opens on its picked image; the view mode stays.
  useEffect(() => {
    if (gridUrls.length > 1) setIndex(wrapIndex(item.selectedMjImageIndex ?? 0, gridUrls.length));
    else {
      setMode("single");
      setIndex(0);
    }
    setSelection(NO_SELECTION);
  }, [item.type, item.url, item.id, gridUrls.length, item.selectedMjImageIndex]);

  const shown = grid.length ? (grid[Math.min(index, grid.length - 1)] ?? null) : main.content;
  const imageRef = useRef<HTMLImageElement>(null);
  const zoomPan = useZoomPan(imageRef, `${mode}:${index}:${shown ?? ""}`);

  const step = useCallback(
    (delta: number) => {
      if (!several) return;
      const next = wrapIndex(index + delta, gridUrls.length);
      setIndex(next);
      onNavigate?.(next);
    },
    [several, index, gridUrls.length, onNavigate],
  );

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isTyping(e.target)) return;
      if (e.key === "Escape") {
        if (mode === "single" && several) setMode("grid");
        else onClose();
      } else if (mode === "single" && (e.key === "ArrowLeft" || e.key === "Left")) step(-1);
      else if (mode === "single" && (e.key === "ArrowRight" || e.key === "Right")) step(1);
    };
    const onCopy = (e: KeyboardEvent) => {
      if (item.type !== "image" || !shown || !(e.ctrlKey || e.metaKey) || e.key.toLowerCase() !== "c" || isTyping(e.target)) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      void copyImage(shown);
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("keydown", onCopy, true);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("keydown", onCopy, true);
    };
  }, [mode, several, step, onClose, item.type, shown]);

  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    window.addEventListener("click", close);
    return () => window.removeEventListener("click", close);
  }, [menu]);

  const sendSelected = () => {
    const urls = [...selection.selected].sort((a, b) => a - b).map((i) => grid[i]).filter((u): u is string => !!u);
    setMenu(null);
    onSendToCanvas?.(urls);
    onClose();
  };

  const host = isCanvasFullscreen && canvasRef?.current ? canvasRef.current : document.body;
  const layer = `${isCanvasFullscreen ? "absolute" : "fixed"} inset-0 z-[10000]`;
  const loading = main.isLoading || gridResults.some((r) => r.isLoading);

  let body;
  if (loading) {
    body = (
      <div className={`${layer} flex items-center justify-center bg-black`} data-panel="lightbox" data-testid="lightbox-loading" onClick={onClose}>
        <Loader2 className="animate-spin text-zinc-400" size={40} />
      </div>
    );
  } else if (item.type === "image" && (!shown || (main.hasError && !grid.length))) {
    body = (
      <div className={`${layer} flex flex-col items-center justify-center gap-3 bg-black text-zinc-300`} data-panel="lightbox" data-testid="lightbox-error">
        <p className="text-lg">图片加载失败</p>
        <p className="text-sm text-zinc-500">可能是网络问题或图片已过期</p>
        <button type="button" className="rounded bg-zinc-800 px-4 py-1.5 text-sm hover:bg-zinc-700" onClick={onClose}>
          关闭
        </button>
      </div>
    );
  } else {
    const url = shown ?? item.url ?? "";
    body = (
      <div className={`${layer} flex flex-col bg-black/90 text-zinc-200`} data-panel="lightbox" data-testid="lightbox" onClick={onClose}>
        <button type="button" title="关闭" className="absolute top-4 right-4 z-10 rounded-full bg-zinc-800/80 p-2 hover:bg-zinc-700" onClick={(e) => { e.stopPropagation(); onClose(); }}>
          <X size={18} />
        </button>
        {several && mode === "single" && (
          <button type="button" title="网格视图" className="absolute top-4 left-4 z-10 rounded-full bg-zinc-800/80 p-2 hover:bg-zinc-700" onClick={(e) => { e.stopPropagation(); setMode("grid"); }}>
            <Grid2x2 size={18} />
          </button>
        )}
        {mode === "grid" ? (
          <GridView grid={grid} selection={selection} setSelection={setSelection} setMenu={setMenu} open={(i) => { setIndex(i); setMode("single"); onNavigate?.(i); }} />
        ) : (
          <div className="relative flex min-h-0 flex-1 items-center justify-center">
            {several && (
              <>
                <button type="button" title="上一张" className="absolute left-4 z-10 rounded-full bg-zinc-800/80 p-2" onClick={(e) => { e.stopPropagation(); step(-1); }}>
                  <ChevronLeft size={22} />
                </button>
                <button type="button" title="下一张" className="absolute right-4 z-10 rounded-full bg-zinc-800/80 p-2" onClick={(e) => { e.stopPropagation(); step(1); }}>
                  <ChevronRight size={22} />
                </button>
              </>
            )}
            {item.type === "image" && (
              <div className="flex h-[85vh] w-[90vw] items-center justify-center overflow-hidden" data-testid="lightbox-stage">
                <img
                  ref={imageRef}
                  src={url}
                  alt=""
                  data-testid="lightbox-image"
                  draggable={false}
                  className="max-h-full max-w-full cursor-grab object-contain select-none"
                  onClick={(e) => e.stopPropagation()}
                  onMouseDown={zoomPan.onMouseDown}
                  onDoubleClick={(e) => { e.stopPropagation(); onClose(); }}
                  onError={(e) => { e.currentTarget.style.visibility = "hidden"; }}
                />
              </div>
            )}
            {item.type === "video" && (
              <video src={getVideoDisplayUrl(url) || url} controls autoPlay className="max-h-[85vh] max-w-[90vw]" onClick={(e) => e.stopPropagation()} data-testid="lightbox-video" />
            )}
            {item.type === "audio" && (
              <div className="flex flex-col items-center gap-4" onClick={(e) => e.stopPropagation()}>
                <audio src={url} controls autoPlay data-testid="lightbox-audio" />
                <button
                  type="button"
                  title="转换为 MP3 并下载"
                  className="flex items-center gap-1.5 rounded bg-zinc-800 px-3 py-1.5 text-sm hover:bg-zinc-700"
                  onClick={() => void audioToMp3(url, `audio-${Date.now()}.mp3`).catch((e: unknown) => console.error("[Lightbox] 下载音频失败:", errorText(e)))}
                >
                  <Download size={14} />
                  转为 MP3 并下载
                </button>
              </div>
            )}
          </div>
        )}
        {mode === "single" && (
          <div className="flex items-center gap-3 px-6 py-3" onClick={(e) => e.stopPropagation()}>
            <p className="min-w-0 flex-1 truncate text-sm text-zinc-400">{item.prompt}</p>
            {item.type === "image" && onSendToCanvas && (
              <button type="button" title="将当前预览图发送到画布（新建图片节点）" className="flex items-center gap-1 rounded bg-sky-600 px-3 py-1 text-sm text-white" onClick={() => { onSendToCanvas([url]); onClose(); }}>
                <Send size={14} />
                发送到画布
              </button>
            )}
            <button
              type="button"
              title="复制提示词"
              className="flex items-center gap-1 rounded bg-zinc-800 px-3 py-1 text-sm"
              onClick={() => {
                void navigator.clipboard?.writeText(item.prompt ?? "").catch((e: unknown) => console.warn("[Lightbox] 复制失败:", errorText(e)));
              }}
            >
              <Copy size={14} />
              复制
            </button>
          </div>
        )}
        {menu && (
          <div className="fixed z-[10001] rounded border border-zinc-700 bg-zinc-900 py-1 text-sm shadow-lg" style={{ left: menu.x, top: menu.y }} onClick={(e) => e.stopPropagation()}>
            <button type="button" className="px-4 py-1.5 hover:bg-zinc-800" onClick={sendSelected}>
              {`发送到画布 (${selection.selected.length}张)`}
            </button>
          </div>
        )}
      </div>
    );
  }
  return createPortal(body, host);
}

interface GridViewProps {
  grid: string[];
  selection: GridSelection;
  setSelection(s: GridSelection | ((s: GridSelection) => GridSelection)): void;
  setMenu(at: { x: number; y: number } | null): void;
  open(index: number): void;
}

function GridView({ grid, selection, setSelection, setMenu, open }: GridViewProps) {
  const columns = gridColumns(grid.length);
  const onClick = (e: ReactMouseEvent, i: number) => {
    e.stopPropagation();
    setMenu(null);
    setSelection((s) => clickCell(s, i, { toggle: e.ctrlKey || e.metaKey, range: e.shiftKey }));
  };
  const onContextMenu = (e: ReactMouseEvent, i: number) => {
    e.preventDefault();
    e.stopPropagation();
    setSelection((s) => rightClickCell(s, i));
    setMenu({ x: e.clientX, y: e.clientY });
  };
  return (
    <div className="flex min-h-0 flex-1 flex-col items-center justify-center gap-3 p-6" onClick={(e) => e.stopPropagation()}>
      <div className={`grid gap-3 overflow-auto ${columns === 2 ? "max-w-3xl" : "max-w-5xl"}`} style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }} data-testid="lightbox-grid">
        {grid.map((src, i) => {
          const selected = selection.selected.includes(i);
          return (
            <div
              key={`${i}-${src}`}
              data-testid="lightbox-cell"
              data-selected={selected || undefined}
              className={`group relative aspect-square cursor-pointer overflow-hidden rounded ${selected ? "ring-4 ring-sky-500" : ""}`}
              onClick={(e) => onClick(e, i)}
              onDoubleClick={(e) => { e.stopPropagation(); open(i); }}
              onContextMenu={(e) => onContextMenu(e, i)}
            >
              <img src={src} alt="" className="h-full w-full object-cover" draggable={false} />
              <span className={`absolute top-1 left-1 rounded bg-black/60 px-1.5 text-xs ${selected ? "" : "hidden group-hover:inline"}`}>{`${i + 1}/${grid.length}`}</span>
              {selected && <span className="absolute top-1 right-1 rounded-full bg-sky-500 px-1.5 text-xs text-white">✓</span>}
            </div>
          );
        })}
      </div>
      {selection.selected.length > 0 ? (
        <div className="flex items-center gap-3 text-sm text-zinc-300">
          <span>{`已选中 ${selection.selected.length} 张图片`}</span>
          <button type="button" className="text-sky-400 hover:underline" onClick={() => setSelection(NO_SELECTION)}>
            清除选择
          </button>
        </div>
      ) : (
        <p className="text-xs text-zinc-500">{GRID_HINT}</p>
      )}
    </div>
  );
}

function sameLightbox(a: LightboxProps, b: LightboxProps): boolean {
  const x = a.item;
  const y = b.item;
  return (
    x.type === y.type && x.url === y.url && x.id === y.id && (x.mjImages?.length ?? 0) === (y.mjImages?.length ?? 0) && x.selectedMjImageIndex === y.selectedMjImageIndex
    && a.onClose === b.onClose && a.onNavigate === b.onNavigate && a.onSendToCanvas === b.onSendToCanvas && a.isCanvasFullscreen === b.isCanvasFullscreen
  );
}

const Lightbox = memo(LightboxImpl, sameLightbox);
export default Lightbox;
