// Marker masks for mask-based image edits: white discs on black, squared to the longer side.
// (Outline: the bodies come with the mask work.)

export interface MaskMarker {
  /** Fractions of the image's width and height. */
  x: number;
  y: number;
  /** Fraction of the image's shorter side. */
  radius?: number;
  label?: string;
}

export function generateMarkerMask(width: number, height: number, markers: readonly MaskMarker[], defaultRadius = 0.05, square = true): string {
  throw new Error(`generateMarkerMask(${width}, ${height}, ${markers.length}, ${defaultRadius}, ${square}) is not built yet`);
}
export function buildMarkerPrompt(markers: readonly MaskMarker[], width: number, height: number): Promise<string> {
  return Promise.reject(new Error(`buildMarkerPrompt(${markers.length}, ${width}, ${height}) is not built yet`));
}
export function makeImageSquare(image: Blob): Promise<Blob> {
  return Promise.reject(new Error(`makeImageSquare(${image.size}) is not built yet`));
}
export function base64ToBlob(base64: string, mimeType = "image/png"): Blob {
  throw new Error(`base64ToBlob(${base64.length}, ${mimeType}) is not built yet`);
}
