// What the picture menu's entries do, apart from the menu itself: each takes the document access
// it needs, so the component only wires clicks to them.
import { backgroundRemovalHost } from "../../media/backgroundRemovalPaths";
import type { ConnectionRecord, NodeRecord } from "../../canvas/types";
import { createNode } from "../../canvas/nodeFactory";
import type { ChatAttachment } from "../../editor/nodeComponentProps";
import type { HistoryUpdate } from "../../editor/types";
import { assetStore } from "../../media/assetStore";
import { blobToDataUrl } from "../../media/blobs";
import { contentStore, extractId, isContentRef } from "../../media/contentStore";
import { registerDisplayUrlAssetId } from "../../media/displayUrlRegistry";
import { createThumbnailForAi, resizeBlobForDisplay } from "../../media/mediaFetch";
import type { Piece } from "../../media/imageSplit";
import type { Setter } from "../slotTypes";
import { derivedBox, freeSplitLayout, nineGridLayout, rightOf, shotLayout, splitNodeBaseName, type Placed } from "../mediaMenus/layout";
import { fillWithCell, nineGridFillTargets } from "./layouts";

const LOG = "[InputImageContextMenu]";

/** A node record with the fields the menu's derived pictures carry besides the common ones. */
export type PictureNode = NodeRecord & { dimensions?: { w: number; h: number }; _expandPending?: boolean; _expandTaskStartTime?: number };

export interface SavedCell {
  url: string;
  width: number;
  height: number;
  assetId: string;
}

export interface MenuDocument {
  getNodes(): readonly NodeRecord[];
  setNodes: Setter<NodeRecord[]>;
  setConnections?: Setter<ConnectionRecord[]>;
  generateId(): string;
  setHistory(update: HistoryUpdate): void;
  toastError(message: string, duration?: number): void;
}

export const isVideoContent = (content: string): boolean => content.includes("video") || content.includes(".mp4");

const errorText = (e: unknown): string => (e instanceof Error ? e.message : typeof e === "string" ? e : "");

async function fetchBlob(url: string): Promise<Blob> {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  return res.blob();
}

/** Saves the cells as assets and swaps each cell's own URL for a registered display copy. */
export async function saveSplitCells(cells: readonly Piece[], mode: string, generateId: () => string): Promise<SavedCell[]> {
  await assetStore.init();
  const ms = Date.now();
  const saved: SavedCell[] = [];
  for (const [i, cell] of cells.entries()) {
    const assetId = `split_${mode}_${ms}_${i}_${generateId()}`;
    const blob = await fetchBlob(cell.url);
    if (!(await assetStore.saveBlobAsset(assetId, blob, "file://split-local"))) throw new Error("保存切割图片失败");
    const url = URL.createObjectURL(await resizeBlobForDisplay(blob, 720, 0.36));
    registerDisplayUrlAssetId(url, assetId);
    if (cell.url.startsWith("blob:")) URL.revokeObjectURL(cell.url);
    saved.push({ url, width: cell.width, height: cell.height, assetId });
  }
  return saved;
}

/** Derived nodes from saved cells at the given places, named after the source. */
export function cellNodes(source: NodeRecord, cells: readonly SavedCell[], places: readonly Placed[], generateId: () => string, grid: boolean): PictureNode[] {
  const name = splitNodeBaseName(source);
  return cells.map((cell, i) => {
    const p = places[i]!;
    const dimensions = { w: cell.width, h: cell.height };
    const settings = grid ? { hasCustomSize: true, imageSize: `${cell.width}×${cell.height}`, _assetId: cell.assetId } : { dimensions, _assetId: cell.assetId };
    const node: PictureNode = { id: generateId(), type: "input-image", x: p.x, y: p.y, width: p.width, height: p.height, content: cell.url, prompt: "", settings, nodeName: `${name}_${i + 1}` };
    if (grid) node.dimensions = dimensions;
    return node;
  });
}

export function freeSplitNodes(source: NodeRecord | null, cells: readonly SavedCell[], generateId: () => string): PictureNode[] {
  const places = freeSplitLayout(source ? rightOf(source, 20) : null, cells.length);
  const base: NodeRecord = source ?? { id: "", type: "input-image", x: 100, y: 100, width: 0, height: 0, content: "", prompt: "", settings: {}, nodeName: "" };
  return cellNodes(base, cells, places, generateId, false);
}

/** The node's picture as it can go into the chat: content references resolved, URLs read into data URLs. */
export async function chatAttachmentFor(content: string, now = Date.now()): Promise<ChatAttachment> {
  let media = content;
  if (isContentRef(content)) {
    try {
      await contentStore.init();
      media = (await contentStore.get(extractId(content))) ?? content;
    } catch (e) {
      console.error(`${LOG} content_ref 解析失败:`, e);
    }
  }
  const isVideo = isVideoContent(content);
  if (!isVideo && !media.startsWith("data:")) {
    try {
      media = media.startsWith("blob:") ? await blobToDataUrl(await fetchBlob(media)) : await imageUrlToPng(media);
    } catch (e) {
      console.error(`${LOG} 图片转换失败:`, e);
    }
  }
  const ext = isVideo ? "mp4" : "png";
  return { name: `InputImage-${now}.${ext}`, type: isVideo ? "video/mp4" : "image/png", content: media, isImage: !isVideo, isVideo, isAudio: false, fileExt: ext };
}

function imageUrlToPng(url: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.crossOrigin = "anonymous";
    img.onload = () => {
      try {
        const canvas = document.createElement("canvas");
        canvas.width = img.naturalWidth;
        canvas.height = img.naturalHeight;
        const ctx = canvas.getContext("2d");
        if (!ctx) throw new Error("无法创建画布");
        ctx.drawImage(img, 0, 0);
        resolve(canvas.toDataURL("image/png"));
      } catch (e) {
        reject(e instanceof Error ? e : new Error(String(e)));
      }
    };
    img.onerror = () => reject(new Error("图片加载失败"));
    img.src = url;
  });
}

/** "缩图": a JPEG copy with its long side at most 1024, in a small box beside the source. */
export async function shrinkCopy(source: NodeRecord, doc: MenuDocument): Promise<void> {
  if (isVideoContent(source.content)) return doc.toastError("仅支持图片，不支持视频");
  try {
    const thumb = await createThumbnailForAi(source.content);
    const box = derivedBox(thumb.width, thumb.height);
    const node: NodeRecord = {
      id: doc.generateId(), type: "input-image", x: source.x + source.width + 24, y: source.y, ...box, content: thumb.url, prompt: "", nodeName: "",
      settings: { hasCustomSize: true, imageSize: `${thumb.width}×${thumb.height}`, dimensions: { w: thumb.width, h: thumb.height } },
    };
    doc.setNodes((ns) => [...ns, node]);
  } catch (e) {
    console.error(`${LOG} 创建缩图失败:`, e);
    doc.toastError(errorText(e) || "创建缩图失败");
  }
}

const NETWORK_FAILURE = /fetch|network|连接|ERR_|failed to fetch/i;

/** "智能抠图": the foreground as a PNG, saved as an asset, in a new node beside the source. */
export async function cutOut(source: NodeRecord, doc: MenuDocument, setBusy: (id: string | null) => void): Promise<void> {
  if (isVideoContent(source.content)) return doc.toastError("智能抠图仅支持图片，不支持视频");
  setBusy(source.id);
  try {
    let media: string | null = source.content;
    if (isContentRef(media)) {
      await contentStore.init();
      media = await contentStore.get(extractId(media));
    }
    if (!media) throw new Error("无法解析图片内容");
    const { removeImageBackground } = await import("../../media/backgroundRemoval");
    const blob = await removeImageBackground(media);
    const assetId = `cutout_${source.id}_${Date.now()}`;
    await assetStore.init();
    const saved = await assetStore.saveBlobAsset(assetId, blob, "file://cutout-local");
    const url = saved ? await assetStore.getAssetUrl(assetId) : null;
    if (!url) throw new Error("保存抠图到资源缓存失败");
    const node: NodeRecord = {
      id: doc.generateId(), type: "input-image", x: source.x + source.width + 24, y: source.y, width: source.width, height: source.height,
      content: url, prompt: "", nodeName: `${splitNodeBaseName(source)}_抠图`, settings: { _assetId: assetId },
    };
    doc.setNodes((ns) => [...ns, node]);
  } catch (e) {
    console.error(`${LOG} 智能抠图失败:`, e);
    const message = errorText(e);
    doc.toastError(
      NETWORK_FAILURE.test(message)
        ? `智能抠图需要从网络下载模型文件(~40MB)，当前无法连接 ${backgroundRemovalHost()}。请检查网络或使用代理/VPN 后重试。`
        : message || "智能抠图失败",
    );
  } finally {
    setBusy(null);
  }
}

/** One smart expansion run: the placeholder it shows and what it does when the dialog reports. */
export interface ExpandRun {
  sourceId: string | null;
  imageUrl: string;
  placeholderId: string | null;
  at: { x: number; y: number };
}

const PREVIEW = "preview";

export function startExpand(run: ExpandRun, modelName: string, modelLabel: string, doc: MenuDocument): ExpandRun {
  const nodes = doc.getNodes();
  const source = nodes.find((n) => n.id === run.sourceId) ?? null;
  const at = source ? { x: source.x + source.width + 80, y: source.y } : { x: 100, y: 100 };
  const id = doc.generateId();
  const base = createNode(id, PREVIEW, at.x, at.y, undefined, undefined, nodes);
  const placeholder: PictureNode = {
    ...base, content: "", previewType: "image", nodeName: "智能扩图", settings: { expandModelId: modelName, expandModelName: modelLabel },
    _expandPending: true, _expandTaskStartTime: Date.now(),
  };
  doc.setNodes((ns) => [...ns, placeholder]);
  if (source) connect(doc, source.id, id);
  return { ...run, placeholderId: id, at };
}

function connect(doc: MenuDocument, from: string, to: string): void {
  doc.setConnections?.((cs) => [...cs, { id: doc.generateId(), from, to }]);
}

function withoutPending(node: PictureNode): PictureNode {
  const { _expandPending: _p, _expandTaskStartTime: _t, ...rest } = node;
  return rest;
}

export async function finishExpand(run: ExpandRun, urls: readonly string[], modelName: string, modelLabel: string, doc: MenuDocument): Promise<void> {
  const first = urls[0];
  if (!first) return failExpand(run, new Error("扩图失败"), doc);
  const many = urls.length > 1;
  doc.setHistory((h) => [
    { id: doc.generateId(), type: "image", url: first, prompt: "智能扩图", time: new Date().toLocaleString(), status: "completed", progress: 100, modelName: modelLabel || "智能扩图", ...(many ? { mjImages: [...urls] } : {}) },
    ...h,
  ]);
  const result = (node: PictureNode): PictureNode => ({
    ...withoutPending(node), content: first, previewType: "image", ...(many ? { previewMjImages: [...urls] } : {}), nodeName: node.nodeName || "智能扩图",
    settings: { ...node.settings, expandModelId: modelName, expandModelName: modelLabel, model: modelLabel },
  });
  let previewId = run.placeholderId;
  if (previewId && doc.getNodes().some((n) => n.id === previewId)) {
    doc.setNodes((ns) => ns.map((n) => (n.id === previewId ? result(n) : n)));
  } else {
    previewId = doc.generateId();
    const made = result({ ...createNode(previewId, PREVIEW, run.at.x, run.at.y, undefined, undefined, doc.getNodes()), nodeName: "" });
    doc.setNodes((ns) => [...ns, made]);
    if (run.sourceId) connect(doc, run.sourceId, previewId);
  }
  try {
    const ref = await contentStore.storeImageUrlAsRef(first);
    doc.setNodes((ns) => ns.map((n) => (n.id === previewId && n.content === first ? { ...n, content: ref } : n)));
  } catch (e) {
    console.error(`${LOG} 扩图结果写入 contentStore 失败，预览将显示原图:`, e);
  }
}

export function failExpand(run: ExpandRun, error: unknown, doc: MenuDocument): void {
  doc.toastError(errorText(error) || "扩图失败");
  if (run.placeholderId) doc.setNodes((ns) => ns.map((n) => (n.id === run.placeholderId ? withoutPending(n) : n)));
}

export type Region = { x: number; y: number; width: number; height: number };

/** The cutting functions; the media module's in the app. */
export interface Splitter {
  grid(image: string, columns: number, rows: number): Promise<Piece[]>;
  regions(image: string, regions: readonly Region[]): Promise<Piece[]>;
}

export type SplitKind = { mode: "grid3x3" } | { mode: "2x2" } | { mode: "shots"; n: number };

export interface SplitContext extends MenuDocument {
  selectedNodeIds: ReadonlySet<string>;
  split: Pick<Splitter, "grid">;
}

const expectedCells = (kind: SplitKind) => (kind.mode === "grid3x3" ? 9 : kind.mode === "2x2" ? 4 : kind.n * kind.n);

/** The grid and shot splits: cut, save, then fill the selection or place new nodes. */
export async function gridSplit(source: NodeRecord, kind: SplitKind, ctx: SplitContext, setBusy: (id: string | null) => void): Promise<void> {
  const alerting = kind.mode !== "shots";
  const expected = expectedCells(kind);
  const side = Math.sqrt(expected);
  setBusy(source.id);
  try {
    const cells = await ctx.split.grid(source.content, side, side);
    if (cells.length !== expected) {
      if (alerting) window.alert(`切割失败：未能生成${expected}张图片`);
      else console.error(`${LOG} 切割失败`);
      return;
    }
    const mode = kind.mode === "grid3x3" ? "grid3x3" : `shots_${side}x${side}`;
    const saved = await saveSplitCells(cells, mode, ctx.generateId);
    const first = saved[0]!;
    if (kind.mode === "grid3x3") {
      const targets = nineGridFillTargets(ctx.getNodes(), ctx.selectedNodeIds);
      if (targets) {
        const cellOf = new Map(targets.map((t, i) => [t.id, saved[i]!]));
        ctx.setNodes((ns) => ns.map((n) => (cellOf.has(n.id) ? fillWithCell(n, cellOf.get(n.id)!) : n)));
        return;
      }
      const places = nineGridLayout(rightOf(source, 24), first, saved.length);
      ctx.setNodes((ns) => [...ns, ...cellNodes(source, saved, places, ctx.generateId, true)]);
      return;
    }
    const places = shotLayout(rightOf(source, 24), first, side, saved.length);
    ctx.setNodes((ns) => [...ns, ...cellNodes(source, saved, places, ctx.generateId, true)]);
  } catch (e) {
    if (alerting) window.alert(`切割失败: ${errorText(e) || "未知错误"}`);
    else console.error(`${LOG} 切割失败:`, e);
  } finally {
    setBusy(null);
  }
}

/** "自由拆切" confirmed: the drawn regions as nodes that fit themselves to their pictures. */
export async function freeSplit(source: NodeRecord | null, imageUrl: string, rects: readonly Region[], ctx: MenuDocument & { split: Pick<Splitter, "regions"> }, setBusy: (id: string | null) => void): Promise<void> {
  if (source) setBusy(source.id);
  try {
    const cells = await ctx.split.regions(imageUrl, rects);
    const saved = await saveSplitCells(cells, "free", ctx.generateId);
    const made = freeSplitNodes(source, saved, ctx.generateId);
    ctx.setNodes((ns) => [...ns, ...made]);
  } catch (e) {
    console.error(`${LOG} 自由拆切失败:`, e);
  } finally {
    if (source) setBusy(null);
  }
}
