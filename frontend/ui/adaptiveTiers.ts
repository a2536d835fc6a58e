// Which copy of a picture a box needs: the longest side and JPEG quality for a quality setting,
// the box size and the canvas zoom.

export type ImageQuality = "auto" | "low" | "medium" | "high" | "original";

export interface ImageTier {
  /** Longest side in pixels; Infinity keeps the picture's own size. */
  size: number;
  quality: number;
  /** Stored thumbnails of the node may stand in for scaling. */
  usesStored: boolean;
}

const FIXED: Readonly<Record<Exclude<ImageQuality, "auto">, ImageTier>> = {
  low: { size: 128, quality: 0.35, usesStored: false },
  medium: { size: 256, quality: 0.55, usesStored: false },
  high: { size: 800, quality: 0.75, usesStored: false },
  original: { size: Infinity, quality: 1, usesStored: false },
};

const AUTO: readonly ImageTier[] = [
  { size: 128, quality: 0.35, usesStored: true },
  { size: 256, quality: 0.55, usesStored: true },
  { size: 512, quality: 0.65, usesStored: true },
  { size: 1024, quality: 0.72, usesStored: true },
];

/** A data URL below this length is cheap enough to show as it is at the original tier. */
export const ORIGINAL_INLINE_LIMIT = 80 * 1024;

export function zoomFactor(zoom: number): number {
  if (zoom < 0.25) return 0.2;
  if (zoom < 0.5) return 0.4;
  if (zoom < 0.8) return 0.6;
  if (zoom < 1.2) return 1;
  if (zoom < 1.8) return 1.5;
  return 2;
}

export function autoTier(displayWidth: number, displayHeight: number, zoom: number): ImageTier {
  const needed = Math.max(displayWidth, displayHeight) * zoomFactor(zoom);
  return AUTO.find((t) => needed <= t.size) ?? (AUTO[AUTO.length - 1] as ImageTier);
}

/** The tier to show `src` at; the original tier only keeps small data URLs as they are. */
export function chooseTier(quality: ImageQuality, displayWidth: number, displayHeight: number, zoom: number, src: string): ImageTier {
  if (quality === "auto") return autoTier(displayWidth, displayHeight, zoom);
  if (quality === "original" && !(src.startsWith("data:") && src.length < ORIGINAL_INLINE_LIMIT)) return AUTO[AUTO.length - 1] as ImageTier;
  return FIXED[quality];
}

/** Both sides scaled by one factor so the longer fits the tier; unchanged when it already fits. */
export function scaledSize(width: number, height: number, maxSide: number): { width: number; height: number } {
  const longest = Math.max(width, height);
  if (!(longest > maxSide)) return { width, height };
  const f = maxSide / longest;
  return { width: Math.max(1, Math.round(width * f)), height: Math.max(1, Math.round(height * f)) };
}
