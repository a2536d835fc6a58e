// The text editor's records and rules: reading the OCR answer, picking regions, moving, resizing and
// turning their boxes, the zoom, and the two settings the node keeps (`textEditState`, `textEditData`).

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface RotatedBox extends Box {
  rotation?: number;
}

export interface DetectedTextRegion {
  text: string;
  bbox: Box;
}

export interface SelectedTextRegion {
  id: string;
  displayId: number;
  originalText: string;
  newText: string;
  bbox: RotatedBox;
  originalBbox: Box;
  isModified: boolean;
}

export interface TextEditState {
  detectedRegions: DetectedTextRegion[];
  selectedRegions: SelectedTextRegion[];
  selectedLLMModel: string;
}

export interface TextModification {
  originalText: string;
  newText: string;
  bbox: RotatedBox;
}

export const OCR_PROMPT = `你是一个专业的OCR文字识别助手。请分析图片中的所有文字区域。

要求：
1. 识别图片中所有可见的文字
2. 将文字按完整的语义单元分组（如标题、句子、列表项）
3. 为每个文字区域给出相对坐标（0-1之间）的边界框

请按以下JSON格式返回：
{"regions": [{"text": "识别出的文字", "bbox": {"x": 0.1, "y": 0.1, "width": 0.3, "height": 0.08}}]}

注意：
- x, y 是文字区域左上角的位置，占图片宽度和高度的比例
- width, height 是文字区域的宽度和高度，占图片宽度和高度的比例
- 只返回JSON，不要其他文字`;

export const MIN_SIDE = 0.02;
export const MIN_ZOOM = 0.05;
export const MAX_ZOOM = 3;
/** Two boxes this close in x and y are the same region. */
const SAME_REGION = 0.001;

const num = (v: unknown, fallback: number): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
const record = (v: unknown): Record<string, unknown> => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The regions of an answer; null when there is no "{ … }" span to read. A span that is not JSON throws. */
export function parseOcrAnswer(content: string): DetectedTextRegion[] | null {
  const start = content.indexOf("{");
  const end = content.lastIndexOf("}");
  if (start < 0 || end <= start) return null;
  const parsed = record(JSON.parse(content.slice(start, end + 1)));
  const regions = Array.isArray(parsed.regions) ? parsed.regions : [];
  return regions.map((r) => {
    const region = record(r);
    const box = record(region.bbox);
    return {
      text: typeof region.text === "string" ? region.text : "",
      bbox: { x: num(box.x, 0), y: num(box.y, 0), width: num(box.width, 0.1), height: num(box.height, 0.05) },
    };
  });
}

/** The selection matching a detected box, by its remembered original box. */
export function selectionOf(selected: readonly SelectedTextRegion[], box: Box): SelectedTextRegion | undefined {
  return selected.find((s) => Math.abs(s.originalBbox.x - box.x) < SAME_REGION && Math.abs(s.originalBbox.y - box.y) < SAME_REGION);
}

/** A click on detected region `index`: drops its selection, or adds one (the second value is the new one). */
export function toggleRegion(
  selected: readonly SelectedTextRegion[], detected: readonly DetectedTextRegion[], index: number, now: number,
): [SelectedTextRegion[], SelectedTextRegion | null] {
  const region = detected[index];
  if (!region) return [[...selected], null];
  const existing = selectionOf(selected, region.bbox);
  if (existing) return [selected.filter((s) => s !== existing), null];
  const added: SelectedTextRegion = {
    id: `text_${now}_${index}`,
    displayId: selected.length + 1,
    originalText: region.text,
    newText: region.text,
    bbox: { ...region.bbox },
    originalBbox: { ...region.bbox },
    isModified: false,
  };
  return [[...selected, added], added];
}

export function withNewText(region: SelectedTextRegion, newText: string): SelectedTextRegion {
  return { ...region, newText, isModified: newText !== region.originalText };
}

export type Handle = "nw" | "ne" | "sw" | "se";

/** The box moved by (dx, dy) image fractions, kept inside the picture. */
export function moveBox(start: RotatedBox, dx: number, dy: number): RotatedBox {
  return { ...start, x: clamp(start.x + dx, 0, 1 - start.width), y: clamp(start.y + dy, 0, 1 - start.height) };
}

/** The box with one corner dragged by (dx, dy); no side goes below the minimum. */
export function resizeBox(start: RotatedBox, handle: Handle, dx: number, dy: number): RotatedBox {
  const next = { ...start };
  if (handle[1] === "w") {
    next.x = Math.max(0, start.x + dx);
    next.width = Math.max(MIN_SIDE, start.width - (next.x - start.x));
  } else {
    next.width = Math.max(MIN_SIDE, Math.min(1 - start.x, start.width + dx));
  }
  if (handle[0] === "n") {
    next.y = Math.max(0, start.y + dy);
    next.height = Math.max(MIN_SIDE, start.height - (next.y - start.y));
  } else {
    next.height = Math.max(MIN_SIDE, Math.min(1 - start.y, start.height + dy));
  }
  return next;
}

/** Degrees of the rotation handle: the angle from the box centre to the pointer, 0 straight up. */
export function rotationTo(centreX: number, centreY: number, pointerX: number, pointerY: number): number {
  const deg = Math.round((Math.atan2(pointerY - centreY, pointerX - centreX) * 180) / Math.PI + 90);
  // The same turn within the slider's -180..180.
  return deg > 180 ? deg - 360 : deg;
}

export const clampZoom = (zoom: number): number => clamp(zoom, MIN_ZOOM, MAX_ZOOM);

/** The zoom that fits the picture's height into the view, never above 1; null when it is too small to use. */
export function fitZoom(viewWidth: number, viewHeight: number, naturalWidth: number, naturalHeight: number): number | null {
  if (viewWidth <= 0 || viewHeight <= 0 || naturalWidth <= 0 || naturalHeight <= 0) return null;
  const zoom = Math.round(Math.min(1, (viewHeight * naturalWidth) / (viewWidth * naturalHeight)) * 100) / 100;
  return zoom > MIN_ZOOM ? zoom : null;
}

/** A saved `textEditState`, whatever shape it has; lists that are not lists read empty. */
export function readTextEditState(saved: unknown): TextEditState {
  const s = record(saved);
  return {
    detectedRegions: Array.isArray(s.detectedRegions) ? (s.detectedRegions as DetectedTextRegion[]) : [],
    selectedRegions: Array.isArray(s.selectedRegions) ? (s.selectedRegions as SelectedTextRegion[]) : [],
    selectedLLMModel: typeof s.selectedLLMModel === "string" ? s.selectedLLMModel : "",
  };
}

/** The `textEditData` text: the modified selections, in selection order; null when none is modified. */
export function buildTextEditData(originalImage: string, selected: readonly SelectedTextRegion[]): string | null {
  const modifications: TextModification[] = selected
    .filter((s) => s.isModified)
    .map((s) => ({ originalText: s.originalText, newText: s.newText, bbox: s.bbox }));
  return modifications.length ? JSON.stringify({ originalImage, modifications }) : null;
}
