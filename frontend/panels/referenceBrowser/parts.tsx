// Pieces of the reference browser: a tile that asks for its preview once it is seen, the Eagle
// folder tree and the separator that sizes the tree's region.
import { ChevronDown, ChevronRight, Star } from "lucide-react";
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import type { EagleFolder } from "../../eagle";
import type { PoseReferenceItem } from "../../ui/poseLibrary/poseLibrary";
import { clampTreeHeight, referenceDragPayload } from "./displayList";

export const PREVIEW_MARGIN = "100px";
export const PREVIEW_THRESHOLD = 0.01;

/** Needs its picture asked for: none given, but a file or an Eagle item behind it. */
export const wantsPreview = (item: PoseReferenceItem): boolean => !item.imageUrl && (!!item.filePath || item.id.startsWith("eagle:"));

export interface ReferenceTileProps {
  item: PoseReferenceItem;
  eagle: boolean;
  isDark: boolean;
  favourite: boolean;
  preview: string | undefined;
  /** Called when the tile comes into view and its preview was never asked for. */
  onSeen(item: PoseReferenceItem): void;
  onToggleFavorite(id: string): void;
  onInsert(item: PoseReferenceItem): void;
}

export function ReferenceTile({ item, eagle, isDark, favourite, preview, onSeen, onToggleFavorite, onInsert }: ReferenceTileProps) {
  const ref = useRef<HTMLDivElement>(null);
  const seenRef = useRef(onSeen);
  seenRef.current = onSeen;
  useEffect(() => {
    const el = ref.current;
    if (!el || !wantsPreview(item) || typeof IntersectionObserver === "undefined") return;
    const io = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) seenRef.current(item);
      },
      { rootMargin: PREVIEW_MARGIN, threshold: PREVIEW_THRESHOLD },
    );
    io.observe(el);
    return () => io.disconnect();
  }, [item]);
  const picture = item.imageUrl || preview;
  const star = (
    <button type="button" title={favourite ? "取消收藏" : "收藏"} className="absolute right-1 top-1 rounded bg-black/40 p-0.5" onClick={() => onToggleFavorite(item.id)}>
      <Star size={11} className={favourite ? "fill-amber-400 text-amber-400" : "text-white"} />
    </button>
  );
  const empty = <span className="text-xs opacity-50">{item.filePath ? "…" : "无"}</span>;
  const skin = isDark ? "border-zinc-800 bg-zinc-950" : "border-zinc-200 bg-zinc-50";
  return (
    <div
      ref={ref}
      data-reference-id={item.id}
      draggable
      className={`group relative overflow-hidden rounded-md border text-[10px] ${skin}`}
      onDragStart={(e) => {
        e.dataTransfer.setData("application/json", referenceDragPayload(item));
        e.dataTransfer.effectAllowed = "copy";
      }}
    >
      {eagle ? (
        <>
          <div className="relative flex aspect-square items-center justify-center">
            {picture ? <img src={picture} alt={item.title} draggable={false} className="h-full w-full object-cover" /> : empty}
            {star}
          </div>
          <div className="flex items-center gap-1 px-1 py-0.5">
            <span className="min-w-0 flex-1 truncate" title={item.title}>{item.title}</span>
            <button type="button" title="插入画布" className="shrink-0 text-sky-400 hover:text-sky-300" onClick={() => onInsert(item)}>+插入</button>
          </div>
        </>
      ) : (
        <>
          <div className="relative flex aspect-[3/4] items-center justify-center">
            {picture ? <img src={picture} alt={item.title} draggable={false} className="h-full w-full object-contain" /> : empty}
            {star}
            <button type="button" title="插入到画布" className="absolute inset-x-0 bottom-0 bg-black/60 py-0.5 text-white opacity-0 group-hover:opacity-100" onClick={() => onInsert(item)}>
              插入
            </button>
          </div>
          <div className="truncate px-1 py-0.5" title={item.title}>{item.title}</div>
        </>
      )}
    </div>
  );
}

export function EagleFolderTreeItem({ folder, depth, currentId, onSwitch }: { folder: EagleFolder; depth: number; currentId: string | null; onSwitch(id: string): void }) {
  const [open, setOpen] = useState(false);
  const children = folder.children ?? [];
  return (
    <div>
      <div className="flex items-center gap-0.5 text-xs" style={{ paddingLeft: depth * 10 }}>
        {children.length > 0 ? (
          <button type="button" title={open ? "折叠" : "展开"} className="rounded p-0.5 opacity-70 hover:opacity-100" onClick={() => setOpen((v) => !v)}>
            {open ? <ChevronDown size={11} /> : <ChevronRight size={11} />}
          </button>
        ) : (
          <span className="w-4" />
        )}
        <button
          type="button"
          title={folder.name}
          className={`min-w-0 flex-1 truncate rounded px-1 py-0.5 text-left ${folder.id === currentId ? "bg-sky-600/30 text-sky-300" : "hover:bg-zinc-500/20"}`}
          onClick={() => onSwitch(folder.id)}
        >
          {folder.name}
        </button>
      </div>
      {open && children.map((c) => <EagleFolderTreeItem key={c.id} folder={c} depth={depth + 1} currentId={currentId} onSwitch={onSwitch} />)}
    </div>
  );
}

/** Drags the tree region's lower edge; the height is stored on every move. */
export function TreeSeparator({ height, onHeight }: { height: number; onHeight(h: number): void }) {
  const start = (e: ReactMouseEvent) => {
    e.preventDefault();
    const y0 = e.clientY;
    const h0 = height;
    const move = (m: MouseEvent) => onHeight(clampTreeHeight(h0 + m.clientY - y0));
    const up = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };
  return (
    <div
      role="separator"
      aria-label="拖动调整分类区与素材区高度"
      title="上下拖动可调整分类区与素材区高度"
      data-testid="tree-separator"
      className="h-1.5 shrink-0 cursor-ns-resize bg-zinc-500/20 hover:bg-sky-500/40"
      onMouseDown={start}
    />
  );
}
