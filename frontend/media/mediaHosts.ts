// Host words of storage services whose signed result URLs change their query (and sometimes
// their host) between requests for the same file, and of the Jimeng content network.
export const OBJECT_STORAGE_HOST_WORD = "amazonaws";
export const VIDU_STORAGE_HOST_FRAGMENTS = ["vidu.cn", "vidu.com"] as const;

/** Hosts of the Jimeng content network; a host matches itself and its subdomains. */
export const JIMENG_CDN_HOST_SUFFIXES = [
  "vlabvod.com",
  "vlabstatic.com",
  "jianying.com",
  "jimeng.com",
  "ibytedtos.com",
  "bytevcloudcdn.com",
] as const;

/** The local Jimeng API, a companion service the user runs beside the app. */
export const JIMENG_API_BASE_URL = "http://localhost:5100";

export function isSignedStorageUrl(url: string): boolean {
  const lower = url.toLowerCase();
  return lower.includes(OBJECT_STORAGE_HOST_WORD) || VIDU_STORAGE_HOST_FRAGMENTS.some((f) => lower.includes(f));
}

/** A Vidu result video: on Vidu's storage (or an S3 bucket) and a video by its path. */
export function isViduStorageVideoUrl(url: string): boolean {
  const lower = url.toLowerCase();
  const onStorage = VIDU_STORAGE_HOST_FRAGMENTS.some((f) => lower.includes(f)) || (lower.includes("s3") && lower.includes(OBJECT_STORAGE_HOST_WORD));
  return onStorage && (lower.includes(".mp4") || lower.includes("/video"));
}

/** taskId + "_vidu_" + the URL's last part in id-safe characters (36 at most). */
export function getViduVideoAssetId(taskId: string, videoUrl: string): string {
  const last = videoUrl.split("/").pop() ?? "";
  const name = last.replace(/[^A-Za-z0-9_-]/g, "").slice(0, 36);
  return `${taskId}_vidu_${name || Date.now()}`;
}

/** The path of a URL without host and query, or null when it does not parse. */
export function urlPath(url: string): string | null {
  try {
    return new URL(url).pathname;
  } catch {
    return null;
  }
}

/** The lower-case host of a URL, or null when it does not parse. */
export function urlHost(url: string): string | null {
  try {
    return new URL(url).hostname.toLowerCase();
  } catch {
    return null;
  }
}

export function isJimengCdnVideoUrl(url: string): boolean {
  const host = typeof url === "string" ? urlHost(url) : null;
  if (!host) return false;
  return JIMENG_CDN_HOST_SUFFIXES.some((s) => host === s || host.endsWith(`.${s}`));
}

/** Jimeng content-network videos play through the local Jimeng API; other URLs as they are. */
export function getVideoDisplayUrl(url: string | null | undefined): string {
  if (typeof url !== "string" || !url) return "";
  if (!isJimengCdnVideoUrl(url)) return url;
  return `${JIMENG_API_BASE_URL.replace(/\/+$/, "")}/v1/videos/proxy?url=${encodeURIComponent(url)}`;
}
