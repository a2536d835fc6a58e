// Host words of storage services whose signed result URLs change their query (and sometimes
// their host) between requests for the same file.
export const OBJECT_STORAGE_HOST_WORD = "amazonaws";
export const VIDU_STORAGE_HOST_FRAGMENTS = ["vidu.cn", "vidu.com"] as const;

export function isSignedStorageUrl(url: string): boolean {
  const lower = url.toLowerCase();
  return lower.includes(OBJECT_STORAGE_HOST_WORD) || VIDU_STORAGE_HOST_FRAGMENTS.some((f) => lower.includes(f));
}

/** The path of a URL without host and query, or null when it does not parse. */
export function urlPath(url: string): string | null {
  try {
    return new URL(url).pathname;
  } catch {
    return null;
  }
}
