// What the preview menu's entries do with a result: chat attachments, new input nodes, a small
// working copy and video frames. Every node made here holds media that outlive a reload.
import { createNode } from "../../canvas/nodeFactory";
import type { NodeRecord } from "../../canvas/types";
import type { ChatAttachment } from "../../editor/nodeComponentProps";
import { blobToDataUrl } from "../../media/blobs";
import { contentStore, createRef, extractId, isContentRef } from "../../media/contentStore";
import { localCacheManager } from "../../media/localCacheManager";
import { createThumbnailForAi } from "../../media/mediaFetch";
import { captureVideoFrame, firstLastTimes, frameNodeBoxes, readVideoDuration, toFetchableVideoUrl } from "../../media/videoFrames";
import type { MenuDocument } from "../imageMenu/actions";
import type { Setter } from "../slotTypes";
import {
  dataUrlKind, derivedBox, namesVideoOrAudio, previewAssetIds, previewUrls, rightOf, sendToCanvasLayout, SENT_NODE, type MediaKind, type Placed, type PreviewMenuItem,
} from "./layout";
import { fetchedObjectUrl, imageDataUrl, resolveContentRef, storedObjectUrl } from "./mediaSources";

export const PREVIEW_TAG = "[PreviewContextMenu]";

/** Keeps an address in the asset store under a new id (the frame's service). */
export type SecureMediaAddress = (url: string) => Promise<{ content: string; assetId: string | null }>;

export interface ChatDeps {
  setChatFiles?: Setter<ChatAttachment[]>;
  setIsChatOpen?(open: boolean): void;
}

/** A chat attachment of a media result; pictures become data URLs, video and audio go as addresses. */
export async function mediaAttachment(kind: MediaKind, address: string, name: string, tag: string, onImageFailure?: (url: string) => Promise<string>): Promise<ChatAttachment> {
  const url = await resolveContentRef(address, tag);
  if (kind === "image") {
    let content = url;
    try {
      content = await imageDataUrl(url);
    } catch (e) {
      console.error(`${tag} 图片转换失败:`, e);
      if (onImageFailure) content = await onImageFailure(url);
    }
    return { name: `${name}.png`, type: "image/png", content, isImage: true, isVideo: false, isAudio: false, fileExt: "png" };
  }
  if (kind === "video") return { name: `${name}.mp4`, type: "video/mp4", content: url, isImage: false, isVideo: true, isAudio: false, fileExt: "mp4" };
  return { name: `${name}.file`, type: "application/octet-stream", content: url, isImage: false, isVideo: false, isAudio: false, fileExt: "file" };
}

export function attachToChat(file: ChatAttachment, deps: ChatDeps): void {
  deps.setChatFiles?.((files) => [...files, file]);
  deps.setIsChatOpen?.(true);
}

export async function previewToChat(item: PreviewMenuItem, deps: ChatDeps, now = Date.now()): Promise<void> {
  attachToChat(await mediaAttachment(item.type, item.url, `Preview-${now}`, PREVIEW_TAG), deps);
}

export interface CanvasDeps extends Pick<MenuDocument, "getNodes" | "setNodes" | "generateId"> {
  secureMediaAddress?: SecureMediaAddress;
}

interface Kept {
  content: string;
  assetId: string | null;
  /** The bytes' MIME type, empty when unknown. */
  type: string;
}

/** A result's bytes as a node's content with the asset id that brings them back after a reload. */
export async function keptMedia(url: string, assetId: string | undefined, deps: Pick<CanvasDeps, "secureMediaAddress">, tag: string): Promise<Kept> {
  try {
    const stored = namesVideoOrAudio(url) ? null : await storedObjectUrl(assetId);
    if (stored) return { content: stored.url, assetId: assetId!, type: stored.type };
    if (deps.secureMediaAddress) {
      const secured = await deps.secureMediaAddress(url);
      return { content: secured.content, assetId: secured.assetId, type: "" };
    }
    const fetched = await fetchedObjectUrl(url);
    return { content: fetched.url, assetId: null, type: fetched.type };
  } catch (e) {
    console.error(`${tag} 获取原图失败:`, e);
    return { content: url, assetId: null, type: "" };
  }
}

/** The kind of what a node now holds: the bytes' type, a data URL's prefix, else a picture. */
export function keptKind(kept: Pick<Kept, "type">, url: string, previewType: unknown): MediaKind {
  const byType = /^(image|video|audio)\//.exec(kept.type)?.[1] as MediaKind | undefined;
  const kind = byType ?? dataUrlKind(url) ?? "image";
  return kind === "image" && (previewType === "video" || previewType === "audio") ? previewType : kind;
}

function inputNode(deps: Pick<CanvasDeps, "getNodes" | "generateId">, place: Placed, content: string, settings: Record<string, unknown>, extra: Partial<NodeRecord> = {}): NodeRecord {
  const base = createNode(deps.generateId(), "input-image", place.x, place.y, undefined, settings, deps.getNodes());
  return { ...base, ...extra, x: place.x, y: place.y, width: place.width, height: place.height, content };
}

/** A stitched mosaic's full picture, renewed as its own content reference when the cache directory holds it. */
async function mosaicContent(full: string): Promise<string> {
  if (!isContentRef(full)) return full;
  try {
    const id = extractId(full);
    if (!localCacheManager.hasAsset(id)) return full;
    const file = await localCacheManager.readAsset(id);
    if (!file) return full;
    return createRef(await contentStore.store(await blobToDataUrl(file.blob)));
  } catch (e) {
    console.error(`${PREVIEW_TAG} 读取拼图原图失败:`, e);
    return full;
  }
}

export async function previewToCanvas(item: PreviewMenuItem, source: NodeRecord, deps: CanvasDeps): Promise<NodeRecord[]> {
  const s = source.settings;
  if (s._isStoryboardMosaic === true && typeof s._stitchedFullUrl === "string" && s._stitchedFullUrl) {
    const content = await mosaicContent(s._stitchedFullUrl);
    const node = inputNode(deps, { ...rightOf(source, 20), ...SENT_NODE }, content, { mediaType: "image", _mosaicRefFull: s._stitchedFullUrl, _mosaicRefPreview: s._stitchedPreviewUrl });
    deps.setNodes((ns) => [...ns, node]);
    return [node];
  }
  const urls = previewUrls(item);
  const ids = previewAssetIds(item, source);
  const kept = await Promise.all(urls.map((u, i) => keptMedia(u, ids[i], deps, PREVIEW_TAG)));
  const places = sendToCanvasLayout(rightOf(source, 20), urls.length);
  const made: NodeRecord[] = [];
  kept.forEach((k, i) => {
    const settings: Record<string, unknown> = { mediaType: keptKind(k, urls[i]!, source.previewType) };
    if (k.content.startsWith("blob:")) settings._blobUrl = k.content;
    if (k.assetId) settings._assetId = k.assetId;
    made.push(inputNode({ ...deps, getNodes: () => [...deps.getNodes(), ...made] }, places[i]!, k.content, settings));
  });
  deps.setNodes((ns) => [...ns, ...made]);
  return made;
}

/** "缩图": a JPEG copy with its long side at most 1024, in a small node at `at`. */
export async function workingCopy(url: string, at: { x: number; y: number }, deps: Pick<CanvasDeps, "getNodes" | "setNodes" | "generateId">): Promise<NodeRecord> {
  const thumb = await createThumbnailForAi(await resolveContentRef(url, PREVIEW_TAG));
  const box = derivedBox(thumb.width, thumb.height);
  const node = inputNode(deps, { ...at, ...box }, thumb.url, { hasCustomSize: true, imageSize: `${thumb.width}×${thumb.height}`, dimensions: { w: thumb.width, h: thumb.height } });
  deps.setNodes((ns) => [...ns, node]);
  return node;
}

export interface FrameDeps extends Pick<CanvasDeps, "getNodes" | "setNodes" | "generateId"> {
  toastError(message: string): void;
}

/** Runs `grab` on a playable copy of the video, released afterwards. */
async function withPlayableVideo<T>(address: string, grab: (url: string) => Promise<T>): Promise<T> {
  const url = await resolveContentRef(address, PREVIEW_TAG);
  if (!url.startsWith("blob:")) return grab(url);
  const playable = await toFetchableVideoUrl(url);
  try {
    return await grab(playable.url);
  } finally {
    playable.release?.();
  }
}

/** "提取首尾帧" or "提取当前帧": frames as picture nodes beside the video's node. */
export async function previewFrames(item: PreviewMenuItem, source: NodeRecord, which: "firstLast" | "current", deps: FrameDeps): Promise<void> {
  try {
    const frames = await withPlayableVideo(item.url, async (url) => {
      if (which === "current") return [{ name: "当前帧", url: await captureVideoFrame(url, item.videoCurrentTime ?? 0) }];
      const [first, last] = firstLastTimes(await readVideoDuration(url));
      return [
        { name: "首帧", url: await captureVideoFrame(url, first) },
        { name: "尾帧", url: await captureVideoFrame(url, last) },
      ];
    });
    const boxes = frameNodeBoxes(source, frames.length);
    const made: NodeRecord[] = [];
    frames.forEach((f, i) => made.push(inputNode({ ...deps, getNodes: () => [...deps.getNodes(), ...made] }, boxes[i]!, f.url, { mediaType: "image" }, { nodeName: f.name })));
    deps.setNodes((ns) => [...ns, ...made]);
  } catch (e) {
    console.error(`${PREVIEW_TAG} 提取视频帧失败:`, e);
    deps.toastError(which === "current" ? "提取视频当前帧失败" : "提取视频首尾帧失败");
  }
}
