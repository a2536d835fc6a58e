// The layered drawing board: tools, the surface, text editing and the layers panel.
import { Download, Eraser, Layers, MousePointer2, Pen, Shapes, Type, User } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { NodeComponentProps } from "../../editor/nodeComponentProps";
import { useEditorStore } from "../../editor/context";
import { textFont, type Bag } from "../../media/canvasRenderer";
import { loadImageElement } from "../../media/imageCanvas";
import {
  activeLayerId, clampPicture, DEFAULT_LAYER, defaultPose, dragBox, eraseAt, figuresOf, keepsShape, layersOf, readBoard, resizePicture, scaleText, shapesOf,
  strokeFromPath, TOOLBAR_HEIGHT, type CanvasData, type CanvasImageElement, type CanvasShape, type CanvasTextElement, type Handle, type JointName, type Pt,
  type CanvasTool, type StickFigure,
} from "./boardModel";
import { exportBoard, upstreamInputs, useDownstreamRendering, useUpstreamPictures } from "./boardLinks";
import { elementAt, figureBox, handleAt, jointAt, jointNear, paintElements, paintOverlay, textBox, type Box, type Overlay, type Selection } from "./boardSurface";
import { LayersPanel } from "./LayersPanel";
import { OptionBar, type ToolSettings } from "./OptionBar";

export type CanvasNodeProps = Pick<NodeComponentProps, "node" | "isDark" | "updateNode" | "viewZoom" | "connections" | "nodes" | "setNodes" | "generateId">;

const TOOLS: readonly { tool: CanvasTool; title: string; Icon: typeof Pen }[] = [
  { tool: "SELECT", title: "选择", Icon: MousePointer2 },
  { tool: "PEN", title: "画笔", Icon: Pen },
  { tool: "SHAPE", title: "形状", Icon: Shapes },
  { tool: "STICK_FIGURE", title: "火柴人", Icon: User },
  { tool: "TEXT", title: "文字注释 (T)", Icon: Type },
  { tool: "ERASER", title: "橡皮擦", Icon: Eraser },
];

const DEFAULT_SETTINGS: ToolSettings = {
  pen: { color: "#ef4444", width: 4, opacity: 1 },
  text: { color: "#ffffff", fontFamily: "sans", fontSize: "M", align: "left", opacity: 1 },
  eraser: { size: 20 },
  shape: { type: "rectangle", color: "#3b82f6", fillMode: "stroke", strokeWidth: 2, opacity: 1 },
  figure: { color: "#000000", strokeWidth: 2, opacity: 1 },
};

type Drag =
  | { kind: "pen"; path: Pt[] }
  | { kind: "shape"; start: Pt; at: Pt }
  | { kind: "erase" }
  | { kind: "move"; sel: Selection; start: Pt; origin: Bag }
  | { kind: "picture"; id: string; start: Pt; origin: CanvasImageElement }
  | { kind: "textScale"; id: string; handle: Handle; start: Pt; scale: number }
  | { kind: "picResize"; id: string; handle: Handle; start: Pt; origin: CanvasImageElement }
  | { kind: "joint"; id: string; joint: JointName };

const isTextField = (t: EventTarget | null) => t instanceof HTMLElement && (t.tagName === "INPUT" || t.tagName === "TEXTAREA" || t.isContentEditable);

export function CanvasNode({ node, isDark, updateNode, viewZoom, connections, nodes, setNodes, generateId }: CanvasNodeProps) {
  const store = useEditorStore();
  const surfaceH = Math.max(1, node.height - TOOLBAR_HEIGHT);
  const surfaceW = Math.max(1, node.width);
  const data = useMemo(() => readBoard(node.settings.canvasData, node.width, node.height), [node.settings.canvasData, node.width, node.height]);
  const dataRef = useRef(data);
  dataRef.current = data;
  const board = useCallback(() => readBoard(store.getState().nodes.find((n) => n.id === node.id)?.settings.canvasData, node.width, node.height), [store, node.id, node.width, node.height]);
  const write = useCallback(
    (next: CanvasData) => {
      dataRef.current = next;
      store.getState().updateNodeSettings(node.id, { canvasData: next });
    },
    [store, node.id],
  );

  const [tool, setTool] = useState<CanvasTool>("SELECT");
  const [settings, setSettings] = useState<ToolSettings>(DEFAULT_SETTINGS);
  const [selected, setSelected] = useState<Selection | null>(null);
  const [selectedLayer, setSelectedLayer] = useState<string | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [showLayers, setShowLayers] = useState(false);
  const [pictureTick, setPictureTick] = useState(0);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const drag = useRef<Drag | null>(null);
  const dragged = useRef<{ id: string; offset: Pt } | null>(null);
  const frame = useRef(0);
  const pointer = useRef<Pt | null>(null);
  const hovering = useRef(false);
  const pictures = useRef(new Map<string, HTMLImageElement | "loading" | "failed">());
  const zoom = viewZoom > 0 ? viewZoom : 1;

  // A board first opened gets its default layer.
  useEffect(() => {
    if (!data.layers) write({ ...data, layers: [DEFAULT_LAYER] });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once, on mount
  }, []);

  const linkDeps = { node, nodes, connections, board, write, updateNode };
  useUpstreamPictures(linkDeps);
  useDownstreamRendering(linkDeps);

  const pictureOf = useCallback((src: string) => {
    const got = pictures.current.get(src);
    if (got instanceof HTMLImageElement) return got;
    if (got === undefined) {
      pictures.current.set(src, "loading");
      loadImageElement(src, { timeoutMs: 30_000 }).then(
        (img) => {
          pictures.current.set(src, img);
          setPictureTick((t) => t + 1);
        },
        (e: unknown) => {
          pictures.current.set(src, "failed");
          console.warn("[CanvasNode] 图片加载失败:", e);
        },
      );
    }
    return undefined;
  }, []);

  const ctx2d = () => canvasRef.current?.getContext("2d") ?? null;

  const boxOf = useCallback(
    (sel: Selection | null): { box: Box; handles: Overlay["handles"]; joints: Pt[] } | null => {
      const ctx = canvasRef.current?.getContext("2d");
      if (!sel || !ctx) return null;
      const d = dataRef.current;
      if (sel.kind === "image") {
        const im = d.images.find((i) => i.id === sel.id);
        return im ? { box: im, handles: "eight", joints: [] } : null;
      }
      if (sel.kind === "text") {
        const t = d.textElements.find((i) => i.id === sel.id);
        return t ? { box: textBox(ctx, t), handles: editing === t.id ? null : "eight", joints: [] } : null;
      }
      if (sel.kind === "shape") {
        const s = shapesOf(d).find((i) => i.id === sel.id);
        return s ? { box: s, handles: "corners", joints: [] } : null;
      }
      if (sel.kind === "stickFigure") {
        const f = figuresOf(d).find((i) => i.id === sel.id);
        return f ? { box: figureBox(f), handles: "joints", joints: Object.keys(f.joints).map((j) => jointAt(f, j as JointName)) } : null;
      }
      const s = d.strokes.find((i) => i.id === sel.id);
      if (!s || s.points.length === 0) return null;
      const xs = s.points.map((q) => q.x + s.x);
      const ys = s.points.map((q) => q.y + s.y);
      return { box: { x: Math.min(...xs), y: Math.min(...ys), width: Math.max(...xs) - Math.min(...xs), height: Math.max(...ys) - Math.min(...ys) }, handles: null, joints: [] };
    },
    [editing],
  );

  // The elements are kept on a layer of their own, so a pen drag repaints only its own path.
  const base = useRef<{ canvas: HTMLCanvasElement; key: unknown[] } | null>(null);
  const paint = useCallback(() => {
    const ctx = ctx2d();
    if (!ctx) return;
    const key = [dataRef.current, pictureTick, dragged.current?.offset, surfaceW, surfaceH];
    let layer = base.current;
    if (!layer || layer.key.some((k, i) => k !== key[i])) {
      const canvas = layer?.canvas ?? document.createElement("canvas");
      canvas.width = surfaceW;
      canvas.height = surfaceH;
      const bctx = canvas.getContext("2d");
      if (!bctx) return;
      paintElements(bctx, dataRef.current, surfaceW, surfaceH, pictureOf, dragged.current);
      layer = base.current = { canvas, key };
    }
    ctx.clearRect(0, 0, surfaceW, surfaceH);
    ctx.drawImage(layer.canvas, 0, 0);
    const d = drag.current;
    const sel = boxOf(selected);
    paintOverlay(ctx, dragged.current, {
      selectionBox: sel?.box ?? null,
      handles: sel?.handles ?? null,
      joints: sel?.joints ?? [],
      path: d?.kind === "pen" ? d.path : null,
      pathStyle: settings.pen,
      shapeBox: d?.kind === "shape" ? dragBox(d.start, d.at) : null,
      eraser: tool === "ERASER" && pointer.current ? { at: pointer.current, r: settings.eraser.size } : null,
    });
  }, [boxOf, selected, surfaceW, surfaceH, pictureOf, settings, tool, pictureTick]);

  const schedule = useCallback(() => {
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      paint();
    });
  }, [paint]);
  useEffect(() => () => cancelAnimationFrame(frame.current), []);

  // Repainted when the record, the tool, its settings, the selection or the size change.
  useLayoutEffect(() => paint(), [paint, data, isDark, zoom]);

  const layers = layersOf(data);
  const target = activeLayerId(layers, selectedLayer);
  const toBoard = (e: { clientX: number; clientY: number }): Pt => {
    const r = canvasRef.current!.getBoundingClientRect();
    return { x: (e.clientX - r.left) / zoom, y: (e.clientY - r.top) / zoom };
  };

  const select = (sel: Selection | null) => {
    setSelected(sel);
    if (!sel) return;
    const d = dataRef.current;
    const all: { id: string; layerId?: string }[] = [...d.images, ...d.strokes, ...d.textElements, ...shapesOf(d), ...figuresOf(d)];
    const layerId = all.find((x) => x.id === sel.id)?.layerId;
    if (layerId) setSelectedLayer(layerId);
  };

  const listOf = (kind: Selection["kind"]): Bag[] => {
    const d = dataRef.current;
    return (kind === "image" ? d.images : kind === "stroke" ? d.strokes : kind === "text" ? d.textElements : kind === "shape" ? shapesOf(d) : figuresOf(d)) as unknown as Bag[];
  };
  const replaceIn = (kind: Selection["kind"], id: string, patch: Bag) => {
    const d = dataRef.current;
    const swap = <T extends { id: string }>(xs: readonly T[]): T[] => xs.map((x) => (x.id === id ? { ...x, ...patch } : x));
    const field = { image: "images", stroke: "strokes", text: "textElements", shape: "shapes", stickFigure: "stickFigures" }[kind] as keyof CanvasData;
    write({ ...d, [field]: swap(listOf(kind) as unknown as { id: string }[]) });
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    const ctx = ctx2d();
    if (!ctx) return;
    if (editing) (document.activeElement as HTMLElement | null)?.blur();
    canvasRef.current!.setPointerCapture(e.pointerId);
    const p = toBoard(e);
    const d = dataRef.current;
    const ms = String(Date.now());
    if (tool === "PEN") drag.current = { kind: "pen", path: [p] };
    else if (tool === "SHAPE") drag.current = { kind: "shape", start: p, at: p };
    else if (tool === "ERASER") drag.current = { kind: "erase" };
    else if (tool === "STICK_FIGURE") {
      const f: StickFigure = { id: ms, x: p.x, y: p.y, scale: 1, ...settings.figure, layerId: target, joints: defaultPose() };
      write({ ...d, stickFigures: [...figuresOf(d), f] });
      select({ kind: "stickFigure", id: f.id });
    } else {
      // Handles of the current selection come before the elements under them.
      const cur = boxOf(selected);
      const reach = 8 / zoom;
      if (selected && cur) {
        if (selected.kind === "text" && cur.handles === "eight") {
          const h = handleAt(cur.box, p, reach);
          const t = d.textElements.find((x) => x.id === selected.id);
          if (h && t) return void (drag.current = { kind: "textScale", id: t.id, handle: h, start: p, scale: t.scale });
        }
        if (selected.kind === "image") {
          const h = handleAt(cur.box, p, reach);
          const im = d.images.find((x) => x.id === selected.id);
          if (h && im) return void (drag.current = { kind: "picResize", id: im.id, handle: h, start: p, origin: im });
        }
        if (selected.kind === "stickFigure") {
          const f = figuresOf(d).find((x) => x.id === selected.id);
          const j = f && jointNear(f, p, reach);
          if (f && j) return void (drag.current = { kind: "joint", id: f.id, joint: j });
        }
      }
      const hit = elementAt(ctx, d, p, tool === "TEXT" ? ["text"] : undefined);
      if (hit) {
        select(hit);
        const origin = listOf(hit.kind).find((x) => x.id === hit.id)!;
        drag.current = hit.kind === "image" ? { kind: "picture", id: hit.id, start: p, origin: origin as unknown as CanvasImageElement } : { kind: "move", sel: hit, start: p, origin };
      } else if (tool === "TEXT") {
        const t: CanvasTextElement = { id: ms, x: p.x, y: p.y, content: "输入文本", ...settings.text, scale: 1, layerId: target };
        write({ ...d, textElements: [...d.textElements, t] });
        select({ kind: "text", id: t.id });
        setEditing(t.id);
      } else select(null);
    }
    schedule();
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    const p = toBoard(e);
    pointer.current = p;
    const g = drag.current;
    const d = dataRef.current;
    if (g?.kind === "pen") g.path.push(p);
    else if (g?.kind === "shape") g.at = p;
    else if (g?.kind === "erase") {
      const next = eraseAt(d.strokes, p, settings.eraser.size);
      if (next !== d.strokes) write({ ...d, strokes: next });
    } else if (g?.kind === "move") {
      const dx = p.x - g.start.x;
      const dy = p.y - g.start.y;
      replaceIn(g.sel.kind, g.sel.id, { x: (g.origin.x as number) + dx, y: (g.origin.y as number) + dy });
    } else if (g?.kind === "picture") {
      const to = clampPicture(g.origin, g.origin.x + p.x - g.start.x, g.origin.y + p.y - g.start.y, surfaceW, surfaceH);
      dragged.current = { id: g.id, offset: { x: to.x - g.origin.x, y: to.y - g.origin.y } };
    } else if (g?.kind === "textScale") {
      replaceIn("text", g.id, { scale: scaleText(g.scale, g.handle, { x: p.x - g.start.x, y: p.y - g.start.y }) });
    } else if (g?.kind === "picResize") {
      const next = resizePicture(g.origin, g.handle, { x: p.x - g.start.x, y: p.y - g.start.y }, e.ctrlKey || e.metaKey);
      replaceIn("image", g.id, next as unknown as Bag);
    } else if (g?.kind === "joint") {
      const f = figuresOf(d).find((x) => x.id === g.id);
      if (f) replaceIn("stickFigure", f.id, { joints: { ...f.joints, [g.joint]: { x: (p.x - f.x) / f.scale, y: (p.y - f.y) / f.scale } } });
    }
    if (g || tool === "ERASER") schedule();
  };

  const onPointerUp = () => {
    const g = drag.current;
    drag.current = null;
    const d = dataRef.current;
    if (g?.kind === "pen") {
      const s = strokeFromPath(String(Date.now()), g.path, settings.pen, target);
      if (s) write({ ...d, strokes: [...d.strokes, s] });
    } else if (g?.kind === "shape") {
      const box = dragBox(g.start, g.at);
      if (keepsShape(box)) {
        const s: CanvasShape = { id: String(Date.now()), ...box, ...settings.shape, rotation: 0, layerId: target };
        write({ ...d, shapes: [...shapesOf(d), s] });
      }
    } else if (g?.kind === "picture" && dragged.current) {
      const { offset } = dragged.current;
      dragged.current = null;
      replaceIn("image", g.id, { x: g.origin.x + offset.x, y: g.origin.y + offset.y });
    }
    schedule();
  };

  const onDoubleClick = (e: React.MouseEvent<HTMLCanvasElement>) => {
    const ctx = ctx2d();
    if (!ctx || (tool !== "SELECT" && tool !== "TEXT")) return;
    const hit = elementAt(ctx, dataRef.current, toBoard(e), ["text"]);
    if (hit) {
      select(hit);
      setEditing(hit.id);
    }
  };

  const deleteSelected = useCallback((): boolean => {
    const d = dataRef.current;
    const ctx = canvasRef.current?.getContext("2d");
    let sel = selected?.kind === "text" ? selected : null;
    if (!sel && ctx && pointer.current) sel = elementAt(ctx, d, pointer.current, ["text"]);
    sel ??= selected;
    if (!sel) return false;
    const id = sel.id;
    const off = <T extends { id: string }>(xs: readonly T[]) => xs.filter((x) => x.id !== id);
    write({ ...d, images: off(d.images), strokes: off(d.strokes), textElements: off(d.textElements), shapes: off(shapesOf(d)), stickFigures: off(figuresOf(d)) });
    setSelected(null);
    return true;
  }, [selected, write]);

  // Keys while the pointer is over this board: T picks the text tool, Delete removes.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!hovering.current || isTextField(e.target)) return;
      if (e.key === "t" || e.key === "T") setTool("TEXT");
      else if (e.key === "Delete" || e.key === "Backspace") {
        if (deleteSelected()) {
          e.preventDefault();
          e.stopPropagation();
        }
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [deleteSelected]);

  const editingText = editing ? data.textElements.find((t) => t.id === editing) : undefined;
  const selectedPicture = selected?.kind === "image" ? data.images.find((i) => i.id === selected.id) : undefined;
  const behind = data.images.length === 0 ? upstreamInputs(node.id, nodes, connections).find((i) => i.source.content)?.source.content : undefined;
  const bar = isDark ? "bg-neutral-900 text-neutral-200 border-neutral-700" : "bg-white text-neutral-800 border-neutral-200";

  return (
    <div className="relative flex h-full w-full flex-col" onPointerEnter={() => (hovering.current = true)} onPointerLeave={() => (hovering.current = false)}>
      <div className={`flex items-center gap-1 border-b px-2 ${bar}`} style={{ height: TOOLBAR_HEIGHT }} onPointerDown={(e) => e.stopPropagation()}>
        {TOOLS.map(({ tool: t, title, Icon }) => (
          <button key={t} type="button" title={title} aria-pressed={tool === t} className={`rounded p-1.5 ${tool === t ? "bg-blue-600 text-white" : ""}`} onClick={() => setTool(t)}>
            <Icon size={16} />
          </button>
        ))}
        <OptionBar tool={tool} settings={settings} onChange={setSettings} picture={selectedPicture} onPicture={(patch) => selectedPicture && replaceIn("image", selectedPicture.id, patch)} />
        <div className="ml-auto flex gap-1">
          <button type="button" title="图层管理" aria-pressed={showLayers} className="rounded p-1.5" onClick={() => setShowLayers((v) => !v)}>
            <Layers size={16} />
          </button>
          <button type="button" title="导出" className="rounded p-1.5" onClick={() => void exportBoard({ node, data: dataRef.current, nodes, generateId, appendNode: (n) => setNodes((prev) => [...prev, n]) })}>
            <Download size={16} />
          </button>
        </div>
      </div>
      {/* Presses on the board draw; they must not start a node drag. */}
      <div className="relative overflow-hidden" style={{ width: surfaceW, height: surfaceH, background: "#171717" }} onMouseDown={(e) => e.stopPropagation()}>
        {behind && <img src={behind} alt="" className="pointer-events-none absolute inset-0 h-full w-full object-contain opacity-60" draggable={false} />}
        <canvas
          ref={canvasRef}
          data-testid="drawing-board-surface"
          width={surfaceW}
          height={surfaceH}
          className="absolute inset-0"
          style={{ cursor: tool === "SELECT" ? "default" : "crosshair", touchAction: "none" }}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onPointerCancel={onPointerUp}
          onPointerLeave={() => {
            pointer.current = null;
            schedule();
          }}
          onDoubleClick={onDoubleClick}
        />
        {editingText && <TextEditor key={editingText.id} text={editingText} onDone={(content) => {
          setEditing(null);
          const d = dataRef.current;
          if (content.trim() === "") write({ ...d, textElements: d.textElements.filter((t) => t.id !== editingText.id) });
          else replaceIn("text", editingText.id, { content });
        }} />}
        {showLayers && (
          <LayersPanel data={data} isDark={isDark} selected={selectedLayer} onSelect={setSelectedLayer} onWrite={write} />
        )}
      </div>
    </div>
  );
}

function TextEditor({ text, onDone }: { text: CanvasTextElement; onDone: (content: string) => void }) {
  const ref = useRef<HTMLInputElement>(null);
  const { size, family } = textFont(text as unknown as Bag, 1);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  const left = text.align === "center" ? "translateX(-50%)" : text.align === "right" ? "translateX(-100%)" : undefined;
  return (
    <input
      ref={ref}
      defaultValue={text.content}
      className="absolute border border-blue-500 bg-transparent outline-none"
      style={{ left: text.x, top: text.y, transform: left, font: `${size}px ${family}`, color: text.color, textAlign: text.align, lineHeight: 1, padding: 0, minWidth: 40 }}
      onPointerDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Escape") e.currentTarget.blur();
      }}
      onBlur={(e) => onDone(e.currentTarget.value)}
    />
  );
}
