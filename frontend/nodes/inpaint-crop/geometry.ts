// Where a crop cuts: the selection (the node's own numbers, else the source image's selection,
// else a default square) grown by the context margin and clipped to the picture.

/** Where the cut-out came from, in pixels of the source picture; written by every crop. */
export interface CropRecord {
  sourceWidth: number;
  sourceHeight: number;
  x0: number;
  y0: number;
  outWidth: number;
  outHeight: number;
}

export interface CropValues {
  x: number;
  y: number;
  width: number;
  height: number;
  context: number;
}

export const DEFAULT_CONTEXT_PIXELS = 32;
const DEFAULT_BOX = { x: 0, y: 0, width: 256, height: 256 } as const;

/** The next multiple of 8, never below 8. */
export const m8 = (v: number): number => Math.max(8, Math.ceil(v / 8) * 8);

const finite = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);

/** The node's number, else the selection's, else the default. */
export function cropValues(settings: Record<string, unknown>, selection: unknown): CropValues {
  const sel = selection && typeof selection === "object" ? (selection as Record<string, unknown>) : {};
  const pick = (own: string, of: "x" | "y" | "width" | "height") => finite(settings[own]) ?? finite(sel[of]) ?? DEFAULT_BOX[of];
  return {
    x: pick("cropX", "x"),
    y: pick("cropY", "y"),
    width: pick("cropWidth", "width"),
    height: pick("cropHeight", "height"),
    context: finite(settings.contextPixels) ?? DEFAULT_CONTEXT_PIXELS,
  };
}

/** A typed field's number: whole, at least `min`, `min` when it does not parse. */
export function fieldNumber(text: string, min: number): number {
  const n = Number.parseInt(text, 10);
  return Number.isFinite(n) ? Math.max(min, n) : min;
}

/** The cut-out's rectangle in a W × H picture; the margin and the border may leave it off the multiple of 8. */
export function cropRectangle(v: CropValues, sourceWidth: number, sourceHeight: number): CropRecord {
  const x0 = Math.round(Math.max(0, v.x - v.context));
  const y0 = Math.round(Math.max(0, v.y - v.context));
  const x1 = Math.round(Math.min(sourceWidth, v.x + m8(v.width) + v.context));
  const y1 = Math.round(Math.min(sourceHeight, v.y + m8(v.height) + v.context));
  return { sourceWidth, sourceHeight, x0, y0, outWidth: Math.max(1, x1 - x0), outHeight: Math.max(1, y1 - y0) };
}

/** Types a crop counts as already feeding. */
export const IMAGE_GENERATION_TYPES: readonly string[] = ["gen-image", "generate-character-image", "generate-scene-image"];

/** Whether any target of the node's connections (any port) is an image generation node. */
export function feedsImageGeneration(
  id: string, nodes: readonly { id: string; type: string }[], connections: readonly { from: string; to: string }[],
): boolean {
  const targets = new Set(connections.filter((c) => c.from === id).map((c) => c.to));
  return nodes.some((n) => targets.has(n.id) && IMAGE_GENERATION_TYPES.includes(n.type));
}

/** Where the generation node made for a crop goes: right of it, 80 apart. */
export function generatorPosition(node: { x: number; y: number; width?: number }): { x: number; y: number } {
  return { x: node.x + (node.width || 320) + 80, y: node.y };
}
