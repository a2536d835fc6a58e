// A picture dropped on a RunningHub image input: a history item's chosen picture or a dropped
// image file, as a file to upload.
import { canvasToBlob, loadImageElement, makeCanvas, releaseCanvas } from "../../media/imageCanvas";

const IMAGE_NAME = /\.(png|jpe?g|gif|webp)$/i;
const LOAD_MS = 60_000;

/** The URL a history-item drop carries: its chosen candidate, else its own URL. */
export function historyDropUrl(raw: string): string | null {
  if (!raw) return null;
  let payload: unknown;
  try {
    payload = JSON.parse(raw);
  } catch {
    return null;
  }
  const p = payload as { type?: unknown; item?: { url?: unknown; mjImages?: unknown; selectedMjImageIndex?: unknown } };
  if (p?.type !== "history-item" || !p.item) return null;
  const images = Array.isArray(p.item.mjImages) ? p.item.mjImages : [];
  const index = typeof p.item.selectedMjImageIndex === "number" ? p.item.selectedMjImageIndex : 0;
  const chosen = images[index];
  if (typeof chosen === "string" && chosen) return chosen;
  return typeof p.item.url === "string" && p.item.url ? p.item.url : null;
}

async function redrawn(url: string): Promise<Blob> {
  const image = await loadImageElement(url, { timeoutMs: LOAD_MS, errorMessage: "图片加载失败，可能受跨域限制", anonymous: true });
  const canvas = makeCanvas(image.naturalWidth, image.naturalHeight);
  try {
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error("无法创建画布");
    ctx.drawImage(image, 0, 0);
    const blob = await canvasToBlob(canvas, "image/png");
    if (!blob) throw new Error("toBlob 失败");
    return blob;
  } finally {
    releaseCanvas(canvas);
  }
}

/** A picture URL as a file named "upload." + its kind; a CORS-refused fetch falls back to a redraw. */
export async function urlToUploadFile(url: string): Promise<File> {
  let blob: Blob;
  try {
    const res = await fetch(url, { mode: "cors" });
    if (!res.ok) throw new Error(`HTTP ${res.status}`);
    blob = await res.blob();
  } catch {
    try {
      blob = await redrawn(url);
    } catch (e) {
      throw new Error(e instanceof Error && e.message ? e.message : "获取图片失败", { cause: e });
    }
  }
  const ext = url.includes(".png") ? "png" : url.includes(".webp") ? "webp" : "jpg";
  return new File([blob], `upload.${ext}`, { type: blob.type || "image/jpeg" });
}

/** What an image input takes from a drop: a history item's picture, else the first image file. */
export async function droppedImage(data: DataTransfer): Promise<File | null> {
  const url = historyDropUrl(data.getData("application/json"));
  if (url) return urlToUploadFile(url);
  const file = data.files[0];
  if (file && (file.type.startsWith("image/") || IMAGE_NAME.test(file.name))) return file;
  return null;
}
