// Pieces of the storyboard chart's body: the row-and-column toolbar, the reference strip, one cell.
import { Maximize2, Minimize2, Minus, Plus, X } from "lucide-react";
import { useEffect, useState, type KeyboardEvent, type MouseEvent as ReactMouseEvent, type ReactNode, type RefObject } from "react";
import type { NodeRecord } from "../../canvas/types";
import { useLazyContent } from "../../media/useLazyContent";
import { bindingLabel, GRID_LIMITS, mentionsOf, ROW_HEIGHT, SIDE_LIMITS, type ChartCell, type ChartLayout } from "./chartCells";

/** Closes a menu on a press outside its element. */
export function useOutsideClose(ref: RefObject<HTMLElement | null>, open: boolean, close: () => void): void {
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) close();
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [ref, open, close]);
}

const stepButton = "flex h-5 w-5 items-center justify-center rounded border border-zinc-500/40 disabled:opacity-40";

function Stepper({ label, value, min, max, step = 1, suffix = "", onChange }: {
  label: string; value: number; min: number; max: number; step?: number; suffix?: string; onChange(v: number): void;
}) {
  return (
    <span className="flex items-center gap-1">
      <span>{label}</span>
      <button type="button" className={stepButton} aria-label={`${label}减少`} disabled={value <= min} onClick={() => onChange(Math.max(min, value - step))}><Minus size={10} /></button>
      <span data-testid={`chart-${label}`}>{`${value}${suffix}`}</span>
      <button type="button" className={stepButton} aria-label={`${label}增加`} disabled={value >= max} onClick={() => onChange(Math.min(max, value + step))}><Plus size={10} /></button>
    </span>
  );
}

export interface ToolbarProps {
  layout: ChartLayout;
  rowHeight: number;
  fullscreen: boolean;
  onMode(grid: boolean): void;
  onCount(count: number): void;
  onRows(rows: number): void;
  onCols(cols: number): void;
  onRowHeight(height: number): void;
  onFullscreen(): void;
}

export function ChartToolbar({ layout, rowHeight, fullscreen, onMode, onCount, onRows, onCols, onRowHeight, onFullscreen }: ToolbarProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    const n = draft === null || draft === "" ? Number.NaN : Number(draft);
    if (Number.isInteger(n) && n >= GRID_LIMITS.min && n <= GRID_LIMITS.max) onCount(n);
    setDraft(null);
  };
  const mode = (active: boolean) => `rounded px-2 py-0.5 ${active ? "bg-sky-600 text-white" : "border border-zinc-500/40"}`;
  return (
    <div className="flex flex-wrap items-center gap-2 text-[11px]" data-chart-row-col="true">
      <button type="button" className={mode(layout.gridMode)} onClick={() => onMode(true)}>宫格排列</button>
      <button type="button" className={mode(!layout.gridMode)} onClick={() => onMode(false)}>行列</button>
      {layout.gridMode ? (
        <span className="flex items-center gap-1">
          <span>宫格</span>
          <button type="button" className={stepButton} aria-label="宫格减少" disabled={layout.count <= GRID_LIMITS.min} onClick={() => onCount(layout.count - 1)}><Minus size={10} /></button>
          <input
            className="w-9 rounded border border-zinc-500/40 bg-transparent px-1 text-center"
            aria-label="宫格数量"
            inputMode="numeric"
            value={draft ?? String(layout.count)}
            onChange={(e) => setDraft(e.target.value.replace(/\D/g, "").slice(0, 3))}
            onBlur={commit}
            onKeyDown={(e) => {
              if (e.key === "Enter") commit();
            }}
          />
          <button type="button" className={stepButton} aria-label="宫格增加" disabled={layout.count >= GRID_LIMITS.max} onClick={() => onCount(layout.count + 1)}><Plus size={10} /></button>
        </span>
      ) : (
        <>
          <Stepper label="行" value={layout.rows} min={SIDE_LIMITS.min} max={SIDE_LIMITS.max} onChange={onRows} />
          <Stepper label="列" value={layout.cols} min={SIDE_LIMITS.min} max={SIDE_LIMITS.max} onChange={onCols} />
        </>
      )}
      <Stepper label="行高" value={rowHeight} min={ROW_HEIGHT.min} max={ROW_HEIGHT.max} step={ROW_HEIGHT.step} suffix="px" onChange={onRowHeight} />
      <button type="button" className="ml-auto rounded p-1 hover:bg-zinc-500/20" title={fullscreen ? "退出全屏" : "全屏显示（更方便打字与使用）"} onClick={onFullscreen}>
        {fullscreen ? <Minimize2 size={12} /> : <Maximize2 size={12} />}
      </button>
    </div>
  );
}

export function RefThumb({ url, n, load, renderQuality, children }: { url: string; n: number; load: boolean; renderQuality: "high" | "medium" | "low"; children?: ReactNode }) {
  const { content } = useLazyContent(url, { shouldLoadContent: load, renderQuality, nodeType: "storyboard-chart-node", useThumbnail: true });
  return (
    <>
      {content && <img src={content} alt={`图${n}`} draggable={false} className="pointer-events-none h-full w-full object-cover" />}
      {children}
    </>
  );
}

export interface StripProps {
  refs: readonly string[];
  renderQuality: "high" | "medium" | "low";
  onMove(from: number, to: number): void;
  onRemove(url: string): void;
  onInsert(n: number): void;
}

export const SHOWN_REFERENCES = 14;
export const SHOWN_REFERENCES_LOW = 6;

export function ReferenceStrip({ refs, renderQuality, onMove, onRemove, onInsert }: StripProps) {
  const [dragFrom, setDragFrom] = useState<number | null>(null);
  useEffect(() => {
    if (dragFrom === null) return;
    const end = () => setDragFrom(null);
    window.addEventListener("mouseup", end);
    return () => window.removeEventListener("mouseup", end);
  }, [dragFrom]);
  const shown = refs.slice(0, renderQuality === "low" ? SHOWN_REFERENCES_LOW : SHOWN_REFERENCES);
  return (
    <div className="flex flex-wrap items-center gap-1" data-testid="chart-references">
      {shown.map((url, i) => (
        <div
          key={`${i}:${url.slice(0, 64)}`}
          className={`relative h-11 w-11 cursor-pointer overflow-hidden rounded border ${dragFrom === i ? "border-sky-400" : "border-zinc-500/40"}`}
          title="长按拖拽可调换图片顺序，点击插入 @ 引用"
          data-image-reorder-thumb="true"
          data-ref-index={i + 1}
          onMouseDown={(e) => {
            e.stopPropagation();
            e.preventDefault();
            setDragFrom(i);
          }}
          onMouseUp={() => {
            if (dragFrom !== null && dragFrom !== i) onMove(dragFrom, i);
            setDragFrom(null);
          }}
          onClick={() => onInsert(i + 1)}
        >
          <RefThumb url={url} n={i + 1} load={renderQuality === "high" || i < SHOWN_REFERENCES_LOW} renderQuality={renderQuality}>
            <span title={`点击插入 @${i + 1}`} className="absolute bottom-0 left-0 rounded-tr bg-black/60 px-1 text-[9px] text-white">{i + 1}</span>
            <button
              type="button"
              title="取消引用"
              className="absolute right-0 top-0 bg-black/60 px-0.5 text-white"
              onMouseDown={(e) => e.stopPropagation()}
              onClick={(e) => {
                e.stopPropagation();
                onRemove(url);
              }}
            >
              <X size={9} />
            </button>
          </RefThumb>
        </div>
      ))}
      <span className="text-[10px] opacity-70">{`${refs.length}张引用`}</span>
    </div>
  );
}

export interface CellProps {
  nodeId: string;
  cell: ChartCell;
  index: number;
  rowHeight: number;
  bindable: readonly NodeRecord[];
  running: boolean;
  tone: string;
  refs: readonly string[];
  renderQuality: "high" | "medium" | "low";
  picker: boolean;
  fieldRef(el: HTMLTextAreaElement | null): void;
  onType(value: string): void;
  onBind(linkNodeId: string): void;
  onRun(): void;
  onAt(cursor: number): void;
  onPick(n: number): void;
  onClosePicker(): void;
  onCursor(cursor: number): void;
  /** Holding still on the field drags the node. */
  onHold(e: ReactMouseEvent): void;
}

export function ChartCellView(p: CellProps) {
  const { cell, index } = p;
  const mentions = mentionsOf(cell.prompt);
  const keyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "@") return;
    e.preventDefault();
    if (p.refs.length > 0) p.onAt(e.currentTarget.selectionStart);
  };
  const cursor = (el: HTMLTextAreaElement) => p.onCursor(el.selectionStart);
  return (
    <div className="relative flex min-w-0 flex-col gap-1 rounded border border-zinc-500/30 p-1" data-chart-cell="true" data-cell-index={index}>
      <div className="flex items-center gap-1 text-[10px]">
        <span className="opacity-60">{index + 1}</span>
        {mentions.map((n) => <span key={n} className="rounded bg-sky-600/30 px-1" title="已引用图片">{`@${n}`}</span>)}
        {p.bindable.length > 0 && (
          <select
            className={`min-w-0 max-w-[8rem] rounded border px-0.5 text-[10px] ${p.tone}`}
            title="绑定文本/Agent节点（该宫格可直接使用节点文本）"
            value={cell.linkNodeId ?? ""}
            onChange={(e) => p.onBind(e.target.value)}
          >
            <option value="">未绑定</option>
            {p.bindable.map((n) => <option key={n.id} value={n.id}>{bindingLabel(n)}</option>)}
          </select>
        )}
        <button type="button" className="ml-auto rounded bg-sky-600 px-1.5 text-white disabled:opacity-50" title="仅生成此宫格" disabled={p.running} onClick={p.onRun}>
          {p.running ? "生成中..." : "生成"}
        </button>
      </div>
      <textarea
        ref={p.fieldRef}
        className={`resize-none rounded border p-1 text-[11px] outline-none ${p.tone}`}
        style={{ height: p.rowHeight }}
        rows={3}
        placeholder="输入描述，@ 引用图片（可绑定文本/Agent节点）"
        value={cell.prompt}
        onChange={(e) => p.onType(e.target.value)}
        onKeyDown={keyDown}
        onSelect={(e) => cursor(e.currentTarget)}
        onBlur={(e) => cursor(e.currentTarget)}
        onMouseDown={p.onHold}
        data-scrollable="true"
        data-node-id={p.nodeId}
        data-node-type="storyboard-chart-node"
      />
      {p.picker && (
        <div className="absolute left-full top-0 z-20 ml-1 flex max-h-48 w-24 flex-col gap-1 overflow-auto rounded border border-zinc-500/40 bg-zinc-900 p-1 text-white" data-testid="chart-mention-picker">
          {p.refs.map((url, i) => (
            <button key={`${i}:${url.slice(0, 64)}`} type="button" className="flex items-center gap-1 text-[10px] hover:bg-zinc-700" onMouseDown={(e) => e.preventDefault()} onClick={() => p.onPick(i + 1)}>
              <span className="relative h-6 w-6 overflow-hidden rounded"><RefThumb url={url} n={i + 1} load renderQuality={p.renderQuality} /></span>
              {`图${i + 1}`}
            </button>
          ))}
          <button type="button" className="text-[10px] opacity-60" onClick={p.onClosePicker}>取消</button>
        </div>
      )}
    </div>
  );
}
