// Which asset a display copy (a light blob URL shown on the canvas) stands for, and the size of
// the full image behind it. Module-wide and never pruned: a display URL keeps naming its asset
// for the life of the page, also after it was revoked, so a dead URL can still be recovered.
const assetIdByDisplayUrl = new Map<string, string>();
const dimensionsByDisplayUrl = new Map<string, { width: number; height: number }>();

export function registerDisplayUrlAssetId(displayUrl: string, assetId: string): void {
  if (!displayUrl.startsWith("blob:") || !assetId) return;
  assetIdByDisplayUrl.set(displayUrl, assetId);
}

export function getAssetIdForDisplayBlobUrl(url: string): string | null {
  return assetIdByDisplayUrl.get(url) ?? null;
}

export function registerDisplayUrlDimensions(displayUrl: string, dimensions: { width: number; height: number }): void {
  if (!displayUrl.startsWith("blob:") || !(dimensions.width > 0) || !(dimensions.height > 0)) return;
  dimensionsByDisplayUrl.set(displayUrl, { width: dimensions.width, height: dimensions.height });
}

export function getOriginalDimensionsForDisplayUrl(url: string): { width: number; height: number } | null {
  const d = dimensionsByDisplayUrl.get(url);
  return d ? { ...d } : null;
}
