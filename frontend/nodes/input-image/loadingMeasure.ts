// The natural size of media a load path just wrote, read through an image element.
import { getDisplaySafeImageUrlSync } from "../../media/blobSerialization";
import { loadImageElement } from "../../media/imageCanvas";

const MEASURE_TIMEOUT_MS = 30_000;

export async function measureImage(url: string): Promise<{ width: number; height: number }> {
  const src = getDisplaySafeImageUrlSync(url);
  // A blob URL made only for this measurement goes once the size is known.
  const madeHere = src !== url && src.startsWith("blob:");
  try {
    const img = await loadImageElement(src, { timeoutMs: MEASURE_TIMEOUT_MS, anonymous: false });
    if (!img.naturalWidth || !img.naturalHeight) throw new Error("图片尺寸为空");
    return { width: img.naturalWidth, height: img.naturalHeight };
  } finally {
    if (madeHere) URL.revokeObjectURL(src);
  }
}

/** Resolves in the next animation frame (at once where there are no frames). */
export function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => resolve());
    else resolve();
  });
}
