// Files dropped on the canvas: each picture or video becomes an "input-image" node at the drop
// point at once, showing the file through a blob URL; in the background the file goes into the
// asset store under a "local_" id and, for pictures, into the content store behind a content
// reference. Background steps only touch a node that still shows the dropped file, so media
// the user placed in the node meanwhile is never overwritten.
import type { CanvasView, NodeRecord, NodeSettings, Point } from "../common/records";
import { sleep } from "../common/sleep";
import { isDesktop } from "../shell";
import { assetStore } from "./assetStore";
import { blobToDataUrl } from "./blobs";
import { contentStore, createRef } from "./contentStore";
import { loadImageElement } from "./imageCanvas";
import { getMemoryStatus, processLargeData } from "./largeData";

const MiB = 1024 * 1024;

export const FILE_DROP_LIMITS = {
  maxFiles: 15,
  maxFileBytes: 50 * MiB,
  batchSize: 3,
  batchPauseMs: 100,
  /** Pictures above this are compressed in a browser when the heap is under pressure. */
  largeImageBytes: 400 * 1024,
  maxContentStoreBytes: 15 * MiB,
  sizeProbeTimeoutMs: 5_000,
  stagger: 20,
  staggerPerRow: 5,
} as const;

const BROWSER_COMPRESSION = { maxDimension: 1536, quality: 0.78 } as const;
const UNKNOWN_IMAGE_SIZE = { width: 300, height: 200 } as const;
const VIDEO_NODE_SIZE = { width: 320, height: 200 } as const;

export type DroppedMediaKind = "image" | "video";

const IMAGE_EXTENSIONS: ReadonlySet<string> = new Set(["jpg", "jpeg", "png", "gif", "webp", "bmp"]);
const VIDEO_EXTENSIONS: ReadonlySet<string> = new Set(["mp4", "mov", "avi", "mkv", "webm"]);

/** The text after the last ".", in lower case; empty without a dot. */
export function fileExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

export function classifyDroppedFile(file: { name: string; type: string }): DroppedMediaKind | null {
  if (file.type.startsWith("image/")) return "image";
  if (file.type.startsWith("video/")) return "video";
  const ext = fileExtension(file.name);
  if (IMAGE_EXTENSIONS.has(ext)) return "image";
  if (VIDEO_EXTENSIONS.has(ext)) return "video";
  return null;
}

/** The file name without its last extension; "未命名文件" when nothing is left. */
export function extractNodeNameFromFileName(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  const base = dot < 0 ? fileName : fileName.slice(0, dot);
  return base.trim() ? base : "未命名文件";
}

/**
 * Node size for a picture: 260 on the long side for nearly square pictures, else 440, the other
 * side following the aspect ratio; a short side under 150 scales both up to 150.
 */
export function imageNodeSize(imageWidth: number, imageHeight: number): { width: number; height: number } {
  const r = imageWidth / imageHeight;
  const base = r >= 0.85 && r <= 1 / 0.85 ? 260 : 440;
  let width = r >= 1 ? base : Math.max(1, Math.round(base * r));
  let height = r >= 1 ? Math.max(1, Math.round(base / r)) : base;
  const shorter = Math.min(width, height);
  if (shorter < 150) {
    const k = 150 / shorter;
    width = Math.round(width * k);
    height = Math.round(height * k);
  }
  return { width, height };
}

/** Offset of the i-th file (from 0): 20 right per file, a new row 20 lower after every 5. */
export function staggerOffset(i: number): Point {
  const { stagger, staggerPerRow } = FILE_DROP_LIMITS;
  return { x: (i % staggerPerRow) * stagger, y: Math.floor(i / staggerPerRow) * stagger };
}

export interface DropPosition {
  clientX: number;
  clientY: number;
}

/** The drop point in canvas units: from the event over the canvas, else the last mouse position. */
export function dropPoint(event: DropPosition | undefined, canvasRect: { left: number; top: number } | null, view: CanvasView, mouse: Partial<Point> | null | undefined): Point {
  if (event && canvasRect) {
    return { x: (event.clientX - canvasRect.left - view.x) / view.zoom, y: (event.clientY - canvasRect.top - view.y) / view.zoom };
  }
  const or100 = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) && v !== 0 ? v : 100);
  return { x: or100(mouse?.x), y: or100(mouse?.y) };
}

export function tooManyFilesText(count: number, max: number = FILE_DROP_LIMITS.maxFiles): string {
  return `您正在尝试导入 ${count} 个文件，这可能会导致性能问题。\n\n建议一次导入不超过 ${max} 个文件。\n\n是否继续？（只会处理前 ${max} 个文件）`;
}

export function oversizedFilesText(files: ReadonlyArray<{ name: string; size: number }>): string {
  const limit = FILE_DROP_LIMITS.maxFileBytes / MiB;
  return `以下文件超过 ${limit}MB 限制，将被跳过：\n\n${files.map((f) => `${f.name} (${(f.size / MiB).toFixed(2)}MB)`).join("\n")}`;
}

/** A dropped node may carry the file's path on platforms that give dropped files one. */
export type DroppedNode = NodeRecord & { _localFilePath?: string };

/** Makes a record of a node type with its default size and settings (the canvas's node factory). */
export type NodeMaker = (id: string, type: string, x: number, y: number, name: string, settings: NodeSettings) => NodeRecord;

export interface FileDropEnvironment {
  getCanvasRect(): { left: number; top: number } | null;
  getView(): CanvasView;
  getMousePosition(): Partial<Point> | null | undefined;
  setNodes(update: (nodes: NodeRecord[]) => NodeRecord[]): void;
  generateId(): string;
  createNode: NodeMaker;
  /** Asks the user; the desktop shell's confirm answers a promise. Default: window.confirm. */
  confirm?(text: string): boolean | Promise<boolean>;
  /** Default: window.alert. */
  alert?(text: string): void;
  /** The picture's pixel size, or null when it cannot be read in time. */
  probeImageSize?(url: string): Promise<{ width: number; height: number } | null>;
}

async function ask(env: FileDropEnvironment, text: string): Promise<boolean> {
  try {
    return Boolean(await (env.confirm ? env.confirm(text) : (window.confirm(text) as boolean | Promise<boolean>)));
  } catch (e) {
    console.error("[FileDropHandler] confirmation failed, nothing imported:", e);
    return false;
  }
}

async function probeWithImage(url: string): Promise<{ width: number; height: number } | null> {
  try {
    const img = await loadImageElement(url, { timeoutMs: FILE_DROP_LIMITS.sizeProbeTimeoutMs, anonymous: false });
    return img.naturalWidth > 0 && img.naturalHeight > 0 ? { width: img.naturalWidth, height: img.naturalHeight } : null;
  } catch (e) {
    console.warn("[FileDropHandler] image size unknown:", e);
    return null;
  }
}

function localPathOf(file: File): string | undefined {
  const path = (file as File & { path?: unknown }).path;
  return typeof path === "string" && path ? path : undefined;
}

// Changes the node only while `applies` holds for it; the list stays the same when nothing changed.
function updateNode(env: FileDropEnvironment, id: string, applies: (n: NodeRecord) => boolean, change: (n: NodeRecord) => NodeRecord): void {
  env.setNodes((nodes) => {
    let changed = false;
    const next = nodes.map((n) => {
      if (n.id !== id || !applies(n)) return n;
      changed = true;
      return change(n);
    });
    return changed ? next : nodes;
  });
}

function withoutBlobUrl(n: NodeRecord, content: string): NodeRecord {
  const { _blobUrl: _dropped, ...settings } = n.settings;
  return { ...n, content, settings };
}

// What the dropped node shows while it still shows the dropped file: its blob URL, then its reference.
type Shown = Set<string>;

async function cacheOriginal(file: File, id: string, shown: Shown, env: FileDropEnvironment, failure: string): Promise<void> {
  const assetId = `local_${id}`;
  try {
    if (!(await assetStore.saveBlobAsset(assetId, file, `file://canvas-import/${encodeURIComponent(file.name)}`, "local"))) {
      console.error(failure, assetId);
      return;
    }
    updateNode(env, id, (n) => shown.has(n.content), (n) => ({ ...n, _contentAssetId: assetId, settings: { ...n.settings, _assetId: assetId } }));
  } catch (e) {
    console.error(failure, e);
  }
}

async function storeAsReference(dataUrl: string, id: string, blobUrl: string, shown: Shown, env: FileDropEnvironment): Promise<void> {
  const ref = createRef(await contentStore.store(dataUrl));
  shown.add(ref);
  updateNode(env, id, (n) => n.content === blobUrl, (n) => withoutBlobUrl(n, ref));
}

async function dropImage(file: File, at: Point, env: FileDropEnvironment): Promise<void> {
  const L = FILE_DROP_LIMITS;
  const id = env.generateId();
  const nodeName = extractNodeNameFromFileName(file.name);
  const blobUrl = URL.createObjectURL(file);
  const size = await (env.probeImageSize ?? probeWithImage)(blobUrl);
  const box = size ? imageNodeSize(size.width, size.height) : UNKNOWN_IMAGE_SIZE;
  const settings: Record<string, unknown> = {
    mediaType: "image",
    disableThumbnailCreationOnImport: true,
    _originalSize: file.size,
    _isLargeFile: file.size > L.largeImageBytes,
    _blobUrl: blobUrl,
  };
  if (size) settings.imageSize = `${size.width}×${size.height}`;
  const node: DroppedNode = { ...env.createNode(id, "input-image", at.x, at.y, nodeName, settings), ...box, content: blobUrl, prompt: file.name };
  const path = localPathOf(file);
  if (path) node._localFilePath = path;
  env.setNodes((nodes) => [...nodes, node]);

  const shown: Shown = new Set([blobUrl]);
  void cacheOriginal(file, id, shown, env, "[FileDropHandler] local cache for dropped file failed:");
  if (isDesktop()) {
    if (file.size <= L.maxContentStoreBytes) {
      void blobToDataUrl(file)
        .then((dataUrl) => storeAsReference(dataUrl, id, blobUrl, shown, env))
        .catch((e: unknown) => console.error("[FileDropHandler] Background store for aget/裁切 failed:", e));
    }
  } else if (file.size > L.largeImageBytes && file.size <= L.maxContentStoreBytes) {
    void (async () => {
      try {
        if (!(await getMemoryStatus()).shouldUseKelv) return;
        const jpeg = await processLargeData("process_image", file, { ...BROWSER_COMPRESSION });
        await storeAsReference(`data:image/jpeg;base64,${jpeg}`, id, blobUrl, shown, env);
      } catch (e) {
        console.error("[FileDropHandler] Background Kelv+store failed:", e);
      }
    })();
  }
}

function dropVideo(file: File, at: Point, env: FileDropEnvironment): void {
  const id = env.generateId();
  const blobUrl = URL.createObjectURL(file);
  const settings = { mediaType: "video", _originalSize: file.size, videoFileName: file.name, _blobUrl: blobUrl };
  const node: DroppedNode = {
    ...env.createNode(id, "input-image", at.x, at.y, extractNodeNameFromFileName(file.name), settings),
    ...VIDEO_NODE_SIZE,
    content: blobUrl,
    prompt: file.name,
  };
  const path = localPathOf(file);
  if (path) node._localFilePath = path;
  env.setNodes((nodes) => [...nodes, node]);
  void cacheOriginal(file, id, new Set([blobUrl]), env, "[FileDropHandler] local cache for dropped video failed:");
}

/** Handles a drop; resolves when every file has its node (background steps may still run). */
export async function dropFiles(dropped: ArrayLike<File>, event: DropPosition | undefined, env: FileDropEnvironment): Promise<void> {
  const L = FILE_DROP_LIMITS;
  const all = Array.from(dropped);
  let files = all.filter((f) => classifyDroppedFile(f) !== null);
  if (files.length < all.length) {
    console.log("[FileDropHandler] Ignored files that are neither pictures nor videos:", all.filter((f) => !files.includes(f)).map((f) => f.name));
  }
  if (files.length > L.maxFiles) {
    if (!(await ask(env, tooManyFilesText(files.length)))) return;
    files = files.slice(0, L.maxFiles);
  }
  const oversized = files.filter((f) => f.size > L.maxFileBytes);
  if (oversized.length) {
    (env.alert ?? ((t: string) => window.alert(t)))(oversizedFilesText(oversized));
    files = files.filter((f) => f.size <= L.maxFileBytes);
  }
  if (files.length === 0) return;

  const origin = dropPoint(event, env.getCanvasRect(), env.getView(), env.getMousePosition());
  for (let start = 0; start < files.length; start += L.batchSize) {
    if (start > 0) await sleep(L.batchPauseMs);
    for (let i = start; i < Math.min(start + L.batchSize, files.length); i++) {
      const file = files[i]!;
      const offset = staggerOffset(i);
      const at = { x: origin.x + offset.x, y: origin.y + offset.y };
      try {
        if (classifyDroppedFile(file) === "image") await dropImage(file, at, env);
        else dropVideo(file, at, env);
      } catch (e) {
        console.error(`[FileDropHandler] Failed to process file ${file.name}:`, e);
      }
    }
  }
}
