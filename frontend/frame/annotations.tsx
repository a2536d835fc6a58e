// Doodle strokes and text boxes on the canvas surface: capture, selection, moving, erasing and
// text editing. The frame owns the records; this hook owns the gestures.
import { Fragment, useCallback, useEffect, useMemo, useRef, useState, type Dispatch, type MouseEvent as ReactMouseEvent, type RefObject, type SetStateAction } from "react";
import {
  eraseFromStroke, rectIntersectsBounds, resizeBoundsByHandle, scalePointsToBounds, translatePoints, type Bounds, type ResizeHandle,
} from "../canvas/chrome/strokeGeometry";
import type { DoodleSubTool } from "../canvas/chrome/DoodleToolbar";
import type { CanvasView, Point } from "../canvas/types";
import { screenToCanvas } from "../canvas/view";
import {
  DOODLE_DEFAULTS, doodleStrokeBounds, dotStroke, minPointDistance, pointerPressure, pressureStrokes, selectionBounds, stepBrushWidth,
  stepEraserWidth, strokePath, variesInPressure, widthKeyDirection, type PressurePoint,
} from "./doodleStrokes";
import type { CanvasTextBox, DoodleStroke } from "../editor/types";
import { createDoodleArtboard, type ArtboardDeps } from "./doodleArtboard";
import { newTextBoxColor, TextBoxToolbar } from "./textBoxToolbar";

export type ActiveTool = "select" | "text-create" | "doodle" | "history" | "characters" | "kling-subjects" | "seedance-roles" | "rh-app-library";
type Setter<T> = Dispatch<SetStateAction<T>>;

export interface AnnotationInput {
  strokes: DoodleStroke[];
  setStrokes: Setter<DoodleStroke[]>;
  textBoxes: CanvasTextBox[];
  setTextBoxes: Setter<CanvasTextBox[]>;
  activeTool: ActiveTool;
  setActiveTool: Setter<ActiveTool>;
  viewRef: { readonly current: CanvasView };
  canvasRef: RefObject<HTMLDivElement | null>;
  isDark: boolean;
  generateId(): string;
}

const FONTS: Record<CanvasTextBox["fontFamily"], string> = {
  sans: 'ui-sans-serif, system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif',
  serif: 'ui-serif, Georgia, Cambria, "Times New Roman", Times, serif',
  mono: 'ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, "Liberation Mono", "Courier New", monospace',
  script: '"Comic Sans MS", "Chalkboard SE", "Comic Neue", cursive',
};
const CORNERS: readonly ResizeHandle[] = ["nw", "ne", "se", "sw"];
const TEXT_LINE_HEIGHT = 1.25;
// The shown text and the editing field share one grid cell and one box model.
const TEXT_CELL = "m-0 block w-full border-0 p-0 break-words whitespace-pre-wrap [grid-area:1/1]";
const REPEAT_MS = 55;
const PEN_MOUSE_GUARD_MS = 500;

const inField = (t: EventTarget | null) => t instanceof HTMLElement && (t.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName));
const onSurfaceItem = (t: EventTarget | null) => t instanceof Element && !!t.closest(".node-wrapper, [data-canvas-overlay], [data-annotation], button, input, textarea");

// The live brush as it will be kept: one path, or its pressure strokes while a pen varies the pressure.
function liveBrushStrokes(points: readonly PressurePoint[], color: string, width: number): DoodleStroke[] {
  if (!variesInPressure(points)) return [{ id: "live", points: points.slice(), color, width }];
  let n = 0;
  return pressureStrokes(points, color, width, () => `live-${n++}`);
}

type Live = { kind: "brush" | "eraser"; points: PressurePoint[] } | null;

export function useCanvasAnnotations(p: AnnotationInput) {
  const [subTool, setSubToolState] = useState<DoodleSubTool>("brush");
  const [brushColor, setBrushColor] = useState<string>(DOODLE_DEFAULTS.brushColor);
  const [brushWidth, setBrushWidth] = useState<number>(DOODLE_DEFAULTS.brushWidth);
  const [eraserWidth, setEraserWidth] = useState<number>(DOODLE_DEFAULTS.eraserWidth);
  const [selectedIds, setSelectedIds] = useState<ReadonlySet<string>>(new Set());
  const [selectionColor, setSelectionColor] = useState<string>(DOODLE_DEFAULTS.brushColor);
  const [marquee, setMarquee] = useState<{ a: Point; b: Point } | null>(null);
  const [live, setLive] = useState<Live>(null);
  const [textRect, setTextRect] = useState<{ a: Point; b: Point } | null>(null);
  const [editingBox, setEditingBox] = useState<string | null>(null);
  const [selectedBox, setSelectedBox] = useState<string | null>(null);
  const [hoveredBox, setHoveredBox] = useState<string | null>(null);
  const [draggedBox, setDraggedBox] = useState<string | null>(null);

  const state = useRef(p);
  state.current = p;
  const tools = useRef({ subTool, brushColor, brushWidth, eraserWidth, selectedIds, selectedBox, editingBox });
  tools.current = { subTool, brushColor, brushWidth, eraserWidth, selectedIds, selectedBox, editingBox };
  // Ends the gesture in progress: removes its listeners and, for a stroke, commits it.
  const endGesture = useRef<(() => void) | null>(null);
  // Set while the gesture in progress is a pen stroke, which only its own release ends.
  const penStroke = useRef(false);
  const lastPenDown = useRef(-Infinity);

  const toCanvas = useCallback((clientX: number, clientY: number): Point => {
    const r = state.current.canvasRef.current?.getBoundingClientRect();
    return screenToCanvas(state.current.viewRef.current, { x: clientX - (r?.left ?? 0), y: clientY - (r?.top ?? 0) });
  }, []);

  const track = useCallback((onMove: (e: MouseEvent) => void, onUp: (e: MouseEvent) => void) => {
    const up = (e: MouseEvent) => {
      stop();
      onUp(e);
    };
    const stop = () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", up);
      if (endGesture.current === stop) endGesture.current = null;
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", up);
    endGesture.current = stop;
    penStroke.current = false;
  }, []);

  // The selection colour follows the first selected stroke.
  useEffect(() => {
    // Only a new selection picks the colour up; a stroke edited under the same selection keeps the chosen one.
    const first = state.current.strokes.find((s) => selectedIds.has(s.id));
    if (first) setSelectionColor(first.color);
  }, [selectedIds]);

  // Leaving the doodle tool drops everything in progress.
  useEffect(() => {
    if (p.activeTool === "doodle") return;
    endGesture.current?.();
    setLive(null);
    setMarquee(null);
    setSelectedIds(new Set());
  }, [p.activeTool]);

  const setSubTool = useCallback((t: DoodleSubTool) => {
    if (!penStroke.current) endGesture.current?.();
    setMarquee(null);
    setSubToolState(t);
  }, []);

  const startStroke = useCallback((e: ReactMouseEvent, kind: "brush" | "eraser") => {
    const zoom = state.current.viewRef.current.zoom;
    const first = toCanvas(e.clientX, e.clientY);
    const points: PressurePoint[] = [{ ...first, pressure: pointerPressure(e.nativeEvent as Partial<PointerEvent>) }];
    let seenPointer = false;
    let ended = false;
    penStroke.current = (e.nativeEvent as Partial<PointerEvent>).pointerType === "pen";
    const add = (x: number, y: number, pressure: number, pen: boolean) => {
      const at = toCanvas(x, y);
      const last = points[points.length - 1]!;
      if (Math.hypot(at.x - last.x, at.y - last.y) < minPointDistance(zoom, pen)) return false;
      points.push({ ...at, pressure });
      return true;
    };
    const redraw = () => setLive({ kind, points: points.slice() });
    const onPointerMove = (ev: PointerEvent) => {
      seenPointer = true;
      if (ev.pointerType === "pen") penStroke.current = true;
      const samples = typeof ev.getCoalescedEvents === "function" ? ev.getCoalescedEvents() : [];
      let moved = false;
      for (const s of samples.length ? samples : [ev]) moved = add(s.clientX, s.clientY, pointerPressure(s), s.pointerType === "pen") || moved;
      if (moved) redraw();
    };
    const onMouseMove = (ev: MouseEvent) => {
      if (!seenPointer && add(ev.clientX, ev.clientY, 1, false)) redraw();
    };
    const finish = () => {
      if (ended) return;
      ended = true;
      window.removeEventListener("pointermove", onPointerMove);
      window.removeEventListener("mousemove", onMouseMove);
      window.removeEventListener("mouseup", onMouseUp);
      window.removeEventListener("pointerup", finish);
      window.removeEventListener("pointercancel", finish);
      if (endGesture.current === finish) {
        endGesture.current = null;
        penStroke.current = false;
      }
      setLive(null);
      const { setStrokes, generateId } = state.current;
      const t = tools.current;
      if (kind === "eraser") {
        const radius = t.eraserWidth / 2;
        setStrokes((ss) =>
          ss.flatMap((s) => {
            const pieces = eraseFromStroke(s.points, points, radius);
            if (pieces.length === 1 && pieces[0]!.length === s.points.length) return [s];
            return pieces.map((pts) => ({ id: generateId(), points: pts, color: s.color, width: s.width }));
          }),
        );
      } else {
        const added = points.length >= 2 ? pressureStrokes(points, t.brushColor, t.brushWidth, generateId) : [dotStroke(points[0]!, t.brushColor, t.brushWidth, generateId)];
        setStrokes((ss) => [...ss, ...added]);
      }
    };
    const onMouseUp = () => {
      if (!seenPointer) finish();
    };
    window.addEventListener("pointermove", onPointerMove, { passive: true });
    window.addEventListener("mousemove", onMouseMove);
    window.addEventListener("mouseup", onMouseUp);
    window.addEventListener("pointerup", finish);
    window.addEventListener("pointercancel", finish);
    endGesture.current = finish;
    redraw();
  }, [toCanvas]);

  const startMarquee = useCallback((e: ReactMouseEvent) => {
    const additive = e.ctrlKey || e.metaKey;
    const a = toCanvas(e.clientX, e.clientY);
    setMarquee({ a, b: a });
    track(
      (m) => setMarquee({ a, b: toCanvas(m.clientX, m.clientY) }),
      (u) => {
        const b = toCanvas(u.clientX, u.clientY);
        setMarquee(null);
        if (Math.hypot(b.x - a.x, b.y - a.y) < 4) {
          if (!additive) setSelectedIds(new Set());
          return;
        }
        const hit = state.current.strokes.filter((s) => rectIntersectsBounds(a.x, a.y, b.x, b.y, doodleStrokeBounds(s))).map((s) => s.id);
        setSelectedIds((cur) => new Set(additive ? [...cur, ...hit] : hit));
      },
    );
  }, [toCanvas, track]);

  // Moves (no handle) or scales (a corner handle) the selected strokes from their state at press.
  const startTransform = (e: ReactMouseEvent, handle: ResizeHandle | null) => {
    e.stopPropagation();
    e.preventDefault();
    const ids = tools.current.selectedIds;
    const from = selectionBounds(state.current.strokes, ids);
    if (!from) return;
    const start = toCanvas(e.clientX, e.clientY);
    const original = new Map(state.current.strokes.filter((s) => ids.has(s.id)).map((s) => [s.id, s.points]));
    const apply = (m: MouseEvent) => {
      const at = toCanvas(m.clientX, m.clientY);
      const to: Bounds | null = handle ? resizeBoundsByHandle(from, handle, at.x, at.y) : null;
      state.current.setStrokes((ss) =>
        ss.map((s) => {
          const pts = original.get(s.id);
          if (!pts) return s;
          return { ...s, points: to ? scalePointsToBounds(pts, from, to) : translatePoints(pts, at.x - start.x, at.y - start.y) };
        }),
      );
    };
    track(apply, apply);
  };

  const onStrokeMouseDown = (e: ReactMouseEvent, id: string) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    if (e.ctrlKey || e.metaKey) {
      setSelectedIds((cur) => {
        const next = new Set(cur);
        if (next.has(id)) next.delete(id);
        else next.add(id);
        return next;
      });
      return;
    }
    const ids = new Set([id]);
    setSelectedIds(ids);
    tools.current = { ...tools.current, selectedIds: ids };
    startTransform(e, null);
  };

  const startTextRect = useCallback((e: ReactMouseEvent) => {
    const a = toCanvas(e.clientX, e.clientY);
    setEditingBox(null);
    setTextRect({ a, b: a });
    track(
      (m) => setTextRect({ a, b: toCanvas(m.clientX, m.clientY) }),
      (u) => {
        const b = toCanvas(u.clientX, u.clientY);
        setTextRect(null);
        const box: CanvasTextBox = {
          id: state.current.generateId(), x: Math.min(a.x, b.x), y: Math.min(a.y, b.y),
          width: Math.max(140, Math.abs(b.x - a.x)), height: Math.max(56, Math.abs(b.y - a.y)),
          text: "", fontSize: 48, fontFamily: "sans", color: newTextBoxColor(state.current.isDark), bold: false, italic: false, underline: false, strike: false, align: "left",
        };
        state.current.setTextBoxes((bs) => [...bs, box]);
        setSelectedBox(box.id);
        setEditingBox(box.id);
        state.current.setActiveTool("select");
      },
    );
  }, [toCanvas, track]);

  /** The canvas's mouse down, before its own gestures; true when a tool took it. */
  const onSurfaceMouseDown = useCallback((e: ReactMouseEvent): boolean => {
    const tool = state.current.activeTool;
    if (tool === "text-create") {
      if (e.button !== 0 || onSurfaceItem(e.target)) return false;
      e.preventDefault();
      startTextRect(e);
      return true;
    }
    if (tool !== "doodle") {
      if (!onSurfaceItem(e.target)) {
        setSelectedBox(null);
        setEditingBox(null);
      }
      return false;
    }
    if (e.button !== 0 || onSurfaceItem(e.target)) return false;
    e.preventDefault();
    const t = tools.current.subTool;
    if (t === "select") startMarquee(e);
    else if (Date.now() - lastPenDown.current >= PEN_MOUSE_GUARD_MS || (e.nativeEvent as PointerEvent).pointerType === "pen") startStroke(e, t);
    return true;
  }, [startMarquee, startStroke, startTextRect]);

  useEffect(() => {
    const onPointerDown = (e: PointerEvent) => {
      if (e.pointerType === "pen") lastPenDown.current = Date.now();
    };
    window.addEventListener("pointerdown", onPointerDown, true);
    return () => window.removeEventListener("pointerdown", onPointerDown, true);
  }, []);

  // Delete for strokes and text boxes; width keys repeating on the frame's own timer.
  useEffect(() => {
    let repeat: ReturnType<typeof setInterval> | undefined;
    const stopRepeat = () => {
      if (repeat !== undefined) clearInterval(repeat);
      repeat = undefined;
    };
    const onKeyDown = (e: KeyboardEvent) => {
      if (inField(e.target)) return;
      const t = tools.current;
      const tool = state.current.activeTool;
      const del = e.key === "Delete" || e.key === "Del" || e.code === "Delete";
      if (tool === "doodle" && t.subTool === "select" && del && t.selectedIds.size > 0) {
        e.preventDefault();
        e.stopImmediatePropagation();
        const gone = t.selectedIds;
        state.current.setStrokes((ss) => ss.filter((s) => !gone.has(s.id)));
        setSelectedIds(new Set());
        setMarquee(null);
        return;
      }
      if ((del || e.key === "Backspace") && t.selectedBox && t.editingBox !== t.selectedBox) {
        e.preventDefault();
        e.stopImmediatePropagation();
        const gone = t.selectedBox;
        state.current.setTextBoxes((bs) => bs.filter((b) => b.id !== gone));
        setSelectedBox(null);
        return;
      }
      const dir = widthKeyDirection(e);
      if (tool !== "doodle" || t.subTool === "select" || dir === 0 || e.ctrlKey || e.metaKey || e.altKey) return;
      e.preventDefault();
      if (e.repeat) return;
      const step = () => (tools.current.subTool === "eraser" ? setEraserWidth((w) => stepEraserWidth(w, dir)) : setBrushWidth((w) => stepBrushWidth(w, dir)));
      stopRepeat();
      step();
      repeat = setInterval(step, REPEAT_MS);
    };
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", stopRepeat);
    window.addEventListener("blur", stopRepeat);
    return () => {
      stopRepeat();
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", stopRepeat);
      window.removeEventListener("blur", stopRepeat);
    };
  }, []);

  useEffect(() => () => endGesture.current?.(), []);

  const onBoxMouseDown = (e: ReactMouseEvent, box: CanvasTextBox) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    setSelectedBox(box.id);
    if (tools.current.editingBox === box.id) return;
    e.preventDefault();
    const zoom = state.current.viewRef.current.zoom;
    const start = { x: e.clientX, y: e.clientY };
    setDraggedBox(box.id);
    const move = (m: MouseEvent) =>
      state.current.setTextBoxes((bs) => bs.map((b) => (b.id === box.id ? { ...b, x: box.x + (m.clientX - start.x) / zoom, y: box.y + (m.clientY - start.y) / zoom } : b)));
    track(move, (u) => {
      move(u);
      setDraggedBox(null);
    });
  };

  const doodleOn = p.activeTool === "doodle";
  const selecting = doodleOn && subTool === "select";
  const frame = selecting ? selectionBounds(p.strokes, selectedIds) : null;
  const frameColour = p.isDark ? "rgba(250,250,250,0.85)" : "rgba(23,23,23,0.88)";
  const zoom = p.viewRef.current.zoom;

  const contentLayer = (
    <>
      <svg data-testid="doodle-layer" className="pointer-events-none absolute top-0 left-0 overflow-visible" width={1} height={1}>
        {p.strokes.map((s) => (
          <path
            key={s.id}
            data-stroke-id={s.id}
            data-annotation="stroke"
            d={strokePath(s.points)}
            fill="none"
            stroke={s.color}
            strokeWidth={s.width}
            strokeLinecap="round"
            strokeLinejoin="round"
            style={{ pointerEvents: selecting ? "stroke" : "none", cursor: selecting ? "move" : undefined }}
            onMouseDown={(e) => onStrokeMouseDown(e, s.id)}
          />
        ))}
        {live && live.kind === "brush" && (
          live.points.length === 1
            ? <path data-live-stroke d={strokePath([live.points[0]!, { x: live.points[0]!.x + 0.6, y: live.points[0]!.y }])} stroke={brushColor} strokeWidth={brushWidth} strokeLinecap="round" opacity={0.92} />
            : liveBrushStrokes(live.points, brushColor, brushWidth).map((s) => (
              <path key={s.id} data-live-stroke d={strokePath(s.points)} fill="none" stroke={s.color} strokeWidth={s.width} strokeLinecap="round" strokeLinejoin="round" opacity={0.92} />
            ))
        )}
        {live && live.kind === "eraser" && (
          <path d={strokePath(live.points.length === 1 ? [live.points[0]!, { x: live.points[0]!.x + 0.6, y: live.points[0]!.y }] : live.points)} fill="none" stroke="rgba(239,68,68,0.55)" strokeWidth={eraserWidth} strokeLinecap="round" strokeLinejoin="round" opacity={0.92} />
        )}
        {marquee && (
          <rect
            x={Math.min(marquee.a.x, marquee.b.x)} y={Math.min(marquee.a.y, marquee.b.y)}
            width={Math.abs(marquee.b.x - marquee.a.x)} height={Math.abs(marquee.b.y - marquee.a.y)}
            fill="rgba(59,130,246,0.06)" stroke="rgba(59,130,246,0.95)" strokeWidth={1 / zoom} strokeDasharray={`${4 / zoom} ${3 / zoom}`}
          />
        )}
        {frame && (
          <g data-annotation="selection">
            <rect
              x={frame.minX} y={frame.minY} width={frame.maxX - frame.minX} height={frame.maxY - frame.minY}
              fill="transparent" stroke={frameColour} strokeWidth={1 / zoom} strokeDasharray={`${4 / zoom} ${3 / zoom}`}
              style={{ pointerEvents: "all", cursor: "move" }}
              onMouseDown={(e) => startTransform(e, null)}
            />
            {CORNERS.map((h) => (
              <rect
                key={h}
                x={(h.includes("w") ? frame.minX : frame.maxX) - 4 / zoom} y={(h.includes("n") ? frame.minY : frame.maxY) - 4 / zoom}
                width={8 / zoom} height={8 / zoom} fill={p.isDark ? "#18181b" : "#ffffff"} stroke={frameColour} strokeWidth={1 / zoom}
                style={{ pointerEvents: "all", cursor: h === "nw" || h === "se" ? "nwse-resize" : "nesw-resize" }}
                onMouseDown={(e) => startTransform(e, h)}
              />
            ))}
          </g>
        )}
        {textRect && (
          <rect
            x={Math.min(textRect.a.x, textRect.b.x)} y={Math.min(textRect.a.y, textRect.b.y)}
            width={Math.abs(textRect.b.x - textRect.a.x)} height={Math.abs(textRect.b.y - textRect.a.y)}
            fill="rgba(59,130,246,0.06)" stroke="rgba(59,130,246,0.95)" strokeWidth={1 / zoom} strokeDasharray={`${4 / zoom} ${3 / zoom}`}
          />
        )}
      </svg>
      {p.textBoxes.map((b) => {
        const editing = editingBox === b.id;
        const bordered = editing || hoveredBox === b.id || draggedBox === b.id || selectedBox === b.id;
        const style = {
          fontSize: b.fontSize, fontFamily: FONTS[b.fontFamily] ?? FONTS.sans, color: b.color, fontWeight: b.bold ? 700 : 400,
          fontStyle: b.italic ? "italic" : "normal", textAlign: b.align, lineHeight: TEXT_LINE_HEIGHT,
          textDecoration: [b.underline && "underline", b.strike && "line-through"].filter(Boolean).join(" ") || "none",
        } as const;
        return (
          <Fragment key={b.id}>
          {selectedBox === b.id && !editing && (
            <TextBoxToolbar box={b} isDark={p.isDark} onChange={(patch) => p.setTextBoxes((bs) => bs.map((x) => (x.id === b.id ? { ...x, ...patch } : x)))} />
          )}
          <div
            data-annotation="text-box"
            data-text-box-id={b.id}
            className={`absolute grid rounded ${bordered ? (p.isDark ? "border border-zinc-300/70 bg-black/10" : "border border-zinc-800/70 bg-white/20") : "border border-transparent"}`}
            // The drawn height is the least height: the box grows with its text instead of clipping it.
            style={{ left: b.x, top: b.y, width: b.width, minHeight: b.height }}
            onMouseEnter={() => setHoveredBox(b.id)}
            onMouseLeave={() => setHoveredBox((h) => (h === b.id ? null : h))}
            onMouseDown={(e) => onBoxMouseDown(e, b)}
            onDoubleClick={(e) => {
              e.stopPropagation();
              setSelectedBox(b.id);
              setEditingBox(b.id);
            }}
          >
            {/* The text sizes the box; while editing the field lies over it in the same cell, so it never scrolls. */}
            <div className={`${TEXT_CELL} ${editing ? "invisible" : ""}`} style={style} aria-hidden={editing || undefined}>
              {editing ? `${b.text}\u200b` : b.text}
            </div>
            {editing && (
              <textarea
                ref={(el) => {
                  if (el && document.activeElement !== el) requestAnimationFrame(() => {
                    el.focus();
                    el.setSelectionRange(el.value.length, el.value.length);
                  });
                }}
                className={`${TEXT_CELL} h-full resize-none overflow-hidden bg-transparent outline-none`}
                style={style}
                rows={1}
                placeholder="输入文本..."
                value={b.text}
                onChange={(e) => {
                  const text = e.target.value;
                  p.setTextBoxes((bs) => bs.map((x) => (x.id === b.id ? { ...x, text } : x)));
                }}
                onBlur={() => setEditingBox((cur) => (cur === b.id ? null : cur))}
              />
            )}
          </div>
          </Fragment>
        );
      })}
    </>
  );

  const view = p.viewRef.current;
  const canvasRect = p.canvasRef.current?.getBoundingClientRect();
  // The bounds are rebuilt every render; their numbers keep the anchor's identity while the selection stays put.
  const minX = frame?.minX, maxX = frame?.maxX, minY = frame?.minY;
  const selectionAnchor = useMemo(() => {
    if (minX === undefined || maxX === undefined || minY === undefined) return null;
    return { left: (canvasRect?.left ?? 0) + ((minX + maxX) / 2) * view.zoom + view.x, top: (canvasRect?.top ?? 0) + minY * view.zoom + view.y };
  }, [minX, maxX, minY, view.x, view.y, view.zoom, canvasRect?.left, canvasRect?.top]);

  const recolourSelection = useCallback((c: string) => {
    setSelectionColor(c);
    const ids = tools.current.selectedIds;
    state.current.setStrokes((ss) => ss.map((s) => (ids.has(s.id) ? { ...s, color: c } : s)));
  }, []);

  // Reads the strokes and the selection at the click; a failure is logged and leaves the canvas as it was.
  const createArtboard = useCallback((deps: Omit<ArtboardDeps, "generateId">) => {
    const { strokes, generateId } = state.current;
    createDoodleArtboard(strokes, tools.current.selectedIds, { ...deps, generateId }).catch((e: unknown) => console.error("[Doodle] 创建画板失败:", e));
  }, []);

  return {
    onSurfaceMouseDown,
    contentLayer,
    textBoxDragging: draggedBox !== null,
    toolbar: { subTool, setSubTool, brushColor, setBrushColor, brushWidth, setBrushWidth, eraserWidth, setEraserWidth },
    selection: { selectedIds, selectionColor, recolourSelection, anchor: selectionAnchor, createArtboard },
    /** Switching to the doodle tool drops a text rectangle being drawn. */
    discardTextRect: () => {
      if (textRect) endGesture.current?.();
      setTextRect(null);
    },
  };
}
