// Conversions between blobs, bytes and data URLs used by all media stores.
import { bytesToBase64 } from "../shell/fs";

export function formatBytes(bytes: number): string {
  if (!bytes) return "0 B";
  const units = ["B", "KB", "MB", "GB"];
  const k = Math.min(units.length - 1, Math.floor(Math.log(bytes) / Math.log(1024)));
  return `${(bytes / 1024 ** k).toFixed(2)} ${units[k]}`;
}

export async function blobToDataUrl(blob: Blob): Promise<string> {
  if (typeof FileReader !== "undefined") {
    return new Promise<string>((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.onerror = () => reject(reader.error ?? new Error("读取文件失败"));
      reader.readAsDataURL(blob);
    });
  }
  const bytes = new Uint8Array(await blob.arrayBuffer());
  return `data:${blob.type || "application/octet-stream"};base64,${bytesToBase64(bytes)}`;
}

export interface ParsedDataUrl {
  mimeType: string;
  base64: string;
}

/**
 * The MIME type (between the first ":" and ";" of the head) and the base64 part (after the
 * last ";base64,", whitespace removed); null when the text is not a base64 data URL.
 */
export function parseDataUrl(text: string, defaultMime = "image/png"): ParsedDataUrl | null {
  if (!text.startsWith("data:")) return null;
  const marker = text.lastIndexOf(";base64,");
  if (marker < 0) return null;
  const comma = text.indexOf(",");
  const head = text.slice(0, comma < 0 ? marker : comma);
  const colon = head.indexOf(":");
  const semi = head.indexOf(";");
  const mimeType = colon >= 0 && semi > colon + 1 ? head.slice(colon + 1, semi) : defaultMime;
  return { mimeType, base64: text.slice(marker + ";base64,".length).replace(/\s+/g, "") };
}

/** Decodes base64; throws on text that is not base64. */
export function base64ToBytes(base64: string): Uint8Array {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** A typed blob of a base64 data URL, or null when it cannot be decoded. */
export function dataUrlToBlob(text: string, defaultMime = "image/png"): Blob | null {
  const parsed = parseDataUrl(text, defaultMime);
  if (!parsed) return null;
  try {
    return new Blob([base64ToBytes(parsed.base64) as Uint8Array<ArrayBuffer>], { type: parsed.mimeType });
  } catch {
    return null;
  }
}

export function isHttpUrl(url: string | undefined | null): url is string {
  return typeof url === "string" && (url.startsWith("http://") || url.startsWith("https://"));
}
