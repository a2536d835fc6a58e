// Freehand strokes over a picture at its natural size, saved as a picture whose alpha carries the
// mask, a black-and-white mask, or the picture with coloured marks on it.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { canvasContext, canvasToBlob, loadImageElement, makeCanvas, releaseCanvas } from "../media/imageCanvas";
import {
  alphaFromMask, DEFAULT_BRUSH_WIDTH, DEFAULT_ERASER_WIDTH, DEFAULT_MARK_RGB, extendsStroke, MARK_OPACITY_SAVED, MARK_OPACITY_SHOWN, markColorNames,
  markStyle, replayStrokes, toImagePoint, ZOOM_MAX, ZOOM_MIN, ZOOM_STEP, type MaskOutputType, type MaskStroke, type Rgb,
} from "./brushMaskCore";

export type { MaskOutputType, MaskStroke, Rgb } from "./brushMaskCore";

export interface MarkSaveInfo {
  markColorNamesZh: string[];
}

export interface BrushMaskEditorProps {
  imageUrl: string;
  onSave(blob: Blob, info?: MarkSaveInfo): void;
  onClose(): void;
  isDark?: boolean;
  outputType?: MaskOutputType;
  initialBrushWidth?: number;
  initialEraserWidth?: number;
  variant?: "full" | "canvas-only";
  externalBrushWidth?: number;
  markColor?: Rgb;
}

const LOAD_TIMEOUT_MS = 60_000;
const white = () => "#fff";

/** The picture with its mark layer over it at `opacity`; eraser strokes cut only the layer. */
function drawMarked(ctx: CanvasRenderingContext2D, image: CanvasImageSource, w: number, h: number, strokes: readonly MaskStroke[], markColor: Rgb, opacity: number): void {
  ctx.drawImage(image, 0, 0, w, h);
  const layer = makeCanvas(w, h);
  try {
    replayStrokes(canvasContext(layer, "Canvas 2D 不可用"), strokes, markStyle(markColor), null);
    ctx.save();
    ctx.globalAlpha = opacity;
    ctx.drawImage(layer, 0, 0);
    ctx.restore();
  } finally {
    releaseCanvas(layer);
  }
}

function maskCanvas(w: number, h: number, strokes: readonly MaskStroke[]): HTMLCanvasElement {
  const mask = makeCanvas(w, h);
  const ctx = canvasContext(mask, "Canvas 2D 不可用", true);
  ctx.fillStyle = "#000";
  ctx.fillRect(0, 0, w, h);
  replayStrokes(ctx, strokes, white, "#000");
  return mask;
}

async function pngOf(canvas: HTMLCanvasElement): Promise<Blob> {
  const blob = await canvasToBlob(canvas, "image/png");
  if (!blob) throw new Error("PNG 导出失败");
  return blob;
}

/**
 * The saved output of `strokes` over `image` (loaded, natural size); null when the picture has no
 * size. "comfy-alpha" loads `imageUrl` again so the colours are the file's own.
 */
export async function renderMaskOutput(
  image: HTMLImageElement, imageUrl: string, strokes: readonly MaskStroke[], outputType: MaskOutputType, markColor: Rgb,
): Promise<{ blob: Blob; info?: MarkSaveInfo } | null> {
  const w = image.naturalWidth;
  const h = image.naturalHeight;
  if (w <= 0 || h <= 0) return null;
  if (outputType === "red-composite") {
    const out = makeCanvas(w, h);
    try {
      drawMarked(canvasContext(out, "Canvas 2D 不可用"), image, w, h, strokes, markColor, MARK_OPACITY_SAVED);
      return { blob: await pngOf(out), info: { markColorNamesZh: markColorNames(strokes) } };
    } finally {
      releaseCanvas(out);
    }
  }
  const mask = maskCanvas(w, h, strokes);
  try {
    if (outputType === "mask-png") return { blob: await pngOf(mask) };
    const fresh = await loadImageElement(imageUrl, { timeoutMs: LOAD_TIMEOUT_MS });
    const out = makeCanvas(w, h);
    try {
      const ctx = canvasContext(out, "Canvas 2D 不可用", true);
      ctx.drawImage(fresh, 0, 0, w, h);
      const pixels = ctx.getImageData(0, 0, w, h);
      alphaFromMask(pixels.data, canvasContext(mask, "Canvas 2D 不可用", true).getImageData(0, 0, w, h).data);
      ctx.putImageData(pixels, 0, 0);
      return { blob: await pngOf(out) };
    } finally {
      releaseCanvas(out);
    }
  } finally {
    releaseCanvas(mask);
  }
}

export function BrushMaskEditor({
  imageUrl, onSave, onClose, isDark = true, outputType = "comfy-alpha", initialBrushWidth = DEFAULT_BRUSH_WIDTH, initialEraserWidth = DEFAULT_ERASER_WIDTH,
  variant = "full", externalBrushWidth, markColor = DEFAULT_MARK_RGB,
}: BrushMaskEditorProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [image, setImage] = useState<HTMLImageElement | null>(null);
  const [strokes, setStrokes] = useState<MaskStroke[]>([]);
  const [drawing, setDrawing] = useState(false);
  const [erasing, setErasing] = useState(false);
  const [brushWidth, setBrushWidth] = useState(initialBrushWidth);
  const [zoom, setZoom] = useState(1);
  const current = useRef<MaskStroke | null>(null);
  const natural = { width: image?.naturalWidth ?? 0, height: image?.naturalHeight ?? 0 };

  useEffect(() => {
    setImage(null);
    let live = true;
    loadImageElement(imageUrl, { timeoutMs: LOAD_TIMEOUT_MS }).then(
      (img) => live && setImage(img),
      (e: unknown) => console.warn("[BrushMaskEditor] 图片加载失败:", e),
    );
    return () => {
      live = false;
    };
  }, [imageUrl]);

  const redraw = useCallback(
    (list: readonly MaskStroke[]) => {
      const canvas = canvasRef.current;
      if (!canvas) return;
      const w = image?.naturalWidth ?? 0;
      const h = image?.naturalHeight ?? 0;
      if (canvas.width !== w) canvas.width = w;
      if (canvas.height !== h) canvas.height = h;
      const ctx = image && w > 0 ? canvas.getContext("2d") : null;
      if (!image || !ctx) return;
      ctx.clearRect(0, 0, w, h);
      if (outputType === "red-composite") drawMarked(ctx, image, w, h, list, markColor, MARK_OPACITY_SHOWN);
      else {
        ctx.drawImage(image, 0, 0, w, h);
        replayStrokes(ctx, list, white, "#000");
      }
    },
    [image, outputType, markColor],
  );
  useEffect(() => redraw(strokes), [redraw, strokes]);

  const save = useCallback(async () => {
    if (!image || image.naturalWidth <= 0) return;
    try {
      const out = await renderMaskOutput(image, imageUrl, strokes, outputType, markColor);
      if (out) onSave(out.blob, out.info);
    } catch (e) {
      console.error("[BrushMaskEditor] 保存失败:", e);
    }
  }, [image, imageUrl, strokes, outputType, markColor, onSave]);

  // The bare canvas keeps its caller up to date after every finished stroke.
  const saveRef = useRef(save);
  saveRef.current = save;
  useEffect(() => {
    if (variant === "canvas-only" && !drawing && strokes.length > 0) void saveRef.current();
  }, [variant, drawing, strokes]);

  const pointAt = (e: { clientX: number; clientY: number }) => {
    const canvas = canvasRef.current;
    return canvas ? toImagePoint(e.clientX, e.clientY, canvas.getBoundingClientRect(), natural) : null;
  };

  const endStroke = useCallback(() => {
    if (!current.current) return;
    current.current = null;
    setDrawing(false);
  }, []);
  useEffect(() => {
    window.addEventListener("mouseup", endStroke);
    return () => window.removeEventListener("mouseup", endStroke);
  }, [endStroke]);

  const onPointerDown = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    if (e.button !== 0) return;
    const p = pointAt(e);
    if (!p) return;
    e.preventDefault();
    e.stopPropagation();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const width = erasing ? initialEraserWidth : (externalBrushWidth ?? brushWidth);
    const stroke: MaskStroke = { points: [p], width, isEraser: erasing, ...(outputType === "red-composite" && !erasing ? { markRgb: { ...markColor } } : {}) };
    current.current = stroke;
    setDrawing(true);
    setStrokes((list) => [...list, stroke]);
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    const stroke = current.current;
    if (!stroke) return;
    const p = pointAt(e);
    const last = stroke.points[stroke.points.length - 1]!;
    if (!p || !extendsStroke(last, p)) return;
    stroke.points.push(p);
    setStrokes((list) => [...list]);
  };

  const canvas = (
    <canvas
      ref={canvasRef}
      data-testid="brush-mask-canvas"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endStroke}
      onPointerLeave={endStroke}
      onLostPointerCapture={endStroke}
      onContextMenu={(e) => e.preventDefault()}
      style={
        variant === "canvas-only"
          ? { width: "100%", height: "100%", display: "block", cursor: "crosshair", touchAction: "none" }
          : { width: natural.width * zoom, height: natural.height * zoom, display: "block", cursor: "crosshair", touchAction: "none" }
      }
    />
  );
  if (variant === "canvas-only") return canvas;

  const button = (active: boolean) =>
    `rounded px-2 py-1 text-xs ${active ? "bg-blue-600 text-white" : isDark ? "bg-neutral-800 text-neutral-200 hover:bg-neutral-700" : "bg-neutral-100 text-neutral-800 hover:bg-neutral-200"}`;
  const zoomTo = (z: number) => setZoom(Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Math.round(z / ZOOM_STEP) * ZOOM_STEP)));
  return (
    <div className={`flex flex-col gap-2 ${isDark ? "text-neutral-200" : "text-neutral-800"}`}>
      <div className="flex flex-wrap items-center gap-2 text-xs">
        <span className="opacity-70">白色笔触 = 修改区域（蒙版格式：白=修改，黑=保留）</span>
        <button type="button" className={button(!erasing)} onClick={() => setErasing(false)}>画笔</button>
        <button type="button" className={button(erasing)} onClick={() => setErasing(true)}>橡皮</button>
        <button type="button" className={button(false)} onClick={() => setStrokes([])}>清空</button>
        <label className="flex items-center gap-1">
          笔刷
          <input type="range" min={6} max={120} step={1} value={brushWidth} onChange={(e) => setBrushWidth(Number(e.target.value))} />
          <span>{brushWidth}</span>
        </label>
        <button type="button" className={button(false)} disabled={zoom <= ZOOM_MIN} onClick={() => zoomTo(zoom - ZOOM_STEP)}>缩小</button>
        <input type="range" min={25} max={200} step={25} value={Math.round(zoom * 100)} onChange={(e) => zoomTo(Number(e.target.value) / 100)} />
        <button type="button" className={button(false)} disabled={zoom >= ZOOM_MAX} onClick={() => zoomTo(zoom + ZOOM_STEP)}>放大</button>
        <span>{Math.round(zoom * 100)}%</span>
      </div>
      <div className="overflow-auto" style={{ maxHeight: 560 }}>{canvas}</div>
      <div className="flex justify-end gap-2">
        <button type="button" className={button(false)} onClick={onClose}>取消</button>
        <button type="button" className={button(true)} onClick={() => void save()}>保存并替换图片</button>
      </div>
    </div>
  );
}

/** The same editor under the name the RunningHub mask dialog uses. */
export const MaskEditor = BrushMaskEditor;
