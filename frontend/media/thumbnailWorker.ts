// Draws thumbnails off the page's thread: fetch, decode to a bitmap, scale on an off-screen
// canvas, encode JPEG, answer as a data URL.

export interface GenerateRequest {
  id: string;
  imageData: string;
  maxSize: number;
  quality: number;
}

export type WorkerRequest =
  | ({ type: "generate" } & GenerateRequest)
  | { type: "batch-generate"; id: string; batch: GenerateRequest[] };

export type WorkerReply =
  | { type: "result"; id: string; thumbnailData: string; error?: string }
  | {
      type: "batch-result";
      id: string;
      batch: Array<{ id: string; thumbnailData: string } | { id: string; error: string }>;
      error?: string;
    };

function readAsDataUrl(blob: Blob): Promise<string> {
  return new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("Failed to read thumbnail"));
    reader.readAsDataURL(blob);
  });
}

export async function drawThumbnail(imageData: string, maxSize: number, quality: number): Promise<string> {
  if (typeof createImageBitmap === "undefined" || typeof OffscreenCanvas === "undefined") {
    throw new Error("createImageBitmap or OffscreenCanvas not supported in this worker");
  }
  const res = await fetch(imageData);
  if (!res.ok) throw new Error("Failed to fetch image data");
  const bitmap = await createImageBitmap(await res.blob());
  try {
    let { width, height } = bitmap;
    if (width > maxSize || height > maxSize) {
      const scale = Math.min(maxSize / width, maxSize / height);
      width = Math.max(1, Math.round(width * scale));
      height = Math.max(1, Math.round(height * scale));
    }
    const canvas = new OffscreenCanvas(width, height);
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error("OffscreenCanvas has no 2d context");
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = "high";
    ctx.drawImage(bitmap, 0, 0, width, height);
    return await readAsDataUrl(await canvas.convertToBlob({ type: "image/jpeg", quality }));
  } finally {
    bitmap.close();
  }
}

const message = (e: unknown): string => (e instanceof Error && e.message) || "Unknown error";

export async function handleRequest(request: WorkerRequest): Promise<WorkerReply> {
  if (request.type === "batch-generate") {
    const batch = await Promise.all(
      request.batch.map(async (item) => {
        try {
          return { id: item.id, thumbnailData: await drawThumbnail(item.imageData, item.maxSize, item.quality) };
        } catch (e) {
          return { id: item.id, error: message(e) };
        }
      }),
    );
    return { type: "batch-result", id: request.id, batch };
  }
  try {
    return { type: "result", id: request.id, thumbnailData: await drawThumbnail(request.imageData, request.maxSize, request.quality) };
  } catch (e) {
    return { type: "result", id: request.id, thumbnailData: "", error: message(e) };
  }
}

interface WorkerScope {
  onmessage: ((event: MessageEvent<WorkerRequest>) => void) | null;
  postMessage(reply: WorkerReply): void;
}

// Only inside a worker: a page importing this module for its types must not take over messages.
const scope = globalThis as unknown as Partial<WorkerScope> & { document?: unknown };
if (typeof scope.postMessage === "function" && scope.document === undefined && "onmessage" in scope) {
  scope.onmessage = (event) => {
    void handleRequest(event.data).then((reply) => scope.postMessage!(reply));
  };
}
