// Downloads a URL into a blob: through the backend first (no cross-origin limits), then with
// the page's own fetch.
import { asBytes, errorText, invoke, isDesktop } from "../shell";
import { isHttpUrl } from "./blobs";

export async function downloadWithFallback(url: string, timeoutMs = 60_000): Promise<Blob> {
  if (isHttpUrl(url) && isDesktop()) {
    try {
      const answer = await invoke<unknown>("download_file_bypass_cors", { url });
      const bytes = asBytes(answer);
      if (!bytes) throw `意外的回答类型 (${typeof answer})`;
      return new Blob([bytes]);
    } catch (e) {
      console.warn("[downloadWithFallback] backend download failed, trying fetch:", errorText(e));
    }
  }
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    const res = await fetch(url, { mode: "cors", credentials: "omit", signal: controller.signal });
    if (!res.ok) throw new Error(`HTTP ${res.status}: ${res.statusText}`);
    return await res.blob();
  } finally {
    clearTimeout(timer);
  }
}
