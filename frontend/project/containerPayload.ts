// The "3.0-container" project document and its asset list, built from a snapshot of the editor
// store: selection, categorization by node type, the asset ids that travel as files, and the
// rewriting of nodes and history items to "@asset:" references. Pure: no store, no shell.
import type { CanvasView, ConnectionRecord, GroupRecord, NodeRecord } from "../common/records";
import type { CanvasTextBox, ChatSession, DoodleStroke, HistoryItem } from "../editor/types";
import type { CacheManifest } from "../media/localCacheManager";

export const CONTAINER_VERSION = "3.0-container";
export const ASSET_REF_PREFIX = "@asset:";

export type AssetsFilter = "all" | "images-only" | "none";
export type AssetType = "image" | "video" | "audio" | "thumbnail";

export interface ExportOptions {
  canvasOnly: boolean;
  assetsFilter: AssetsFilter;
  exportSelectionOnly: boolean;
}

/** What the export reads of the editor store. */
export interface ExportSnapshot {
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  groups: GroupRecord[];
  canvasTextBoxes: CanvasTextBox[];
  canvasDoodleStrokes: DoodleStroke[];
  history: HistoryItem[];
  chatSessions: ChatSession[];
  selectedNodeIds: ReadonlySet<string>;
}

export interface AssetRecord {
  id: string;
  data: string;
  assetType: AssetType;
  filename: string;
}

export interface CategoryCount {
  nodeCount: number;
  connectionCount: number;
}

export interface Categorization {
  mode: "by-type";
  categories: Record<string, CategoryCount>;
  totalNodes: number;
  totalConnections: number;
  totalHistoryItems: number;
  totalCanvasTextBoxes: number;
  totalCanvasDoodleStrokes: number;
}

export interface ContainerPayload {
  version: string;
  nodes: unknown[];
  connections: ConnectionRecord[];
  groups: GroupRecord[];
  canvasTextBoxes: CanvasTextBox[];
  canvasDoodleStrokes: DoodleStroke[];
  view: CanvasView;
  projectName: string;
  history: unknown[];
  chatSessions: unknown[];
  timestamp: string;
  _categorization?: Categorization;
}

type Loose = Record<string, unknown>;

const text = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);
const isPageLocal = (value: unknown): value is string => typeof value === "string" && (value.startsWith("data:") || value.startsWith("blob:"));
const isHttp = (value: unknown): value is string => typeof value === "string" && /^https?:\/\//.test(value);
const isPreviewId = (id: string) => id.startsWith("preview_") || id.startsWith("thumb_");
const strings = (value: unknown): Array<string | undefined> => (Array.isArray(value) ? value.map(text) : []);
const settingsOf = (node: Loose): Loose => (node.settings && typeof node.settings === "object" ? (node.settings as Loose) : {});

export const assetRef = (id: string) => ASSET_REF_PREFIX + id;

/** The node's content asset: `_contentAssetId`, else the settings member `_assetId`. */
export function contentAssetIdOf(node: NodeRecord | Loose): string | undefined {
  return text((node as Loose)._contentAssetId) ?? text(settingsOf(node as Loose)._assetId);
}

// --- Selection and categorization ---

export interface Selection {
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  groups: GroupRecord[];
}

/** The exported nodes, connections and groups; a selection whose nodes are all gone exports the canvas. */
export function selectExported(snapshot: ExportSnapshot, selectionOnly: boolean): Selection {
  const all = { nodes: snapshot.nodes, connections: snapshot.connections, groups: snapshot.groups };
  if (!selectionOnly || snapshot.selectedNodeIds.size === 0) return all;
  const nodes = snapshot.nodes.filter((n) => snapshot.selectedNodeIds.has(n.id));
  if (nodes.length === 0) {
    console.warn("[Export] None of the selected nodes exists any more; exporting the whole canvas");
    return all;
  }
  const ids = new Set(nodes.map((n) => n.id));
  return {
    nodes,
    connections: snapshot.connections.filter((c) => ids.has(c.from) && ids.has(c.to)),
    groups: snapshot.groups.filter((g) => g.nodeIds.some((id) => ids.has(id))),
  };
}

/** Nodes grouped by display name, in order of each category's first node, and the counts per category. */
export function categorizeByType(
  nodes: NodeRecord[],
  connections: ConnectionRecord[],
  typeName: (type: string) => string,
): { nodes: NodeRecord[]; categories: Record<string, CategoryCount> } {
  const byName = new Map<string, NodeRecord[]>();
  const categoryOf = new Map<string, string>();
  for (const node of nodes) {
    const name = typeName(node.type);
    categoryOf.set(node.id, name);
    const list = byName.get(name);
    if (list) list.push(node);
    else byName.set(name, [node]);
  }
  const categories: Record<string, CategoryCount> = {};
  for (const [name, list] of byName) categories[name] = { nodeCount: list.length, connectionCount: 0 };
  for (const c of connections) {
    const from = categoryOf.get(c.from);
    if (from !== undefined && from === categoryOf.get(c.to)) categories[from]!.connectionCount++;
  }
  return { nodes: [...byName.values()].flat(), categories };
}

// --- Candidate asset ids ---

/** The manifest asset whose `remoteUrl` equals the URL; the last one listed wins. */
export function manifestIdByRemoteUrl(manifest: CacheManifest): (url: unknown) => string | undefined {
  const byUrl = new Map<string, string>();
  for (const [id, entry] of Object.entries(manifest.assets)) if (entry?.remoteUrl) byUrl.set(entry.remoteUrl, id);
  return (url) => (isHttp(url) ? byUrl.get(url) : undefined);
}

function stitchedIds(node: Loose): { full?: string; preview?: string } {
  const settings = settingsOf(node);
  if (!settings._isStoryboardMosaic) return {};
  const idOf = (ref: unknown) => (typeof ref === "string" && ref.startsWith("content_ref:") ? text(ref.slice("content_ref:".length)) : undefined);
  return { full: idOf(settings._stitchedFullUrl), preview: idOf(settings._stitchedPreviewUrl) };
}

/** Every asset id that may travel with the exported nodes and history, in the order they are read. */
export function candidateAssetIds(nodes: NodeRecord[], history: HistoryItem[], manifest: CacheManifest, canvasOnly: boolean): string[] {
  const byUrl = manifestIdByRemoteUrl(manifest);
  const set = new Set<string>();
  const add = (...ids: Array<string | undefined>) => ids.forEach((id) => id && set.add(id));
  const primary: Array<string | undefined> = [];
  for (const record of nodes) {
    const node = record as unknown as Loose;
    const stitched = stitchedIds(node);
    add(text(settingsOf(node)._assetId), text(node._contentAssetId), text(node._selectedImageAssetId), text(node._selectedVideoAssetId), text(node._thumbnailAssetId));
    add(...strings(node._previewMjAssetIds), stitched.full, stitched.preview);
    add(byUrl(node.content), byUrl(node.thumbnailUrl), byUrl(node.selectedPreviewVideo), ...(Array.isArray(node.previewMjVideos) ? node.previewMjVideos.map(byUrl) : []));
    primary.push(contentAssetIdOf(node), stitched.full, byUrl(node.content));
  }
  if (!canvasOnly) {
    for (const item of history) {
      add(text(item._assetId), text(item._audioAssetId), text(item._mjOriginalAssetId), text(item._thumbnailAssetId), ...strings(item._mjAssetIds), byUrl(item.url));
      primary.push(text(item._assetId) ?? byUrl(item.url));
    }
  }
  for (const id of primary) if (id && !isPreviewId(id)) set.add(`preview_${id}`);
  return [...set];
}

/** "thumbnail" for preview ids, else from the manifest entry's MIME type. */
export function assetTypeOf(id: string, mimeType: string | undefined): AssetType {
  if (isPreviewId(id)) return "thumbnail";
  if (mimeType?.startsWith("video/")) return "video";
  if (mimeType?.startsWith("audio/")) return "audio";
  return "image";
}

/** Where a manifest entry's file lies: absolute names as they are, others under the cache directory. */
export function cacheFilePath(directory: string, fileName: string): string {
  const name = fileName.replace(/\\/g, "/");
  if (name.startsWith("/") || /^[A-Za-z]:\//.test(name)) return name;
  const base = directory.replace(/\\/g, "/").replace(/\/+$/, "");
  return `${base}/${name}`.replace(/\/{2,}/g, "/");
}

export function filterAssets<T extends { assetType: AssetType }>(assets: Map<string, T>, filter: AssetsFilter): Map<string, T> {
  if (filter === "none") return new Map();
  if (filter === "all") return assets;
  return new Map([...assets].filter(([, a]) => a.assetType !== "video" && a.assetType !== "audio"));
}

// --- Rewriting ---

/** Where a rewritten record still held a page-local medium that had to be blanked. */
export type Blanked = string[];

function blankList(list: unknown, where: string, blanked: Blanked): unknown {
  if (!Array.isArray(list)) return list;
  return list.map((v, i) => {
    if (!isPageLocal(v)) return v;
    blanked.push(`${where}[${i}]`);
    return "";
  });
}

function blankMember(record: Loose, key: string, where: string, blanked: Blanked): void {
  if (isPageLocal(record[key])) {
    record[key] = "";
    blanked.push(where ? `${where}.${key}` : key);
  }
}

function blankFrameUrls(list: unknown, where: string, blanked: Blanked, all: boolean): unknown {
  if (!Array.isArray(list)) return list;
  return list.map((frame, i) => {
    if (!frame || typeof frame !== "object") return frame;
    const copy = { ...(frame as Loose) };
    if (all && "url" in copy) copy.url = "";
    else blankMember(copy, "url", `${where}[${i}]`, blanked);
    return copy;
  });
}

function rewriteShots(shots: unknown, blanked: Blanked, none: boolean): unknown {
  if (!Array.isArray(shots)) return shots;
  return shots.map((shot, i) => {
    if (!shot || typeof shot !== "object") return shot;
    const copy = { ...(shot as Loose) };
    const where = `settings.shots[${i}]`;
    for (const key of ["image_url", "startFrame", "endFrame", "video_url"]) blankMember(copy, key, where, blanked);
    copy.image_urls = blankList(copy.image_urls, `${where}.image_urls`, blanked);
    if (none) {
      delete copy.image_url;
      delete copy.startFrame;
      delete copy.endFrame;
      copy.image_urls = [];
    }
    return copy;
  });
}

/**
 * A copy of the node with travelling media as references and every other page-local medium
 * blanked; `blanked` receives the member paths that lost a medium.
 */
export function rewriteNode(node: NodeRecord, assets: ReadonlyMap<string, unknown>, manifest: CacheManifest, filter: AssetsFilter, blanked: Blanked = []): Loose {
  const copy: Loose = { ...(node as unknown as Loose) };
  const has = (id: string | undefined): id is string => id !== undefined && assets.has(id);
  const contentId = contentAssetIdOf(copy);
  if (has(contentId)) copy.content = assetRef(contentId);

  const thumbId = text(copy._thumbnailAssetId) ?? manifestIdByRemoteUrl(manifest)(copy.thumbnailUrl);
  const thumbChoices = [thumbId, contentId && !isPreviewId(contentId) ? `preview_${contentId}` : undefined, contentId];
  const thumbRef = thumbChoices.find(has);
  if (thumbRef) copy.thumbnailUrl = assetRef(thumbRef);

  if (Array.isArray(copy.previewMjImages)) {
    const ids = strings(copy._previewMjAssetIds);
    copy.previewMjImages = copy.previewMjImages.map((url: unknown, i) => (has(ids[i]) ? assetRef(ids[i]!) : url));
  }
  if (copy.type === "preview") {
    const imageId = text(copy._selectedImageAssetId);
    const videoId = text(copy._selectedVideoAssetId);
    if (has(imageId)) copy.selectedPreviewImage = assetRef(imageId);
    if (copy.selectedPreviewVideo && has(videoId)) copy.selectedPreviewVideo = assetRef(videoId);
  }

  for (const key of ["content", "thumbnailUrl", "videoPosterUrl", "selectedPreviewImage", "selectedPreviewVideo"]) blankMember(copy, key, "", blanked);
  copy.previewMjImages = blankList(copy.previewMjImages, "previewMjImages", blanked);
  copy.previewMjVideos = blankList(copy.previewMjVideos, "previewMjVideos", blanked);
  const none = filter === "none";
  copy.frames = blankFrameUrls(copy.frames, "frames", blanked, none);
  copy.selectedKeyframes = blankFrameUrls(copy.selectedKeyframes, "selectedKeyframes", blanked, none);
  if (copy.type === "storyboard-node" && Array.isArray(settingsOf(copy).shots)) {
    copy.settings = { ...settingsOf(copy), shots: rewriteShots(settingsOf(copy).shots, blanked, none) };
  }
  if (none) {
    copy.content = "";
    copy.thumbnailUrl = "";
    copy.videoPosterUrl = "";
    copy.previewMjImages = [];
  }
  for (const key of ["previewMjImages", "previewMjVideos", "frames", "selectedKeyframes"]) if (copy[key] === undefined) delete copy[key];
  return copy;
}

/** A copy of the history item with its travelling media as references and other page-local media blanked. */
export function rewriteHistoryItem(item: HistoryItem, assets: ReadonlyMap<string, unknown>, blanked: Blanked = []): Loose {
  const copy: Loose = { ...item };
  const key = text(item._assetId) ?? item.id;
  if (assets.has(key)) {
    copy.url = assetRef(key);
    if (text(copy.originalUrl)) copy.originalUrl = assetRef(key);
  }
  const thumbKey = text(item._thumbnailAssetId) ?? `preview_${key}`;
  if (assets.has(thumbKey)) copy.thumbnailUrl = assetRef(thumbKey);
  for (const member of ["url", "originalUrl", "thumbnailUrl", "videoPosterUrl", "audioUrl"]) blankMember(copy, member, "", blanked);
  if (Array.isArray(copy.mjImages)) copy.mjImages = blankList(copy.mjImages, "mjImages", blanked);
  if (Array.isArray(copy.mjThumbnails)) copy.mjThumbnails = blankList(copy.mjThumbnails, "mjThumbnails", blanked);
  return copy;
}

/** Sessions with every message attachment's media blanked; the attachment's other members stay. */
export function blankChatAttachments(sessions: ChatSession[]): unknown[] {
  return sessions.map((session) => {
    if (!session || typeof session !== "object" || !Array.isArray(session.messages)) return session;
    return {
      ...session,
      messages: session.messages.map((message) => {
        if (!message || typeof message !== "object" || !Array.isArray(message.files)) return message;
        const files = (message.files as unknown[]).map((file) =>
          file && typeof file === "object" ? { ...(file as Loose), content: "", url: "", type: "", isImage: false, isVideo: false, isAudio: false } : file,
        );
        return { ...message, files };
      }),
    };
  });
}

// --- Serialisation ---

function serialiseElement(value: unknown): string {
  try {
    return JSON.stringify(value) ?? "null";
  } catch (e) {
    console.warn("[Export] An element could not be serialised and is written as null:", e);
    return "null";
  }
}

/**
 * The payload as text pieces whose concatenation is its compact JSON: member names with their
 * separators as pieces, each element of `nodes`, `history` and `chatSessions` on its own (an
 * element that cannot be serialised becomes null), every other member whole.
 */
export function payloadPieces(payload: Partial<ContainerPayload>, now: () => Date = () => new Date()): string[] {
  const members: Array<[keyof ContainerPayload, unknown, boolean]> = [
    ["version", payload.version ?? CONTAINER_VERSION, false],
    ["nodes", payload.nodes ?? [], true],
    ["connections", payload.connections ?? [], false],
    ["groups", payload.groups ?? [], false],
    ["canvasTextBoxes", payload.canvasTextBoxes ?? [], false],
    ["canvasDoodleStrokes", payload.canvasDoodleStrokes ?? [], false],
    ["view", payload.view ?? { x: 0, y: 0, zoom: 1 }, false],
    ["projectName", payload.projectName ?? "", false],
    ["history", payload.history ?? [], true],
    ["chatSessions", payload.chatSessions ?? [], true],
    ["timestamp", payload.timestamp ?? now().toISOString(), false],
  ];
  if (payload._categorization) members.push(["_categorization", payload._categorization, false]);
  const pieces: string[] = [];
  members.forEach(([name, value, perElement], i) => {
    pieces.push(`${i === 0 ? "{" : ","}${JSON.stringify(name)}:`);
    if (!perElement) {
      pieces.push(JSON.stringify(value) ?? "null");
      return;
    }
    pieces.push("[");
    (value as unknown[]).forEach((element, k) => {
      if (k > 0) pieces.push(",");
      pieces.push(serialiseElement(element));
    });
    pieces.push("]");
  });
  pieces.push("}");
  return pieces;
}
