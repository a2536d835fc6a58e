// Saving the player's audio without a caller-supplied download: the page's own fetch, the
// backend's download in the shell when the fetch is refused, then a plain link download.
import { asBytes, errorText, invoke, isDesktop, saveFileAs } from "../shell";

export type DownloadOutcome = "saved" | "started" | "cancelled" | "failed";

const EXTENSION_RE = /^[a-z0-9]{1,5}$/i;
const FRAME_MS = 1000;
const MIME: Partial<Record<string, string>> = { mp3: "audio/mpeg", m4a: "audio/mp4", wav: "audio/wav", ogg: "audio/ogg", aac: "audio/aac", flac: "audio/flac", webm: "audio/webm" };

/** The text after the URL's last full stop, lower-cased (with any query still on it). */
export const urlSuffix = (url: string): string => url.slice(url.lastIndexOf(".") + 1).toLowerCase();

/** The file name a download is offered under: (title or "audio") + "." + the URL's extension or "mp3". */
export function downloadName(url: string, title?: string): string {
  const dot = url.lastIndexOf(".");
  const ext = dot < 0 ? "" : url.slice(dot + 1).split("?")[0] ?? "";
  // A dot in the host or a folder is no extension; a name must not take slashes from the URL.
  return `${title || "audio"}.${EXTENSION_RE.test(ext) ? ext : "mp3"}`;
}

/** Only addresses that are plainly audio or fetchable are handed to a link. */
export function linkableUrl(url: string): boolean {
  return /^https?:\/\//i.test(url) || /^blob:/i.test(url) || /^data:audio\//i.test(url);
}

async function fetchBytes(url: string): Promise<Uint8Array> {
  try {
    const res = await fetch(url, { mode: "cors" });
    if (!res.ok) throw new Error("下载失败");
    return new Uint8Array(await res.arrayBuffer());
  } catch (e) {
    // The webview's fetch is refused by hosts without CORS; the backend has no such limit.
    if (!isDesktop() || !/^https?:\/\//i.test(url)) throw e;
    console.warn("[AudioPlayer] 页面下载失败，改由后台下载:", errorText(e));
    const bytes = asBytes(await invoke<unknown>("download_file_bypass_cors", { url }));
    if (!bytes) throw new Error("下载失败", { cause: e });
    return bytes;
  }
}

/** A download through a hidden frame whose document clicks a link to the URL; built with DOM calls only. */
export function frameDownload(url: string, name: string): void {
  if (!linkableUrl(url)) throw new Error(`不支持的音频地址: ${url.slice(0, 32)}`);
  const frame = document.createElement("iframe");
  frame.style.display = "none";
  document.body.appendChild(frame);
  try {
    const doc = frame.contentDocument;
    if (!doc?.body) throw new Error("无法创建下载框架");
    const a = doc.createElement("a");
    a.href = url;
    a.download = name;
    doc.body.appendChild(a);
    a.click();
  } catch (e) {
    frame.remove();
    throw e;
  }
  setTimeout(() => frame.remove(), FRAME_MS);
}

export async function downloadAudio(url: string, title?: string): Promise<DownloadOutcome> {
  const name = downloadName(url, title);
  let bytes: Uint8Array;
  try {
    bytes = await fetchBytes(url);
  } catch (e) {
    console.warn("[AudioPlayer] 直接下载失败，尝试框架下载:", errorText(e));
    try {
      frameDownload(url, name);
      return "started";
    } catch (frameError) {
      console.error("[AudioPlayer] 框架下载失败:", errorText(frameError));
      return "failed";
    }
  }
  const ext = name.slice(name.lastIndexOf(".") + 1).toLowerCase();
  try {
    const saved = await saveFileAs(name, bytes, { name: "音频文件", mimeType: MIME[ext] ?? `audio/${ext}`, extension: `.${ext}` });
    return saved ? "saved" : "cancelled";
  } catch (e) {
    console.error("[AudioPlayer] 保存音频失败:", errorText(e));
    return "failed";
  }
}
