// Image decoding and JPEG drawing on the page's thread, the one place that touches image
// elements and canvases.

export interface LoadedImage {
  width: number;
  height: number;
  source: CanvasImageSource;
}

export function loadImage(src: string): Promise<LoadedImage> {
  return new Promise<LoadedImage>((resolve, reject) => {
    if (typeof Image === "undefined") {
      reject(new Error("Image is not available"));
      return;
    }
    const img = new Image();
    img.crossOrigin = "anonymous";
    img.onload = () => resolve({ width: img.naturalWidth || img.width, height: img.naturalHeight || img.height, source: img });
    img.onerror = () => reject(new Error("Image load failed"));
    img.src = src;
  });
}

/** The pixel size of an image, or 0 by 0 when it does not load. */
export async function imageSize(src: string): Promise<{ width: number; height: number }> {
  try {
    const { width, height } = await loadImage(src);
    return { width, height };
  } catch {
    return { width: 0, height: 0 };
  }
}

export interface DrawOptions {
  /** Fill the canvas black first (JPEG has no alpha). */
  opaque: boolean;
  smoothing: ImageSmoothingQuality;
}

/** Draws the image at the size and encodes it as JPEG; null when there is no 2D context. */
export function drawJpeg(image: LoadedImage, width: number, height: number, quality: number, options: DrawOptions): string | null {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  try {
    const ctx = canvas.getContext("2d", { alpha: !options.opaque });
    if (!ctx) return null;
    if (options.opaque) {
      ctx.fillStyle = "#000";
      ctx.fillRect(0, 0, width, height);
    }
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = options.smoothing;
    ctx.drawImage(image.source, 0, 0, width, height);
    return canvas.toDataURL("image/jpeg", quality);
  } finally {
    // Releases the backing store at once rather than at the next collection.
    canvas.width = 0;
    canvas.height = 0;
  }
}

/** Whether any pixel of the image is not fully opaque; null when the pixels cannot be read. */
export function hasTransparency(image: LoadedImage): boolean | null {
  const canvas = document.createElement("canvas");
  canvas.width = image.width;
  canvas.height = image.height;
  try {
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    if (!ctx) return null;
    ctx.drawImage(image.source, 0, 0);
    const data = ctx.getImageData(0, 0, image.width, image.height).data;
    for (let i = 3; i < data.length; i += 4) if (data[i]! < 255) return true;
    return false;
  } catch {
    return null;
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
}

/** Both sides scaled by min(max/width, max/height) when either exceeds max, rounded. */
export function fitWithin(width: number, height: number, max: number): { width: number; height: number } {
  if (width <= max && height <= max) return { width, height };
  const scale = Math.min(max / width, max / height);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}
