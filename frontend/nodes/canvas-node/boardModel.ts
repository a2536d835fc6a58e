// The drawing board's record and the edits its tools make to it. Every edit returns a new record
// (the old one with the changed lists replaced), so the body writes it whole.

export interface Pt {
  x: number;
  y: number;
}

export interface CanvasStroke {
  id: string;
  points: Pt[];
  x: number;
  y: number;
  color: string;
  width: number;
  opacity: number;
  rotation: number;
  scale: number;
  layerId?: string;
}

export interface CanvasTextElement {
  id: string;
  x: number;
  y: number;
  content: string;
  color: string;
  fontSize: "S" | "M" | "L" | "XL";
  fontFamily: "sans" | "serif" | "mono" | "script";
  align: "left" | "center" | "right";
  opacity: number;
  scale: number;
  layerId?: string;
}

export interface CanvasImageElement {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
  src: string;
  opacity: number;
  rotation: number;
  contentWidth?: number;
  contentHeight?: number;
  contentX?: number;
  contentY?: number;
  flipHorizontal?: boolean;
  flipVertical?: boolean;
  layerId?: string;
}

export type ShapeType = "rectangle" | "circle" | "triangle" | "line";

export interface CanvasShape {
  id: string;
  type: ShapeType;
  x: number;
  y: number;
  width: number;
  height: number;
  color: string;
  fillMode: "fill" | "stroke";
  strokeWidth: number;
  opacity: number;
  rotation: number;
  layerId?: string;
}

export const JOINTS = [
  "head", "neck", "leftShoulder", "rightShoulder", "leftElbow", "rightElbow", "leftHand", "rightHand",
  "waist", "leftHip", "rightHip", "leftKnee", "rightKnee", "leftFoot", "rightFoot",
] as const;
export type JointName = (typeof JOINTS)[number];

export interface StickFigure {
  id: string;
  x: number;
  y: number;
  scale: number;
  color: string;
  strokeWidth: number;
  opacity: number;
  layerId?: string;
  joints: Record<JointName, Pt>;
}

export interface CanvasLayer {
  id: string;
  name: string;
  visible: boolean;
  locked: boolean;
  zIndex: number;
}

export interface CanvasData {
  strokes: CanvasStroke[];
  maskStrokes: CanvasStroke[];
  textElements: CanvasTextElement[];
  images: CanvasImageElement[];
  shapes?: CanvasShape[];
  stickFigures?: StickFigure[];
  layers?: CanvasLayer[];
  backgroundColor: string;
  aspectRatio: string;
  width: number;
  height: number;
  sourceImageUrl?: string;
}

export type CanvasTool = "SELECT" | "PEN" | "SHAPE" | "STICK_FIGURE" | "TEXT" | "ERASER";

export const TOOLBAR_HEIGHT = 64;
export const PALETTE = ["#ef4444", "#f97316", "#eab308", "#22c55e", "#06b6d4", "#3b82f6", "#8b5cf6", "#ec4899", "#ffffff", "#000000"] as const;
export const DEFAULT_LAYER: CanvasLayer = { id: "layer-default", name: "图层 1", visible: true, locked: false, zIndex: 0 };
const PICTURE_MARGIN = 40;
const MIN_FRAME = 20;

const arr = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

/** The stored record with its lists present; an absent record is an empty board of the node's size. */
export function readBoard(raw: unknown, width: number, height: number): CanvasData {
  const r = typeof raw === "object" && raw !== null ? (raw as Partial<CanvasData>) : {};
  return {
    ...r,
    strokes: arr(r.strokes),
    maskStrokes: arr(r.maskStrokes),
    textElements: arr(r.textElements),
    images: arr(r.images),
    backgroundColor: typeof r.backgroundColor === "string" ? r.backgroundColor : "transparent",
    aspectRatio: typeof r.aspectRatio === "string" ? r.aspectRatio : "1:1",
    width: typeof r.width === "number" ? r.width : width,
    height: typeof r.height === "number" ? r.height : height,
  };
}

export const shapesOf = (d: CanvasData): CanvasShape[] => d.shapes ?? [];
export const figuresOf = (d: CanvasData): StickFigure[] => d.stickFigures ?? [];
export const layersOf = (d: CanvasData): CanvasLayer[] => d.layers ?? [];

/** Whether a new stroke, text or picture gives the board something to render downstream. */
export const hasContent = (d: CanvasData): boolean => d.strokes.length + d.textElements.length + d.images.length > 0;

// ---- creating ----

const bboxCentre = (points: readonly Pt[]): Pt => {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  return { x: (Math.min(...xs) + Math.max(...xs)) / 2, y: (Math.min(...ys) + Math.max(...ys)) / 2 };
};

const relativeTo = (points: readonly Pt[], o: Pt): Pt[] => points.map((p) => ({ x: p.x - o.x, y: p.y - o.y }));

export interface PenSettings {
  color: string;
  width: number;
  opacity: number;
}

/** A pen path in board units as a stroke about its bounding box's centre; null for fewer than two points. */
export function strokeFromPath(id: string, path: readonly Pt[], pen: PenSettings, layerId: string | undefined): CanvasStroke | null {
  if (path.length < 2) return null;
  const o = bboxCentre(path);
  return { id, points: relativeTo(path, o), x: o.x, y: o.y, color: pen.color, width: pen.width, opacity: pen.opacity, rotation: 0, scale: 1, layerId };
}

/** The box a shape drag spans from its press to the pointer. */
export function dragBox(start: Pt, at: Pt): { x: number; y: number; width: number; height: number } {
  return { x: Math.min(start.x, at.x), y: Math.min(start.y, at.y), width: Math.abs(at.x - start.x), height: Math.abs(at.y - start.y) };
}

/** A shape is kept only when it is more than 5 units in both directions. */
export const keepsShape = (s: { width: number; height: number }): boolean => s.width > 5 && s.height > 5;

export function defaultPose(): Record<JointName, Pt> {
  const pair = (a: JointName, b: JointName, x: number, y: number) => ({ [a]: { x: -x, y }, [b]: { x, y } });
  return {
    head: { x: 0, y: -60 },
    neck: { x: 0, y: -40 },
    waist: { x: 0, y: 0 },
    ...pair("leftShoulder", "rightShoulder", 15, -35),
    ...pair("leftElbow", "rightElbow", 25, -15),
    ...pair("leftHand", "rightHand", 30, 5),
    ...pair("leftHip", "rightHip", 10, 5),
    ...pair("leftKnee", "rightKnee", 15, 30),
    ...pair("leftFoot", "rightFoot", 20, 55),
  } as Record<JointName, Pt>;
}

// ---- eraser ----

/**
 * The strokes left after the eraser of size `r` at `p`; the same list when nothing was touched.
 * A partly erased stroke splits into its runs of two or more surviving points.
 */
export function eraseAt(strokes: readonly CanvasStroke[], p: Pt, r: number): CanvasStroke[] {
  const out: CanvasStroke[] = [];
  let changed = false;
  for (const s of strokes) {
    const reach = r + s.width / 2;
    const alive = s.points.map((q) => Math.hypot(s.x + q.x - p.x, s.y + q.y - p.y) >= reach);
    if (alive.every(Boolean)) {
      out.push(s);
      continue;
    }
    changed = true;
    let run: Pt[] = [];
    const flush = () => {
      if (run.length >= 2) {
        const o = bboxCentre(run);
        out.push({ ...s, id: `${s.id}-split-${out.length}`, x: o.x, y: o.y, points: relativeTo(run, o) });
      }
      run = [];
    };
    s.points.forEach((q, i) => {
      if (alive[i]) run.push({ x: s.x + q.x, y: s.y + q.y });
      else flush();
    });
    flush();
  }
  return changed ? out : (strokes as CanvasStroke[]);
}

// ---- layers ----

/** Where new elements go: the selected layer when visible, else the frontmost visible one, else the first. */
export function activeLayerId(layers: readonly CanvasLayer[], selected: string | null): string | undefined {
  const sel = layers.find((l) => l.id === selected);
  if (sel?.visible) return sel.id;
  const visible = layers.filter((l) => l.visible);
  if (visible.length > 0) return visible.reduce((a, b) => (b.zIndex > a.zIndex ? b : a)).id;
  return layers[0]?.id;
}

const highestZ = (layers: readonly CanvasLayer[]): number | null => (layers.length === 0 ? null : Math.max(...layers.map((l) => l.zIndex)));

export function newLayer(layers: readonly CanvasLayer[], ms: number): CanvasLayer {
  const top = highestZ(layers);
  return { id: `layer-${ms}`, name: `图层 ${layers.length + 1}`, visible: true, locked: false, zIndex: top === null ? 0 : top + 1 };
}

/** Removes the layer and every element on it. */
export function deleteLayer(d: CanvasData, id: string): CanvasData {
  const off = <T extends { layerId?: string }>(xs: readonly T[]) => xs.filter((x) => x.layerId !== id);
  return {
    ...d,
    layers: layersOf(d).filter((l) => l.id !== id),
    strokes: off(d.strokes),
    textElements: off(d.textElements),
    images: off(d.images),
    shapes: off(shapesOf(d)),
    stickFigures: off(figuresOf(d)),
  };
}

export function swapLayers(layers: readonly CanvasLayer[], a: string, b: string): CanvasLayer[] {
  const la = layers.find((l) => l.id === a);
  const lb = layers.find((l) => l.id === b);
  if (!la || !lb || a === b) return [...layers];
  return layers.map((l) => (l.id === a ? { ...l, zIndex: lb.zIndex } : l.id === b ? { ...l, zIndex: la.zIndex } : l));
}

/** Front to back, for the panel. */
export const panelOrder = (layers: readonly CanvasLayer[]): CanvasLayer[] => [...layers].sort((a, b) => b.zIndex - a.zIndex);

// ---- moving and handles ----

/** A picture's position kept with at least 40 units inside the board. */
export function clampPicture(el: Pick<CanvasImageElement, "width" | "height">, x: number, y: number, boardW: number, boardH: number): Pt {
  return {
    x: Math.min(Math.max(x, -el.width + PICTURE_MARGIN), boardW - PICTURE_MARGIN),
    y: Math.min(Math.max(y, -el.height + PICTURE_MARGIN), boardH - PICTURE_MARGIN),
  };
}

export type Handle = "nw" | "n" | "ne" | "e" | "se" | "s" | "sw" | "w";
export const HANDLES: readonly Handle[] = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];

/** Unit outward direction of a handle. */
function outward(h: Handle): Pt {
  return { x: h.includes("e") ? 1 : h.includes("w") ? -1 : 0, y: h.includes("s") ? 1 : h.includes("n") ? -1 : 0 };
}

/** A text's scale after dragging handle `h` by `d` units: 0.02 per unit outward, within 0.3..5. */
export function scaleText(start: number, h: Handle, d: Pt): number {
  const o = outward(h);
  let travel: number;
  if (o.x !== 0 && o.y !== 0) {
    const len = Math.hypot(d.x, d.y);
    travel = d.x * o.x + d.y * o.y >= 0 ? len : -len;
  } else travel = o.x !== 0 ? d.x * o.x : d.y * o.y;
  return Math.min(5, Math.max(0.3, start + travel * 0.02));
}

type Frame = Pick<CanvasImageElement, "x" | "y" | "width" | "height" | "contentWidth" | "contentHeight" | "contentX" | "contentY">;

/**
 * A picture after dragging handle `h` by `d`: corners resize frame and content together (with
 * `keepRatio` the larger relative change wins); edges resize the frame only, and the west and
 * north edges shift the content back so the picture stays put (a crop).
 */
export function resizePicture(start: CanvasImageElement, h: Handle, d: Pt, keepRatio: boolean): CanvasImageElement {
  const o = outward(h);
  const cw = start.contentWidth ?? start.width;
  const ch = start.contentHeight ?? start.height;
  const cx = start.contentX ?? 0;
  const cy = start.contentY ?? 0;
  let w = Math.max(MIN_FRAME, start.width + d.x * o.x);
  let hh = Math.max(MIN_FRAME, start.height + d.y * o.y);
  const corner = o.x !== 0 && o.y !== 0;
  if (corner) {
    let fx = w / start.width;
    let fy = hh / start.height;
    if (keepRatio) {
      const f = Math.abs(fx - 1) >= Math.abs(fy - 1) ? fx : fy;
      fx = fy = Math.max(f, MIN_FRAME / Math.min(start.width, start.height));
      w = start.width * fx;
      hh = start.height * fy;
    }
    const next: Frame = { ...start, width: w, height: hh, contentWidth: cw * fx, contentHeight: ch * fy, contentX: cx * fx, contentY: cy * fy };
    next.x = o.x < 0 ? start.x + start.width - w : start.x;
    next.y = o.y < 0 ? start.y + start.height - hh : start.y;
    return { ...start, ...next };
  }
  if (o.x !== 0) hh = start.height;
  else w = start.width;
  const shiftX = o.x < 0 ? start.width - w : 0;
  const shiftY = o.y < 0 ? start.height - hh : 0;
  return { ...start, x: start.x + shiftX, y: start.y + shiftY, width: w, height: hh, contentWidth: cw, contentHeight: ch, contentX: cx - shiftX, contentY: cy - shiftY };
}

/** Whether `p` lies in a stroke's bounding box widened by max(2 × width, 10). */
export function hitsStroke(s: CanvasStroke, p: Pt): boolean {
  if (s.points.length === 0) return false;
  const pad = Math.max(2 * s.width, 10);
  const xs = s.points.map((q) => q.x + s.x);
  const ys = s.points.map((q) => q.y + s.y);
  return p.x >= Math.min(...xs) - pad && p.x <= Math.max(...xs) + pad && p.y >= Math.min(...ys) - pad && p.y <= Math.max(...ys) + pad;
}

// ---- upstream pictures ----

export interface Imported {
  image: CanvasImageElement;
  layer: CanvasLayer;
}

/**
 * A picture of natural size `nw` × `nh` from input `inputId` at `position`, fitted into 70 % of
 * the board without enlarging, centred, shifted 30 units per position, on its own new layer.
 */
export function importedPicture(src: string, nw: number, nh: number, inputId: string, position: number, boardW: number, boardH: number, layers: readonly CanvasLayer[], ms: number): Imported {
  const k = Math.min(1, (boardW * 0.7) / nw, (boardH * 0.7) / nh);
  const width = nw * k;
  const height = nh * k;
  const layer: CanvasLayer = { id: `layer-image-${inputId}-${ms}`, name: `图片 ${position + 1}`, visible: true, locked: false, zIndex: (highestZ(layers) ?? -1) + 1 + position };
  const image: CanvasImageElement = {
    id: `imported-${inputId}-${ms}`,
    x: (boardW - width) / 2 + 30 * position,
    y: (boardH - height) / 2 + 30 * position,
    width,
    height,
    src,
    opacity: 1,
    rotation: 0,
    contentWidth: width,
    contentHeight: height,
    contentX: 0,
    contentY: 0,
    layerId: layer.id,
  };
  return { image, layer };
}
