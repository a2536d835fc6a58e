// What the board's surface shows and what a press lands on. Elements are painted by the
// renderer's own loop at scale 1, so the surface and a rendering agree.
import { orderedItems, paintItems, textFont, type Bag, type DrawItem, type RenderMapping } from "../../media/canvasRenderer";
import { HANDLES, hitsStroke, JOINTS, type CanvasData, type CanvasImageElement, type CanvasTextElement, type Handle, type JointName, type Pt, type StickFigure } from "./boardModel";

export type Kind = DrawItem["kind"];
export interface Selection {
  kind: Kind;
  id: string;
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

const HANDLE_SIZE = 8;
const UNIT: RenderMapping = { width: 0, height: 0, scale: 1, dx: 0, dy: 0 };

export function textBox(ctx: CanvasRenderingContext2D, t: CanvasTextElement): Box {
  const { size, family } = textFont(t as unknown as Bag, 1);
  ctx.save();
  ctx.font = `${size}px ${family}`;
  const width = Math.max(ctx.measureText(t.content).width, 4);
  ctx.restore();
  const x = t.align === "center" ? t.x - width / 2 : t.align === "right" ? t.x - width : t.x;
  return { x, y: t.y, width, height: size * 1.2 };
}

export function figureBox(f: StickFigure): Box {
  const pts = JOINTS.map((j) => jointAt(f, j));
  const xs = pts.map((p) => p.x);
  const ys = pts.map((p) => p.y);
  const pad = 10 * f.scale;
  return { x: Math.min(...xs) - pad, y: Math.min(...ys) - pad, width: Math.max(...xs) - Math.min(...xs) + 2 * pad, height: Math.max(...ys) - Math.min(...ys) + 2 * pad };
}

export const jointAt = (f: StickFigure, j: JointName): Pt => ({ x: f.x + f.joints[j].x * f.scale, y: f.y + f.joints[j].y * f.scale });

const inside = (b: Box, p: Pt, pad = 0) => p.x >= b.x - pad && p.x <= b.x + b.width + pad && p.y >= b.y - pad && p.y <= b.y + b.height + pad;

/** The point in a rotated picture's own, unrotated frame. */
function unrotate(el: CanvasImageElement, p: Pt): Pt {
  const cx = el.x + el.width / 2;
  const cy = el.y + el.height / 2;
  const a = (-el.rotation * Math.PI) / 180;
  const dx = p.x - cx;
  const dy = p.y - cy;
  return { x: cx + dx * Math.cos(a) - dy * Math.sin(a), y: cy + dx * Math.sin(a) + dy * Math.cos(a) };
}

/** The frontmost visible element under `p`. */
export function elementAt(ctx: CanvasRenderingContext2D, data: CanvasData, p: Pt, kinds?: readonly Kind[]): Selection | null {
  const items = orderedItems(data as unknown as Bag);
  for (let i = items.length - 1; i >= 0; i--) {
    const { kind, el } = items[i]!;
    if (kinds && !kinds.includes(kind)) continue;
    if (hits(ctx, kind, el, p)) return { kind, id: String(el.id) };
  }
  return null;
}

function hits(ctx: CanvasRenderingContext2D, kind: Kind, el: Bag, p: Pt): boolean {
  switch (kind) {
    case "image": {
      const im = el as unknown as CanvasImageElement;
      return inside(im, unrotate(im, p));
    }
    case "stroke":
      return hitsStroke(el as never, p);
    case "text":
      return inside(textBox(ctx, el as unknown as CanvasTextElement), p);
    case "shape":
      return inside(el as unknown as Box, p, 4);
    case "stickFigure":
      return inside(figureBox(el as unknown as StickFigure), p);
  }
}

export function handlePoints(b: Box): Record<Handle, Pt> {
  const { x, y, width: w, height: h } = b;
  return { nw: { x, y }, n: { x: x + w / 2, y }, ne: { x: x + w, y }, e: { x: x + w, y: y + h / 2 }, se: { x: x + w, y: y + h }, s: { x: x + w / 2, y: y + h }, sw: { x, y: y + h }, w: { x, y: y + h / 2 } };
}

/** The handle of box `b` under `p` (within `reach` units). */
export function handleAt(b: Box, p: Pt, reach: number): Handle | null {
  const pts = handlePoints(b);
  return HANDLES.find((h) => Math.abs(pts[h].x - p.x) <= reach && Math.abs(pts[h].y - p.y) <= reach) ?? null;
}

export function jointNear(f: StickFigure, p: Pt, reach: number): JointName | null {
  return JOINTS.find((j) => Math.hypot(jointAt(f, j).x - p.x, jointAt(f, j).y - p.y) <= reach) ?? null;
}

export interface Overlay {
  selectionBox: Box | null;
  handles: "eight" | "corners" | "joints" | null;
  joints: Pt[];
  path: Pt[] | null;
  pathStyle: { color: string; width: number; opacity: number };
  shapeBox: Box | null;
  eraser: { at: Pt; r: number } | null;
}

/** The board's elements, without selection marks or a stroke in progress. */
export function paintElements(
  ctx: CanvasRenderingContext2D,
  data: CanvasData,
  w: number,
  h: number,
  pictureOf: (src: string) => HTMLImageElement | undefined,
  dragged: { id: string; offset: Pt } | null,
): void {
  ctx.clearRect(0, 0, w, h);
  // A transparent board lets the page (and a picture behind it) show through.
  if (data.backgroundColor && data.backgroundColor !== "transparent") {
    ctx.fillStyle = data.backgroundColor;
    ctx.fillRect(0, 0, w, h);
  }
  const bag = data as unknown as Bag;
  paintItems(ctx, bag, orderedItems(bag), UNIT, (el) => (typeof el.src === "string" ? pictureOf(el.src) : undefined), (el) => (dragged && el.id === dragged.id ? dragged.offset : null));
}

/** Selection marks, the stroke or box being drawn and the eraser ring, over the elements. */
export function paintOverlay(ctx: CanvasRenderingContext2D, dragged: { id: string; offset: Pt } | null, overlay: Overlay): void {
  ctx.save();
  if (overlay.path && overlay.path.length > 1) {
    ctx.globalAlpha = overlay.pathStyle.opacity;
    ctx.strokeStyle = overlay.pathStyle.color;
    ctx.lineWidth = overlay.pathStyle.width;
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    ctx.beginPath();
    overlay.path.forEach((q, i) => (i === 0 ? ctx.moveTo(q.x, q.y) : ctx.lineTo(q.x, q.y)));
    ctx.stroke();
  }
  ctx.globalAlpha = 1;
  if (overlay.shapeBox) {
    ctx.setLineDash([4, 4]);
    ctx.strokeStyle = "#3b82f6";
    ctx.lineWidth = 1;
    ctx.strokeRect(overlay.shapeBox.x, overlay.shapeBox.y, overlay.shapeBox.width, overlay.shapeBox.height);
    ctx.setLineDash([]);
  }
  const b = overlay.selectionBox;
  if (b) {
    const box = dragged ? { ...b, x: b.x + dragged.offset.x, y: b.y + dragged.offset.y } : b;
    ctx.strokeStyle = "#3b82f6";
    ctx.lineWidth = 1;
    ctx.setLineDash([5, 3]);
    ctx.strokeRect(box.x, box.y, box.width, box.height);
    ctx.setLineDash([]);
    const pts = overlay.handles === "joints" ? overlay.joints : overlay.handles ? Object.entries(handlePoints(box)).filter(([k]) => overlay.handles === "eight" || k.length === 2).map(([, v]) => v) : [];
    ctx.fillStyle = "#ffffff";
    for (const q of pts) {
      ctx.fillRect(q.x - HANDLE_SIZE / 2, q.y - HANDLE_SIZE / 2, HANDLE_SIZE, HANDLE_SIZE);
      ctx.strokeRect(q.x - HANDLE_SIZE / 2, q.y - HANDLE_SIZE / 2, HANDLE_SIZE, HANDLE_SIZE);
    }
  }
  if (overlay.eraser) {
    ctx.setLineDash([4, 3]);
    ctx.strokeStyle = "#ef4444";
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.arc(overlay.eraser.at.x, overlay.eraser.at.y, overlay.eraser.r, 0, Math.PI * 2);
    ctx.stroke();
  }
  ctx.restore();
}
