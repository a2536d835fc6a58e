// Public image proxies: last resorts for pictures whose host refuses cross-origin reads. They
// are third parties, so they stay off until a host is set, and a URL whose query carries a
// signature, a token or a credential is never handed to them.
import { isCredentialName } from "../common/sanitize";

export interface PublicImageProxies {
  /** Base of an image-resizing proxy taking `url` and `output` (e.g. "https://resize.example/"). */
  resize: string | null;
  /** Base of a pass-through proxy serving `url` under "/raw". */
  raw: string | null;
}

const proxies: PublicImageProxies = { resize: null, raw: null };

export function setPublicImageProxies(next: Partial<PublicImageProxies>): void {
  Object.assign(proxies, next);
}

export function getPublicImageProxies(): Readonly<PublicImageProxies> {
  return { ...proxies };
}

const SIGNED_PARAM = /sign|token|credential|accesskey|^sig$|^auth_key$|^key-pair-id$|^policy$/;

/** Whether the URL's query grants access by itself; a URL that does not parse counts as signed. */
export function isSignedUrl(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return true;
  }
  for (const name of parsed.searchParams.keys()) {
    if (SIGNED_PARAM.test(name.toLowerCase()) || isCredentialName(name)) return true;
  }
  return false;
}

/** The resizing proxy's address for the URL (PNG output), or null when it may not be used. */
export function resizeProxyUrl(url: string, fitInside: boolean): string | null {
  if (!proxies.resize || isSignedUrl(url)) return null;
  const q = new URLSearchParams({ url, output: "png" });
  if (fitInside) {
    q.set("fit", "inside");
    q.set("w", "99999");
    q.set("h", "99999");
  }
  return `${proxies.resize.replace(/\/*$/, "/")}?${q.toString()}`;
}

export function rawProxyUrl(url: string): string | null {
  if (!proxies.raw || isSignedUrl(url)) return null;
  return `${proxies.raw.replace(/\/+$/, "")}/raw?${new URLSearchParams({ url }).toString()}`;
}
