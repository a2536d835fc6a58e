// Which asset a display copy (a light blob URL shown on the canvas) stands for. Module-wide and
// never pruned: a display URL keeps naming its asset for the life of the page.
const assetIdByDisplayUrl = new Map<string, string>();

export function registerDisplayUrlAssetId(displayUrl: string, assetId: string): void {
  if (!displayUrl.startsWith("blob:") || !assetId) return;
  assetIdByDisplayUrl.set(displayUrl, assetId);
}

export function getAssetIdForDisplayBlobUrl(url: string): string | null {
  return assetIdByDisplayUrl.get(url) ?? null;
}
