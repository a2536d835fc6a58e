// What the preview node's toolbar, menu and stitcher do with its media: new canvas nodes, chat
// attachments, storyboard shots, menu and lightbox records.
import { createNode } from "../../canvas/nodeFactory";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import type { ChatAttachment, LightboxItem, NodeComponentProps } from "../../editor/nodeComponentProps";
import { assetStore } from "../../media/assetStore";
import { getAssetIdForDisplayBlobUrl } from "../../media/displayUrlRegistry";
import { resolveImageUrlForDisplay } from "../../media/mediaFetch";
import { confirmAction } from "../../shell/dialog";
import { gridShape, sentMediaType, storyboardQuestion, type MediaKind } from "./previewModel";

const TAG = "[PreviewNode]";
export const STITCHED_NODE = { width: 320, height: 280 } as const;
export const SENT_NODE = { width: 280, height: 280 } as const;
export const STORYBOARD_NODE = { width: 400, height: 600 } as const;
const GAP = 100;

const beside = (node: NodeRecord) => ({ x: node.x + node.width + GAP, y: node.y });
const errorMessage = (e: unknown): string => (e instanceof Error && e.message ? e.message : "未知错误");

/** A stitched picture put on the canvas: its full reference in a 320×280 image node. */
export function stitchedCanvasNode(node: NodeRecord, id: string, existing: readonly NodeRecord[]): NodeRecord {
  const s = node.settings;
  const full = typeof s._stitchedFullUrl === "string" && s._stitchedFullUrl ? s._stitchedFullUrl : node.content;
  const at = beside(node);
  const base = createNode(id, "input-image", at.x, at.y, undefined, { mediaType: "image", _mosaicRefFull: s._stitchedFullUrl, _mosaicRefPreview: s._stitchedPreviewUrl }, existing);
  return { ...base, ...STITCHED_NODE, content: full };
}

/** Saves an address in the asset store under a new id; answers what the node should show and the id kept. */
export type SecureMediaAddress = (url: string) => Promise<{ content: string; assetId: string | null }>;

export interface SendDeps {
  generateId(): string;
  nodes(): readonly NodeRecord[];
  appendNode(node: NodeRecord): void;
  secureMediaAddress?: SecureMediaAddress;
}

async function fetchBlob(url: string): Promise<Blob> {
  const r = await fetch(url);
  if (!r.ok) throw new Error(`HTTP ${r.status}`);
  return r.blob();
}

/** The shown medium in a new 280×280 image node beside this one, kept in the asset store. */
export async function sendShownToCanvas(node: NodeRecord, url: string, assetId: string | null, deps: SendDeps): Promise<NodeRecord> {
  const id = assetId ?? getAssetIdForDisplayBlobUrl(url);
  let blob: Blob | null = null;
  if (id) {
    try {
      blob = await assetStore.getAssetBlob(id);
    } catch (e) {
      console.error(`${TAG} 获取原图失败:`, e);
    }
  }
  let content: string;
  let kept: string | null = blob ? id : null;
  let type = blob?.type ?? "";
  if (blob) {
    content = URL.createObjectURL(blob);
  } else {
    const source = await resolveImageUrlForDisplay(url);
    if (deps.secureMediaAddress) {
      // Saved first, so the node never rests on an address that dies with the page.
      const secured = await deps.secureMediaAddress(source);
      content = secured.content;
      kept = secured.assetId;
    } else {
      try {
        const fetched = await fetchBlob(source);
        type = fetched.type;
        content = URL.createObjectURL(fetched);
      } catch (e) {
        console.error(`${TAG} 获取原图失败:`, e);
        content = source;
      }
    }
  }
  const mediaType = sentMediaType(type, node.previewType, url);
  const settings: Record<string, unknown> = { mediaType };
  if (content.startsWith("blob:")) settings._blobUrl = content;
  if (kept) settings._assetId = kept;
  const at = beside(node);
  const made = { ...createNode(deps.generateId(), "input-image", at.x, at.y, undefined, settings, deps.nodes()), ...SENT_NODE, content };
  deps.appendNode(made);
  return made;
}

const CHAT_FILE: Readonly<Record<MediaKind, { name: string; type: string }>> = {
  video: { name: "Preview.mp4", type: "video/mp4" },
  audio: { name: "Preview.mp3", type: "audio/mpeg" },
  image: { name: "Preview.png", type: "image/png" },
};

export function chatAttachment(kind: MediaKind, url: string): ChatAttachment & { fromPreview: true } {
  const f = CHAT_FILE[kind];
  return { ...f, content: url, isImage: kind === "image", isVideo: kind === "video", isAudio: kind === "audio", fileExt: f.name.split(".")[1]!, fromPreview: true };
}

/** The prompt of the first connection's source, else the node's own setting; trimmed, absent when empty. */
export function menuPrompt(node: NodeRecord, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): string | undefined {
  const first = connections.find((c) => c.to === node.id);
  const source = first ? nodes.find((n) => n.id === first.from) : undefined;
  const text = (source?.prompt || (typeof node.settings.prompt === "string" ? node.settings.prompt : "")).trim();
  return text || undefined;
}

export interface StoryboardDeps {
  nodes: readonly NodeRecord[];
  connections: readonly ConnectionRecord[];
  generateId(): string;
  setNodes: NodeComponentProps["setNodes"];
  setConnections: NodeComponentProps["setConnections"];
  splitImageToShots: NonNullable<NodeComponentProps["splitImageToShots"]>;
  confirm?: (message: string) => Promise<boolean>;
  wait?: (ms: number) => Promise<void>;
}

const pause = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** Splits the images into shots of the first storyboard this node feeds, made beside it when none. */
export async function sendToStoryboard(node: NodeRecord, images: readonly string[], shown: string, deps: StoryboardDeps): Promise<void> {
  try {
    const byId = new Map(deps.nodes.map((n) => [n.id, n]));
    let target = deps.connections.map((c) => (c.from === node.id ? byId.get(c.to) : undefined)).find((n) => n?.type === "storyboard-node")?.id;
    if (!target) {
      const at = beside(node);
      const board = { ...createNode(deps.generateId(), "storyboard-node", at.x, at.y, undefined, { shots: [] }, deps.nodes), ...STORYBOARD_NODE };
      const boardId = board.id;
      deps.setNodes((ns) => [...ns, board]);
      deps.setConnections((cs) => (cs.some((c) => c.from === node.id && c.to === boardId) ? cs : [...cs, { id: deps.generateId(), from: node.id, to: boardId }]));
      target = boardId;
      await (deps.wait ?? pause)(100);
    }
    if (images.length > 1) {
      const ask = deps.confirm ?? ((m: string) => confirmAction(m, { kind: "info", title: "发送到分镜", okLabel: "确定", cancelLabel: "取消" }));
      if (await ask(storyboardQuestion(images.length))) {
        for (const image of images) await deps.splitImageToShots(target, image, { rows: 1, cols: 1 });
      } else {
        const { rows, cols } = gridShape(images.length, true);
        await deps.splitImageToShots(target, shown, { rows, cols });
      }
      return;
    }
    await deps.splitImageToShots(target, shown, { rows: 2, cols: 2 });
  } catch (e) {
    console.error(`${TAG} 发送到分镜节点失败: ${errorMessage(e)}`);
  }
}

export interface LightboxInput {
  node: NodeRecord;
  kind: MediaKind;
  url: string;
  images: readonly string[];
  videos: readonly string[];
  index: number;
}

/** The lightbox record; the full-size files behind the images are looked up. */
export async function lightboxItem({ node, kind, url, images, videos, index }: LightboxInput): Promise<LightboxItem> {
  const base: LightboxItem = {
    id: node.id, url, type: kind, prompt: node.prompt || "", width: node.width, height: node.height,
    modelName: typeof node.settings.model === "string" && node.settings.model ? node.settings.model : "Unknown", selectedMjImageIndex: index,
  };
  if (videos.length > 1) base.mjVideos = [...videos];
  if (kind !== "image") return base;
  let shown = [...images];
  try {
    const ids = node._previewMjAssetIds?.length ? node._previewMjAssetIds : node._contentAssetId ? [node._contentAssetId] : [getAssetIdForDisplayBlobUrl(url)];
    shown = await Promise.all(
      (images.length > 1 ? images : [url]).map(async (image, i) => {
        const id = ids[i];
        const blob = id ? await assetStore.getAssetBlob(id) : null;
        return blob ? URL.createObjectURL(blob) : resolveImageUrlForDisplay(image);
      }),
    );
  } catch (e) {
    console.error("[PreviewNodeInline] Failed to resolve original images for lightbox:", e);
  }
  if (images.length > 1) return { ...base, url: shown[index] ?? url, mjImages: shown };
  return { ...base, url: shown[0] ?? url };
}
