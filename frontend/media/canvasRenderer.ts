// Draws a drawing board's stored data into a PNG. Loaded on demand through canvasRender.ts: only
// boards sent to a generation, compared or exported need it.
import { canvasContext, loadImageElement, makeCanvas, releaseCanvas } from "./imageCanvas";

export interface Point {
  x: number;
  y: number;
}

/** Where the board's units land in the output picture. */
export interface RenderMapping {
  width: number;
  height: number;
  scale: number;
  dx: number;
  dy: number;
}

export type Bag = Record<string, unknown>;

export type DrawItem =
  | { kind: "image"; el: Bag }
  | { kind: "stroke"; el: Bag }
  | { kind: "text"; el: Bag }
  | { kind: "shape"; el: Bag }
  | { kind: "stickFigure"; el: Bag };

const LONG_SIDE = 1024;
const EMPTY_BACKGROUND = "#171717";
const IMAGE_LOAD_MS = 30_000;
const FONT_SIZES: Partial<Record<string, number>> = { S: 14, M: 16, L: 24, XL: 36 };
const FONT_FAMILIES: Partial<Record<string, string>> = { mono: "monospace", serif: "serif", script: "cursive" };
const BONES: readonly (readonly [string, string])[] = [
  ["neck", "waist"], ["neck", "leftShoulder"], ["leftShoulder", "leftElbow"], ["leftElbow", "leftHand"],
  ["neck", "rightShoulder"], ["rightShoulder", "rightElbow"], ["rightElbow", "rightHand"],
  ["waist", "leftHip"], ["leftHip", "leftKnee"], ["leftKnee", "leftFoot"],
  ["waist", "rightHip"], ["rightHip", "rightKnee"], ["rightKnee", "rightFoot"],
];

const isBag = (v: unknown): v is Bag => typeof v === "object" && v !== null && !Array.isArray(v);
const list = (v: unknown): Bag[] => (Array.isArray(v) ? v.filter(isBag) : []);
const num = (v: unknown, fallback: number): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
const text = (v: unknown, fallback: string): string => (typeof v === "string" ? v : fallback);
const point = (v: unknown): Point | null => (isBag(v) && typeof v.x === "number" && typeof v.y === "number" ? { x: v.x, y: v.y } : null);

function ratioOf(aspectRatio: unknown): number {
  const [a, b, ...rest] = typeof aspectRatio === "string" ? aspectRatio.split(":").map(Number) : [];
  if (a === undefined || b === undefined || rest.length > 0 || ![a, b].every((p) => Number.isFinite(p) && p > 0)) return 1;
  return a / b;
}

export function renderMapping(aspectRatio: unknown, width: number, height: number, useGivenSize: boolean): RenderMapping {
  if (useGivenSize) return { width: Math.max(1, Math.round(width)), height: Math.max(1, Math.round(height)), scale: 1, dx: 0, dy: 0 };
  const r = ratioOf(aspectRatio);
  const outW = r >= 1 ? LONG_SIDE : Math.round(LONG_SIDE * r);
  const outH = r >= 1 ? Math.round(LONG_SIDE / r) : LONG_SIDE;
  // A board without a size has nothing to centre: draw its units as pixels.
  const scale = width > 0 && height > 0 ? Math.min(outW / width, outH / height) : 1;
  const dx = width > 0 ? (outW - width * scale) / 2 : 0;
  const dy = height > 0 ? (outH - height * scale) / 2 : 0;
  return { width: outW, height: outH, scale, dx, dy };
}

/** The drawn items in painting order: visible ones only, by their layer's z, kinds in a fixed order among equals. */
export function orderedItems(data: Bag): DrawItem[] {
  const layers = new Map(list(data.layers).map((l) => [l.id, l]));
  const kinds = [
    ["image", data.images], ["stroke", data.strokes], ["text", data.textElements], ["shape", data.shapes], ["stickFigure", data.stickFigures],
  ] as const;
  const keyed: { item: DrawItem; z: number }[] = [];
  for (const [kind, items] of kinds) {
    for (const el of list(items)) {
      // An item without a layer, or on one that is gone, is shown at z 0.
      const layer = el.layerId === undefined ? undefined : layers.get(el.layerId);
      if (layer?.visible === false) continue;
      keyed.push({ item: { kind, el }, z: num(layer?.zIndex, 0) });
    }
  }
  // Array sort is stable, so the collection order holds among equal keys.
  return keyed.sort((a, b) => a.z - b.z).map((k) => k.item);
}

export const backgroundOf = (color: unknown): string => (typeof color === "string" && color !== "" && color !== "transparent" ? color : EMPTY_BACKGROUND);

async function loadPictures(items: readonly DrawItem[]): Promise<Map<Bag, HTMLImageElement>> {
  const loaded = new Map<Bag, HTMLImageElement>();
  await Promise.all(
    items.map(async ({ kind, el }) => {
      if (kind !== "image" || typeof el.src !== "string" || el.src === "") return;
      try {
        const img = await loadImageElement(el.src, { timeoutMs: IMAGE_LOAD_MS });
        if (img.naturalWidth > 0) loaded.set(el, img);
        else console.warn("[CanvasRender] 图片没有尺寸，已跳过:", el.id);
      } catch (error) {
        console.warn("[CanvasRender] 图片加载失败，已跳过:", el.id, error);
      }
    }),
  );
  return loaded;
}

function polyline(ctx: CanvasRenderingContext2D, points: readonly Point[], map: (p: Point) => Point): void {
  ctx.beginPath();
  points.forEach((p, i) => {
    const m = map(p);
    if (i === 0) ctx.moveTo(m.x, m.y);
    else ctx.lineTo(m.x, m.y);
  });
  ctx.stroke();
}

function strokePoints(el: Bag): Point[] {
  const ox = num(el.x, 0);
  const oy = num(el.y, 0);
  return (Array.isArray(el.points) ? el.points : []).map(point).filter((p): p is Point => p !== null).map((p) => ({ x: p.x + ox, y: p.y + oy }));
}

function drawImage(ctx: CanvasRenderingContext2D, el: Bag, img: HTMLImageElement, m: RenderMapping): void {
  const { scale: s } = m;
  const w = num(el.width, img.naturalWidth);
  const h = num(el.height, img.naturalHeight);
  const fw = w * s;
  const fh = h * s;
  ctx.globalAlpha = num(el.opacity, 1);
  ctx.translate(num(el.x, 0) * s + m.dx + fw / 2, num(el.y, 0) * s + m.dy + fh / 2);
  ctx.rotate((num(el.rotation, 0) * Math.PI) / 180);
  ctx.scale(el.flipHorizontal === true ? -1 : 1, el.flipVertical === true ? -1 : 1);
  // The frame crops the picture: only the part the board shows inside it is drawn.
  ctx.beginPath();
  ctx.rect(-fw / 2, -fh / 2, fw, fh);
  ctx.clip();
  const cw = num(el.contentWidth, w) * s;
  const ch = num(el.contentHeight, h) * s;
  ctx.drawImage(img, -fw / 2 + num(el.contentX, 0) * s, -fh / 2 + num(el.contentY, 0) * s, cw, ch);
}

/** A text element's pixel size and CSS font family at mapping scale `scale`. */
export function textFont(el: Bag, scale: number): { size: number; family: string } {
  return { size: (FONT_SIZES[text(el.fontSize, "M")] ?? 16) * num(el.scale, 1) * scale, family: FONT_FAMILIES[text(el.fontFamily, "sans")] ?? "sans-serif" };
}

function drawText(ctx: CanvasRenderingContext2D, el: Bag, m: RenderMapping): void {
  const { size, family } = textFont(el, m.scale);
  const align = text(el.align, "left");
  ctx.globalAlpha = num(el.opacity, 1);
  ctx.fillStyle = text(el.color, "#ffffff");
  ctx.font = `${size}px ${family}`;
  ctx.textAlign = align === "center" || align === "right" ? align : "left";
  // The board keeps the top of the text at y.
  ctx.textBaseline = "top";
  ctx.fillText(text(el.content, ""), num(el.x, 0) * m.scale + m.dx, num(el.y, 0) * m.scale + m.dy);
}

function drawShape(ctx: CanvasRenderingContext2D, el: Bag, m: RenderMapping): void {
  const { scale: s } = m;
  const w = num(el.width, 0) * s;
  const h = num(el.height, 0) * s;
  const color = text(el.color, "#3b82f6");
  const type = text(el.type, "rectangle");
  ctx.globalAlpha = num(el.opacity, 1);
  ctx.fillStyle = color;
  ctx.strokeStyle = color;
  ctx.lineWidth = num(el.strokeWidth, 2) * s;
  ctx.translate(num(el.x, 0) * s + m.dx + w / 2, num(el.y, 0) * s + m.dy + h / 2);
  ctx.rotate((num(el.rotation, 0) * Math.PI) / 180);
  ctx.beginPath();
  if (type === "line") {
    ctx.moveTo(-w / 2, -h / 2);
    ctx.lineTo(w / 2, h / 2);
    ctx.stroke();
    return;
  }
  if (type === "circle") ctx.ellipse(0, 0, Math.abs(w / 2), Math.abs(h / 2), 0, 0, Math.PI * 2);
  else if (type === "triangle") {
    ctx.moveTo(0, -h / 2);
    ctx.lineTo(w / 2, h / 2);
    ctx.lineTo(-w / 2, h / 2);
    ctx.closePath();
  } else ctx.rect(-w / 2, -h / 2, w, h);
  if (el.fillMode === "fill") ctx.fill();
  else ctx.stroke();
}

function drawStickFigure(ctx: CanvasRenderingContext2D, el: Bag, m: RenderMapping): void {
  const k = num(el.scale, 1) * m.scale;
  const ox = num(el.x, 0) * m.scale + m.dx;
  const oy = num(el.y, 0) * m.scale + m.dy;
  const joints = isBag(el.joints) ? el.joints : {};
  const at = (name: string): Point | null => {
    const j = point(joints[name]);
    return j && { x: ox + j.x * k, y: oy + j.y * k };
  };
  ctx.globalAlpha = num(el.opacity, 1);
  ctx.strokeStyle = text(el.color, "#000000");
  ctx.lineWidth = num(el.strokeWidth, 2) * m.scale;
  ctx.lineCap = "round";
  const head = at("head");
  if (head) {
    ctx.beginPath();
    ctx.arc(head.x, head.y, 10 * k, 0, Math.PI * 2);
    ctx.stroke();
  }
  for (const [from, to] of BONES) {
    const a = at(from);
    const b = at(to);
    if (a && b) polyline(ctx, [a, b], (p) => p);
  }
}

function drawStroke(ctx: CanvasRenderingContext2D, el: Bag, m: RenderMapping, alpha: number, color: string): void {
  ctx.globalAlpha = alpha;
  ctx.strokeStyle = color;
  ctx.lineWidth = num(el.width, 4) * m.scale;
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  polyline(ctx, strokePoints(el), (p) => ({ x: p.x * m.scale + m.dx, y: p.y * m.scale + m.dy }));
}

/**
 * Paints the ordered items; the board's own surface calls this too, so what it shows is what a
 * rendering holds. `pictureOf` gives a loaded picture or undefined (skipped); `offsetOf` shifts one
 * item while it is dragged.
 */
export function paintItems(
  ctx: CanvasRenderingContext2D,
  data: Bag,
  items: readonly DrawItem[],
  m: RenderMapping,
  pictureOf: (el: Bag) => HTMLImageElement | undefined,
  offsetOf?: (el: Bag) => Point | null,
): void {
  // Strokes over a picture are notes on it: they are drawn lighter.
  const strokeAlpha = list(data.images).length > 0 ? 0.6 : 1;
  for (const { kind, el } of items) {
    ctx.save();
    const shift = offsetOf?.(el);
    if (shift) ctx.translate(shift.x * m.scale, shift.y * m.scale);
    if (kind === "image") {
      const img = pictureOf(el);
      if (img) drawImage(ctx, el, img, m);
    } else if (kind === "stroke") drawStroke(ctx, el, m, num(el.opacity, 1) * strokeAlpha, text(el.color, "#ef4444"));
    else if (kind === "text") drawText(ctx, el, m);
    else if (kind === "shape") drawShape(ctx, el, m);
    else drawStickFigure(ctx, el, m);
    ctx.restore();
  }
}

/**
 * A PNG data URL of the board (`width` × `height` its node's size), or of its mask strokes in white
 * on black; "" when the page cannot draw.
 */
export async function drawCanvasToImage(canvasData: unknown, width: number, height: number, maskOnly = false, useGivenSize = false): Promise<string> {
  if (typeof document === "undefined") return "";
  const data = isBag(canvasData) ? canvasData : {};
  const m = renderMapping(data.aspectRatio, width, height, useGivenSize);
  const canvas = makeCanvas(m.width, m.height);
  try {
    let ctx: CanvasRenderingContext2D;
    try {
      ctx = canvasContext(canvas, "无法创建画布");
    } catch {
      return "";
    }
    if (maskOnly) {
      ctx.fillStyle = "#000000";
      ctx.fillRect(0, 0, m.width, m.height);
      // A mask is all or nothing: its strokes are solid whatever their opacity.
      for (const el of list(data.maskStrokes)) drawStroke(ctx, el, m, 1, "#ffffff");
      return canvas.toDataURL("image/png");
    }
    ctx.fillStyle = backgroundOf(data.backgroundColor);
    ctx.fillRect(0, 0, m.width, m.height);
    const items = orderedItems(data);
    const pictures = await loadPictures(items);
    paintItems(ctx, data, items, m, (el) => pictures.get(el));
    return canvas.toDataURL("image/png");
  } finally {
    releaseCanvas(canvas);
  }
}

/** The blob a data URL holds. */
export async function getBlobFromDataURL(dataUrl: string): Promise<Blob> {
  const response = await fetch(dataUrl);
  if (!response.ok) throw new Error(`无法读取图片数据 (${response.status})`);
  return response.blob();
}
