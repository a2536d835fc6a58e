// Where the media menus' new nodes go, how big they are and what they are called: pure functions
// of the source node, the cell sizes and the history item, shared by the picture, preview and
// history menus so their placements never drift apart.
import type { CanvasView, NodeRecord } from "../../canvas/types";
import type { HistoryItem } from "../../editor/types";

export interface Size {
  width: number;
  height: number;
}
export interface Point {
  x: number;
  y: number;
}
export interface Placed extends Size, Point {}

/** The box of a derived picture: `base` on the long side, never more than the picture, never below `min`. */
export function derivedBox(w: number, h: number, base = 260, min = 80): Size {
  const r = w / h;
  let width = r >= 1 ? Math.min(base, w) : Math.min(base * r, w);
  let height = r >= 1 ? Math.min(base / r, h) : Math.min(base, h);
  if (width < min || height < min) {
    const k = Math.max(min / width, min / height);
    width = Math.round(width * k);
    height = Math.round(height * k);
  }
  return { width, height };
}

/** The point `gap` to the right of a node's right edge, level with its top. */
export const rightOf = (source: Placed, gap: number): Point => ({ x: source.x + source.width + gap, y: source.y });

/** Cells on a grid of `columns`, row by row, from (x0, y0); `step` is the distance between cell corners. */
export function gridPositions(count: number, columns: number, x0: number, y0: number, stepX: number, stepY: number): Point[] {
  return Array.from({ length: count }, (_, i) => ({ x: x0 + (i % columns) * stepX, y: y0 + Math.floor(i / columns) * stepY }));
}

/** Nine-grid cells as new nodes: 3 per row, base 260, minimum 120, 24 apart. */
export function nineGridLayout(start: Point, first: Size, count: number): Placed[] {
  const box = derivedBox(first.width, first.height, 260, 120);
  return gridPositions(count, 3, start.x, start.y, box.width + 24, box.height + 24).map((p) => ({ ...p, ...box }));
}

const SHOT_BASE: Readonly<Record<number, number>> = { 2: 280, 3: 260, 4: 180, 5: 140 };

/** Shot cells: n per row, base by n, minimum 80, 20 apart. */
export function shotLayout(start: Point, first: Size, n: number, count = n * n): Placed[] {
  const box = derivedBox(first.width, first.height, SHOT_BASE[n] ?? 180, 80);
  return gridPositions(count, n, start.x, start.y, box.width + 20, box.height + 20).map((p) => ({ ...p, ...box }));
}

/** Free-split squares: ceil(√n) columns, side and gap by how many there are; at (100, 100) without a start. */
export function freeSplitLayout(start: Point | null, count: number): Placed[] {
  const columns = Math.ceil(Math.sqrt(count));
  const [side, gap] = count <= 4 ? [260, 20] : count <= 9 ? [240, 60] : count <= 16 ? [200, 50] : [160, 40];
  const at = start ?? { x: 100, y: 100 };
  return gridPositions(count, columns, at.x, at.y, side + gap, side + gap).map((p) => ({ ...p, width: side, height: side }));
}

export const SENT_NODE: Size = { width: 320, height: 280 };

/** Results sent to the canvas: two columns for four, three for nine, else ceil(√n); 100 apart. */
export function sendToCanvasLayout(start: Point, count: number): Placed[] {
  const columns = count === 4 ? 2 : count === 9 ? 3 : Math.max(1, Math.ceil(Math.sqrt(count)));
  const gap = 100;
  return gridPositions(count, columns, start.x, start.y, SENT_NODE.width + gap, SENT_NODE.height + gap).map((p) => ({ ...p, ...SENT_NODE }));
}

const UNNAMED_NODE = "未命名节点";
const UNNAMED_FILE = "未命名文件";
const EXTENSION = /\.[A-Za-z0-9]+$/;

/** The base of cut nodes' names: the node's own name, else its prompt without an extension, else "图片". */
export function splitNodeBaseName(node: Pick<NodeRecord, "nodeName" | "prompt">): string {
  const name = (node.nodeName ?? "").trim();
  if (name && name !== UNNAMED_NODE) return name;
  const fromPrompt = typeof node.prompt === "string" ? node.prompt.trim().replace(EXTENSION, "").trim() : "";
  return fromPrompt || "图片";
}

/** A file name without its extension; a name that is only an extension is "未命名文件". */
export function withoutExtension(name: string, extension: RegExp = EXTENSION): string {
  const stem = name.replace(extension, "").trim();
  return stem || UNNAMED_FILE;
}

const PICTURE_PROMPT = /\.(jpe?g|png|gif|webp|bmp)$/i;

/** The base of cut nodes' names for a history item: its source node's, its file's, a file-like prompt's, its URL's last part, else "图片". */
export function historyBaseName(item: HistoryItem, nodes: readonly Pick<NodeRecord, "id" | "nodeName" | "prompt">[]): string {
  const source = item.sourceNodeId ? nodes.find((n) => n.id === item.sourceNodeId) : undefined;
  if (source) return splitNodeBaseName(source);
  const localPath = typeof item.localFilePath === "string" ? item.localFilePath.trim() : "";
  if (localPath) return withoutExtension(localPath.split(/[\\/]/).pop() ?? "");
  const prompt = typeof item.prompt === "string" ? item.prompt.trim() : "";
  if (prompt && prompt.length < 80 && PICTURE_PROMPT.test(prompt)) return withoutExtension(prompt, PICTURE_PROMPT);
  const last = (item.url ?? "").split(/[?#]/)[0]!.split("/").pop() ?? "";
  if (last && !item.url?.startsWith("data:") && !item.url?.startsWith("blob:")) return withoutExtension(decodeURIComponentSafe(last));
  return "图片";
}

function decodeURIComponentSafe(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

export type MediaKind = "image" | "video" | "audio";

/** A data URL's kind from its MIME prefix; null for other addresses or other types. */
export function dataUrlKind(url: string): MediaKind | null {
  const m = /^data:(image|video|audio)\//i.exec(url);
  return m ? (m[1]!.toLowerCase() as MediaKind) : null;
}

/** Whether a result is to be fetched as it is rather than looked up by asset id: its address names a video or audio. */
export function namesVideoOrAudio(url: string): boolean {
  const kind = dataUrlKind(url);
  if (kind) return kind !== "image";
  // A data URL's payload may spell anything: only its MIME prefix counts.
  if (url.startsWith("data:")) return false;
  return url.includes("video") || url.includes("audio");
}

const EAGLE_EXT: Readonly<Record<MediaKind, string>> = { video: ".mp4", audio: ".mp3", image: ".png" };

/** Eagle item names: the prefix, "-<k>" when there are several, and the extension of the kind. */
export function eagleNames(prefix: string, count: number, kind: MediaKind): string[] {
  return Array.from({ length: count }, (_, i) => `${prefix}${count > 1 ? `-${i + 1}` : ""}${EAGLE_EXT[kind]}`);
}

/** The canvas point at the middle of the visible canvas, plus 50 on both axes; (150, 150) without a measured canvas. */
export function visibleCentrePlus50(view: CanvasView, canvas: Size | null): Point {
  if (!canvas || !canvas.width || !canvas.height) return { x: 150, y: 150 };
  return { x: (-view.x + canvas.width / 2) / view.zoom + 50, y: (-view.y + canvas.height / 2) / view.zoom + 50 };
}

/** The first cell of a history cut: 340 to the right of the point that was clicked. */
export const historyCutStart = (worldX: number, worldY: number): Point => ({ x: worldX + 340, y: worldY });

export interface HistoryCanvasNode {
  type: "input-image" | "video-input";
  size: Size;
  settings: Record<string, unknown>;
}

/** The node a history result becomes on the canvas, by the item's type. */
export function historyCanvasNode(item: HistoryItem, content: string): HistoryCanvasNode {
  if (item.type === "video") return { type: "video-input", size: { width: 360, height: 420 }, settings: { _blobUrl: content } };
  if (item.type === "audio") {
    const title = typeof item.musicTitle === "string" ? item.musicTitle : typeof item.title === "string" ? item.title : undefined;
    return {
      type: "input-image", size: { width: 350, height: 200 },
      settings: { mediaType: "audio", audioUrl: item.audioUrl || item.url, ...(title ? { musicTitle: title } : {}), _blobUrl: content },
    };
  }
  return { type: "input-image", size: { width: 260, height: 260 }, settings: { _blobUrl: content } };
}

/** The selected MJ image (at most the last), else the first, else none. */
export function selectedMjImage(item: HistoryItem): string | undefined {
  const images = item.mjImages ?? [];
  if (images.length === 0) return undefined;
  const index = Math.min(Math.max(0, item.selectedMjImageIndex ?? 0), images.length - 1);
  return images[index] ?? images[0];
}

export interface AssetLookup {
  /** The asset's displayable URL, or null; a failed lookup counts as not found. */
  assetUrl(id: string): Promise<string | null>;
  /** The asset id of a video kept from the Vidu result storage, or null for other items. */
  viduVideoAssetId(item: HistoryItem): Promise<string | null>;
}

async function found(lookup: AssetLookup, id: string | null | undefined): Promise<string | null> {
  if (!id) return null;
  try {
    return await lookup.assetUrl(id);
  } catch {
    return null;
  }
}

/** The best local address of a history result, in the lookup order of the history. */
export async function resolveHistoryMediaUrl(item: HistoryItem, lookup: AssetLookup): Promise<string | undefined> {
  if (item.type === "audio" && item._audioAssetId) {
    const audio = await found(lookup, item._audioAssetId);
    if (audio) return audio;
  }
  const own = await found(lookup, item._assetId);
  if (own) return own;
  if (item.type === "video") {
    const vidu = await lookup.viduVideoAssetId(item).catch(() => null);
    const kept = await found(lookup, vidu);
    if (kept) return kept;
  } else {
    const byId = await found(lookup, item.id);
    if (byId) return byId;
  }
  const mj = item.mjImages ?? [];
  const ids = item._mjAssetIds ?? [];
  if (mj.length > 0) {
    const byIndex = await found(lookup, ids[item.selectedMjImageIndex ?? 0] ?? ids[0]);
    if (byIndex) return byIndex;
  }
  if (mj.length > 1) {
    const picked = selectedMjImage(item);
    if (picked) return picked;
  }
  return item.url || item.audioUrl || undefined;
}

export type ApplyEffect = "replace" | "replace-preview" | "connect" | "unsupported";

/** What applying a result to the selected node does, by the node's type. */
export function applyEffect(type: string): ApplyEffect {
  if (type === "input-image") return "replace";
  if (type === "preview") return "replace-preview";
  if (type === "gen-image" || type === "gen-video" || type === "text-node") return "connect";
  return "unsupported";
}

export const unsupportedTypeText = (type: string): string =>
  `不支持的节点类型: ${type}\n\n支持的类型：\n- 图片输入\n- 预览窗口\n- AI 绘画\n- AI 视频\n- 文字节点`;

/** The picture node that feeds a generation or text node: 260×260, 350 to its left. */
export const feederPlace = (target: Point): Placed => ({ x: target.x - 350, y: target.y, width: 260, height: 260 });

/** A result of a preview node that the preview menu acts on. */
export interface PreviewMenuItem {
  url: string;
  type: MediaKind;
  sourceNode?: NodeRecord;
  prompt?: string;
  selectedUrls?: string[];
  selectedIndices?: number[];
  videoCurrentTime?: number;
}

const strings = (v: unknown): string[] | undefined => (Array.isArray(v) ? v.filter((s): s is string => typeof s === "string") : undefined);

/** The menu state's item, checked; null when it carries no address. */
export function previewMenuItem(value: unknown): PreviewMenuItem | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (typeof v.url !== "string" || !v.url) return null;
  const type: MediaKind = v.type === "video" || v.type === "audio" ? v.type : "image";
  const item: PreviewMenuItem = { url: v.url, type };
  if (v.sourceNode && typeof v.sourceNode === "object") item.sourceNode = v.sourceNode as NodeRecord;
  if (typeof v.prompt === "string") item.prompt = v.prompt;
  const urls = strings(v.selectedUrls);
  if (urls?.length) item.selectedUrls = urls;
  if (Array.isArray(v.selectedIndices)) item.selectedIndices = v.selectedIndices.filter((i): i is number => typeof i === "number");
  if (typeof v.videoCurrentTime === "number" && Number.isFinite(v.videoCurrentTime)) item.videoCurrentTime = v.videoCurrentTime;
  return item;
}

/** The URLs a preview action sends: the selection, else the one result. */
export const previewUrls = (item: PreviewMenuItem): string[] => (item.selectedUrls?.length ? item.selectedUrls : [item.url]);

/**
 * Each sent URL's asset id: the multi-result id at its selected index (or position), else the
 * single result's. The single result's id never stands for one of several results: its picture
 * would replace theirs.
 */
export function previewAssetIds(item: PreviewMenuItem, source: Pick<NodeRecord, "_previewMjAssetIds" | "_contentAssetId"> | null): Array<string | undefined> {
  const urls = previewUrls(item);
  return urls.map((_, i) => {
    const index = item.selectedIndices?.[i] ?? i;
    return source?._previewMjAssetIds?.[index] ?? (urls.length === 1 ? source?._contentAssetId : undefined);
  });
}
