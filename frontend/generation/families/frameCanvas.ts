// The pixel work of the later video families: loading a reference and redrawing it at a size.
// Kept apart so the families' size rules can be tested without a canvas.
import { canvasContext, decodeUrl, makeCanvas, releaseCanvas, type DecodedImage } from "../../media/imageCanvas";

export type FrameImage = DecodedImage;

/** Loads the reference in an image element with an anonymous cross-origin read. */
export const loadFrame = (src: string): Promise<FrameImage> => decodeUrl(src, { timeoutMs: 30_000, anonymous: true });

/** The image drawn at the size as a data URL of the type. */
export function drawFrame(image: FrameImage, width: number, height: number, type: "image/png" | "image/jpeg", quality?: number): string {
  const canvas = makeCanvas(width, height);
  try {
    canvasContext(canvas, "无法创建 canvas context").drawImage(image.source, 0, 0, width, height);
    return canvas.toDataURL(type, quality);
  } finally {
    releaseCanvas(canvas);
  }
}
