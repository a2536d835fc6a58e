// The outpaint composite: the image on a larger black canvas and a mask of the area to fill.
// (Outline: the bodies come with the outpaint work.)

export type OutpaintPosition = "center" | "top" | "bottom" | "left" | "right" | string;

export interface OutpaintResult {
  compositeBlob: Blob;
  /** PNG as Base64 without prefix: white where new content goes. */
  maskBase64: string;
  width: number;
  height: number;
}

export function outpaintRatioValue(ratio: string): number {
  throw new Error(`outpaintRatioValue(${ratio}) is not built yet`);
}
export function computeOutpaintOffset(W: number, H: number, w: number, h: number, position?: OutpaintPosition): { offsetX: number; offsetY: number } {
  throw new Error(`computeOutpaintOffset(${W}, ${H}, ${w}, ${h}, ${String(position)}) is not built yet`);
}
export function buildOutpaintComposite(
  imageUrl: string, ratio: string, scale = 1.5, scaleW?: number, scaleH?: number, position?: OutpaintPosition,
): Promise<OutpaintResult> {
  return Promise.reject(new Error(`buildOutpaintComposite(${imageUrl}, ${ratio}, ${scale}, ${String(scaleW)}, ${String(scaleH)}, ${String(position)}) is not built yet`));
}
/** The engine's name for the same composite. */
export const buildExpandComposite = buildOutpaintComposite;
