// The doodle tool's bottom bar and the small bar above selected strokes.
import { Eraser, MousePointer2 } from "lucide-react";
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { DoodleStrokeIcon } from "./DoodleStrokeIcon";
import { DEFAULT_DOODLE_COLOR, DOODLE_COLORS, swatchColor } from "./strokeGeometry";

export type DoodleSubTool = "select" | "brush" | "eraser";

const stop = { onMouseDown: (e: React.MouseEvent) => e.stopPropagation(), onClick: (e: React.MouseEvent) => e.stopPropagation(), onPointerDown: (e: React.PointerEvent) => e.stopPropagation() };

function ColorPicker({ isDark, color, tip, onChange, open, setOpen }: { isDark: boolean; color: string; tip: string; onChange(c: string): void; open: boolean; setOpen(o: boolean): void }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown, true);
    return () => document.removeEventListener("mousedown", onDown, true);
  }, [open, setOpen]);
  const shown = swatchColor(color);
  return (
    <div ref={ref} className="relative">
      <button type="button" title={tip} className={`flex items-center gap-1.5 rounded-lg px-2 py-1 text-xs ${isDark ? "text-zinc-300 hover:bg-zinc-800" : "text-zinc-700 hover:bg-zinc-200"}`} onClick={() => setOpen(!open)}>
        <span className="h-4 w-4 rounded-full border border-zinc-500" style={{ background: shown }} />
        颜色
      </button>
      {open && (
        <div className={`absolute bottom-10 left-1/2 z-10 -translate-x-1/2 rounded-xl border p-2 shadow-2xl ${isDark ? "border-zinc-800 bg-zinc-900" : "border-zinc-200 bg-white"}`}>
          <div className="grid grid-cols-5 gap-1.5">
            {DOODLE_COLORS.map((c) => (
              <button
                key={c}
                type="button"
                aria-label={c}
                className={`h-6 w-6 rounded-full border ${c.toLowerCase() === color.toLowerCase() ? "ring-2 ring-sky-400 ring-offset-1 ring-offset-zinc-900" : "border-zinc-600"}`}
                style={{ background: c }}
                onClick={() => onChange(c)}
              />
            ))}
          </div>
          <label className={`mt-2 flex items-center justify-between text-xs ${isDark ? "text-zinc-400" : "text-zinc-600"}`}>
            更多
            <input type="color" value={shown} onChange={(e) => onChange(e.target.value)} className="h-5 w-8 cursor-pointer bg-transparent" />
          </label>
        </div>
      )}
    </div>
  );
}

export interface DoodleToolbarProps {
  visible: boolean;
  isDark: boolean;
  subTool: DoodleSubTool;
  onSubToolChange(t: DoodleSubTool): void;
  brushColor: string;
  onBrushColorChange(c: string): void;
  brushWidth: number;
  onBrushWidthChange(w: number): void;
  eraserWidth: number;
  onEraserWidthChange(w: number): void;
}

const SUB_TOOLS = [
  { id: "select", tip: "选择 / 框选 (V)", label: "选择 / 框选，快捷键 V", icon: MousePointer2 },
  { id: "brush", tip: "画笔 (B)", label: "画笔，快捷键 B", icon: DoodleStrokeIcon },
  { id: "eraser", tip: "橡皮擦 (E)", label: "橡皮擦，快捷键 E", icon: Eraser },
] as const;

export function DoodleToolbar(p: DoodleToolbarProps) {
  const [paletteOpen, setPaletteOpen] = useState(false);
  useEffect(() => {
    if (!p.visible) setPaletteOpen(false);
  }, [p.visible]);
  if (!p.visible) return null;
  const tone = p.isDark ? "border-zinc-800 bg-zinc-900 text-zinc-300" : "border-zinc-200 bg-[#f6f6f6] text-zinc-700 shadow-lg";
  const fill = { "--eraser-fill-pct": `${((p.eraserWidth - 4) / 44) * 100}%` } as CSSProperties;
  return (
    <div className={`fixed bottom-6 left-1/2 z-50 flex -translate-x-1/2 items-center gap-1 rounded-2xl border px-2 py-1.5 ${tone}`} data-testid="doodle-toolbar" {...stop}>
      {SUB_TOOLS.map((t) => (
        <button
          key={t.id}
          type="button"
          title={t.tip}
          aria-label={t.label}
          aria-pressed={p.subTool === t.id}
          className={`flex h-8 w-8 items-center justify-center rounded-lg ${
            p.subTool === t.id ? (p.isDark ? "bg-white text-zinc-900" : "bg-black text-white") : p.isDark ? "hover:bg-zinc-800" : "hover:bg-zinc-200"
          }`}
          onClick={() => p.onSubToolChange(t.id)}
        >
          <t.icon size={16} />
        </button>
      ))}
      <div className={`mx-1 h-5 w-px ${p.isDark ? "bg-zinc-800" : "bg-zinc-300"}`} />
      <ColorPicker isDark={p.isDark} color={p.brushColor} tip="画笔颜色" onChange={p.onBrushColorChange} open={paletteOpen} setOpen={setPaletteOpen} />
      <label className="flex items-center gap-1.5 px-1 text-xs" title="画笔粗细">
        粗细
        <input type="range" min={1} max={16} step={0.5} value={p.brushWidth} onChange={(e) => p.onBrushWidthChange(Number(e.target.value))} className="w-20 accent-sky-400" />
        <span className="w-7 tabular-nums">{p.brushWidth.toFixed(1)}</span>
      </label>
      <label className="flex items-center gap-1.5 px-1 text-xs" title="橡皮大小">
        橡皮
        <input type="range" min={4} max={48} step={1} value={p.eraserWidth} onChange={(e) => p.onEraserWidthChange(Number(e.target.value))} className="doodle-eraser-range w-20 accent-sky-400" style={p.isDark ? undefined : fill} />
        <span className="w-5 tabular-nums">{p.eraserWidth}</span>
      </label>
    </div>
  );
}

export interface DoodleSelectionToolbarProps {
  visible: boolean;
  isDark: boolean;
  screenLeft: number;
  screenTop: number;
  selectionColor: string;
  onSelectionColorChange(c: string): void;
  onCreateArtboard(): void;
}

export function DoodleSelectionToolbar(p: DoodleSelectionToolbarProps) {
  const [open, setOpen] = useState(false);
  if (!p.visible) return null;
  const tone = p.isDark ? "border-zinc-800 bg-zinc-900 text-zinc-300" : "border-zinc-200 bg-white text-zinc-700 shadow-lg";
  return (
    <div
      className={`fixed z-50 flex -translate-x-1/2 -translate-y-full items-center gap-1 rounded-xl border px-1.5 py-1 ${tone}`}
      style={{ left: p.screenLeft, top: p.screenTop - 8 }}
      data-testid="doodle-selection-toolbar"
      {...stop}
    >
      <ColorPicker isDark={p.isDark} color={p.selectionColor || DEFAULT_DOODLE_COLOR} tip="选中笔迹颜色" onChange={p.onSelectionColorChange} open={open} setOpen={setOpen} />
      <div className={`h-4 w-px ${p.isDark ? "bg-zinc-800" : "bg-zinc-300"}`} />
      <button type="button" title="以选区大小导出为灰白底草稿图并生成图片节点" className={`rounded-lg px-2 py-1 text-xs ${p.isDark ? "hover:bg-zinc-800" : "hover:bg-zinc-200"}`} onClick={p.onCreateArtboard}>
        创建画板
      </button>
    </div>
  );
}
