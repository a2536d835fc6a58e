// Blob URLs shown in place of large data URLs, one node's worth: converting a 25 MiB data URL on
// every render would copy it each time, so the conversion is kept per data URL, a bounded few.
import { getDisplaySafeImageUrlSync } from "../../media/blobSerialization";

/** Data URLs longer than this are shown through a blob URL. */
export const DISPLAY_BLOB_THRESHOLD = 2 * 1024 * 1024;
export const DISPLAY_CACHE_LIMIT = 20;

export class DisplayUrlCache {
  private readonly entries = new Map<string, string>();

  constructor(
    private readonly limit = DISPLAY_CACHE_LIMIT,
    private readonly convert: (dataUrl: string) => string = getDisplaySafeImageUrlSync,
  ) {}

  /** The URL to show: a cached blob URL for a long image data URL, else the URL itself. */
  displayUrl(url: string): string {
    if (!url.startsWith("data:image") || url.length <= DISPLAY_BLOB_THRESHOLD) return url;
    const hit = this.entries.get(url);
    if (hit) return hit;
    const shown = this.convert(url);
    // A failed conversion answers the data URL itself: nothing to keep or release.
    if (shown === url) return url;
    this.entries.set(url, shown);
    if (this.entries.size > this.limit) {
      const [oldest, blob] = this.entries.entries().next().value as [string, string];
      this.entries.delete(oldest);
      revoke(blob);
    }
    return shown;
  }

  get size(): number {
    return this.entries.size;
  }

  releaseAll(): void {
    for (const blob of this.entries.values()) revoke(blob);
    this.entries.clear();
  }
}

function revoke(url: string): void {
  if (url.startsWith("blob:")) URL.revokeObjectURL(url);
}
