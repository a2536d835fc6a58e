import { Download, Eraser, Pencil } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type TouchEvent as ReactTouchEvent } from "react";
import type { NodeRecord } from "../../common/records";
import { useLatest } from "../../common/useLatest";
import type { Setter } from "../../editor/types";
import { exportDoodle } from "./doodleExport";
import {
  BRUSH_MAX,
  BRUSH_MIN,
  doodleCanvasSize,
  doodleSettings,
  makeStroke,
  paintDoodle,
  paintStroke,
  pickerColour,
  strokeWidth,
  TOOLBAR_HEIGHT,
  type DoodlePoint,
  type DoodleStroke,
} from "./doodleModel";

export interface DoodleCanvasProps {
  node: NodeRecord;
  isDark: boolean;
  updateNode(id: string, patch: Partial<NodeRecord>): void;
  setNodes: Setter<NodeRecord[]>;
  nodes: NodeRecord[];
  generateId(): string;
  onDrawingChange?: (drawing: boolean) => void;
}

interface Live {
  points: DoodlePoint[];
  color: string;
  width: number;
}

const stop = (e: { stopPropagation(): void }) => e.stopPropagation();

export function DoodleCanvasNodeInline({ node, isDark, updateNode, setNodes, nodes, generateId, onDrawingChange }: DoodleCanvasProps) {
  const settings = doodleSettings(node, isDark);
  const { strokes, size, color, background, tool } = settings;
  const { width, height } = doodleCanvasSize(node.width, node.height);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  // Saved strokes are painted once into this layer; a move only adds the stroke in progress.
  const savedLayer = useMemo(() => document.createElement("canvas"), []);
  const live = useRef<Live | null>(null);
  const [drawing, setDrawing] = useState(false);
  const [pickingBackground, setPickingBackground] = useState(false);
  const latest = useLatest({ node, strokes, onDrawingChange, updateNode });

  const compose = useCallback(() => {
    const ctx = canvasRef.current?.getContext("2d");
    if (!ctx) return;
    ctx.clearRect(0, 0, width, height);
    ctx.drawImage(savedLayer, 0, 0);
    if (live.current) paintStroke(ctx, live.current);
  }, [savedLayer, width, height]);

  const painted = useRef<{ strokes: readonly DoodleStroke[]; background: string; width: number; height: number } | null>(null);
  useEffect(() => {
    const before = painted.current;
    painted.current = { strokes, background, width, height };
    // A stroke just appended is painted onto the layer; anything else repaints it whole.
    const appended =
      before !== null && before.background === background && before.width === width && before.height === height &&
      strokes.length === before.strokes.length + 1 && before.strokes.every((s, i) => strokes[i] === s);
    const last = strokes[strokes.length - 1];
    if (!appended || !last) {
      savedLayer.width = width;
      savedLayer.height = height;
    }
    const ctx = savedLayer.getContext("2d");
    if (ctx) {
      if (appended && last) paintStroke(ctx, last);
      else paintDoodle(ctx, strokes, background, width, height);
    }
    compose();
  }, [savedLayer, strokes, background, width, height, compose]);

  const writeSettings = useCallback(
    (patch: Record<string, unknown>) => {
      const n = latest.current.node;
      latest.current.updateNode(n.id, { settings: { ...n.settings, ...patch } });
    },
    [latest],
  );

  const toCanvas = useCallback(
    (clientX: number, clientY: number): DoodlePoint | null => {
      const canvas = canvasRef.current;
      if (!canvas) return null;
      const r = canvas.getBoundingClientRect();
      if (r.width <= 0 || r.height <= 0) return null;
      // The canvas is shown scaled with the canvas view's zoom.
      return { x: ((clientX - r.left) * width) / r.width, y: ((clientY - r.top) * height) / r.height };
    },
    [width, height],
  );

  const endStroke = useCallback(() => {
    const current = live.current;
    if (!current) return;
    live.current = null;
    setDrawing(false);
    if (current.points.length >= 2) {
      const { node: n, strokes: saved } = latest.current;
      latest.current.updateNode(n.id, { settings: { ...n.settings, doodleStrokes: [...saved, makeStroke(current.points, current.color, current.width)] } });
    } else compose();
    latest.current.onDrawingChange?.(false);
  }, [compose, latest]);

  useEffect(() => {
    if (!drawing) return;
    window.addEventListener("mouseup", endStroke);
    window.addEventListener("touchend", endStroke);
    return () => {
      window.removeEventListener("mouseup", endStroke);
      window.removeEventListener("touchend", endStroke);
    };
  }, [drawing, endStroke]);

  const start = (clientX: number, clientY: number) => {
    const p = toCanvas(clientX, clientY);
    if (!p) return;
    live.current = { points: [p], color: tool === "eraser" ? background : color, width: strokeWidth(tool, size) };
    setDrawing(true);
    onDrawingChange?.(true);
  };

  const move = (clientX: number, clientY: number) => {
    if (!live.current) return;
    const p = toCanvas(clientX, clientY);
    if (!p) return;
    live.current.points.push(p);
    compose();
  };

  const onMouseDown = (e: ReactMouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    start(e.clientX, e.clientY);
  };
  const onTouchStart = (e: ReactTouchEvent) => {
    const t = e.touches[0];
    if (!t) return;
    e.preventDefault();
    e.stopPropagation();
    start(t.clientX, t.clientY);
  };
  const onTouchMove = (e: ReactTouchEvent) => {
    const t = e.touches[0];
    if (t) move(t.clientX, t.clientY);
  };

  const canExport = strokes.length > 0;
  const onExport = () => {
    const all: DoodleStroke[] = live.current && live.current.points.length >= 2 ? [...strokes, makeStroke([...live.current.points], live.current.color, live.current.width)] : strokes;
    void exportDoodle(node, all, background, { width, height }, { generateId, nodes, setNodes });
  };

  const used = strokeWidth(tool, size);
  const tone = isDark ? "bg-zinc-900 text-zinc-200 border-zinc-700" : "bg-white text-zinc-700 border-zinc-200";
  const toolButton = (active: boolean) => `flex items-center gap-1 rounded px-2 py-1 ${active ? "bg-blue-500 text-white" : isDark ? "hover:bg-zinc-800" : "hover:bg-zinc-100"}`;

  return (
    <div data-testid="doodle-board" className={`flex h-full w-full flex-col overflow-hidden ${tone}`} onMouseDown={stop} onClick={stop} onPointerDown={stop}>
      <div className="flex shrink-0 items-center gap-1.5 border-b px-2 text-xs" style={{ height: TOOLBAR_HEIGHT }}>
        <button type="button" className={toolButton(tool === "pen")} onClick={() => writeSettings({ doodleToolMode: "pen" })}>
          <Pencil size={12} />
          画笔
        </button>
        <button type="button" className={toolButton(tool === "eraser")} onClick={() => writeSettings({ doodleToolMode: "eraser" })}>
          <Eraser size={12} />
          橡皮擦
        </button>
        <span data-testid="doodle-width" className="tabular-nums" title={`${tool === "eraser" ? "橡皮擦" : "画笔"} ${used}px`}>
          {used}px
        </span>
        <input
          type="range"
          min={BRUSH_MIN}
          max={BRUSH_MAX}
          value={size}
          title={tool === "eraser" ? "橡皮擦大小" : "画笔大小"}
          onChange={(e) => writeSettings({ doodleBrushSize: Number(e.target.value) })}
          className="w-20"
        />
        {tool === "pen" ? (
          <input type="color" title="画笔颜色（自由选色）" value={pickerColour(color)} onChange={(e) => writeSettings({ doodleBrushColor: e.target.value })} className="h-5 w-6 cursor-pointer" />
        ) : null}
        <span className="opacity-50">|</span>
        <div className="relative">
          <button type="button" className={toolButton(false)} title="画布背景色（自由选色）" onClick={() => setPickingBackground((v) => !v)}>
            背景
            <span className="inline-block h-3 w-3 rounded-sm border" style={{ background }} />
          </button>
          {pickingBackground ? (
            <label className={`absolute left-0 top-full z-10 mt-1 flex items-center gap-1 rounded border p-1.5 shadow ${tone}`}>
              选色
              <input type="color" title="背景色（自由选色）" value={pickerColour(background)} onChange={(e) => writeSettings({ doodleBackgroundColor: e.target.value })} className="h-5 w-6 cursor-pointer" />
            </label>
          ) : null}
        </div>
        <button type="button" className={`${toolButton(false)} ml-auto disabled:opacity-40`} disabled={!canExport} title={canExport ? "导出到画布" : "请先绘制"} onClick={onExport}>
          <Download size={12} />
          导出
        </button>
      </div>
      <canvas
        ref={canvasRef}
        data-testid="doodle-surface"
        width={width}
        height={height}
        className="block min-h-0 flex-1 cursor-crosshair touch-none"
        style={{ width: "100%", height: `calc(100% - ${TOOLBAR_HEIGHT}px)` }}
        onMouseDown={onMouseDown}
        onMouseMove={(e) => move(e.clientX, e.clientY)}
        onMouseUp={endStroke}
        onMouseLeave={endStroke}
        onTouchStart={onTouchStart}
        onTouchMove={onTouchMove}
        onTouchEnd={endStroke}
      />
    </div>
  );
}
