// What the history menu's entries do with a generation result: chat, canvas, the last preview,
// the selected node and the active storyboard shot. A node that ends up holding a page-local
// address also gets the asset id that brings the media back after a reload.
import { createNode } from "../../canvas/nodeFactory";
import type { CanvasView, NodeRecord } from "../../canvas/types";
import { dispatchFrameEvent } from "../../editor/events";
import type { HistoryItem } from "../../editor/types";
import { assetStore } from "../../media/assetStore";
import { blobToDataUrl } from "../../media/blobs";
import type { MenuDocument } from "../imageMenu/actions";
import {
  applyEffect, dataUrlKind, feederPlace, historyCanvasNode, resolveHistoryMediaUrl, selectedMjImage, unsupportedTypeText, visibleCentrePlus50, type MediaKind, type Size,
} from "./layout";
import { historyAssetLookup } from "./mediaSources";
import { attachToChat, mediaAttachment, type ChatDeps, type SecureMediaAddress } from "./previewActions";

export const HISTORY_TAG = "[HistoryContextMenu]";

/** The item's kind: its type, else a data URL's MIME prefix, else a picture. */
export function historyKind(item: HistoryItem): MediaKind {
  if (item.type === "video" || item.type === "audio" || item.type === "image") return item.type;
  return dataUrlKind(item.url ?? "") ?? "image";
}

export interface HistoryDeps extends Pick<MenuDocument, "getNodes" | "setNodes" | "generateId"> {
  secureMediaAddress?: SecureMediaAddress;
}

async function storedBlob(item: HistoryItem): Promise<{ blob: Blob; id: string } | null> {
  const id = item._assetId || item.id;
  try {
    await assetStore.init();
    const blob = await assetStore.getAssetBlob(id);
    return blob ? { blob, id } : null;
  } catch (e) {
    console.error(`${HISTORY_TAG} 读取资源失败:`, e);
    return null;
  }
}

export async function historyToChat(item: HistoryItem, deps: ChatDeps): Promise<void> {
  const address = (await resolveHistoryMediaUrl(item, historyAssetLookup)) ?? item.url ?? "";
  const onImageFailure = async (url: string): Promise<string> => {
    let content = url;
    if (url.startsWith("blob:")) {
      const stored = await storedBlob(item);
      if (stored) content = await blobToDataUrl(stored.blob);
    }
    return content.startsWith("blob:") || !content ? (item.url ?? content) : content;
  };
  const file = await mediaAttachment(historyKind(item), address, `Generated-${item.id}`, HISTORY_TAG, onImageFailure);
  attachToChat({ ...file, fromHistory: true } as typeof file, deps);
}

/** An address as a node's content with the asset id of its bytes, when they are (or can be) stored. */
export async function keptAddress(url: string, secure: SecureMediaAddress | undefined): Promise<{ content: string; assetId: string | null }> {
  if (!url.startsWith("blob:")) return { content: url, assetId: null };
  const known = assetStore.assetIdOfUrl(url);
  if (known) return { content: url, assetId: known };
  return secure ? secure(url) : { content: url, assetId: null };
}

/** The address sent to the canvas: the selected one of several MJ images, else the URL, else the audio URL. */
export function historyCanvasAddress(item: HistoryItem): string | undefined {
  if ((item.mjImages?.length ?? 0) > 1) return selectedMjImage(item) ?? item.url;
  return item.url || item.audioUrl || undefined;
}

export async function historyToCanvas(item: HistoryItem, view: CanvasView, canvas: Size | null, deps: HistoryDeps): Promise<NodeRecord | null> {
  const address = historyCanvasAddress(item);
  if (!address) return null;
  let content = address;
  let assetId: string | null = null;
  try {
    if (deps.secureMediaAddress) ({ content, assetId } = await deps.secureMediaAddress(address));
    else content = URL.createObjectURL(await (await fetch(address)).blob());
  } catch (e) {
    console.error(`${HISTORY_TAG} 获取素材失败:`, e);
  }
  if (!assetId) {
    const stored = await storedBlob(item);
    if (stored) {
      content = URL.createObjectURL(stored.blob);
      assetId = stored.id;
    }
  }
  const spec = historyCanvasNode(item, content);
  const settings: Record<string, unknown> = { ...spec.settings, ...(assetId ? { _assetId: assetId } : {}) };
  if (!content.startsWith("blob:")) delete settings._blobUrl;
  const at = visibleCentrePlus50(view, canvas);
  const base = createNode(deps.generateId(), spec.type, at.x, at.y, undefined, settings, deps.getNodes());
  const node: NodeRecord = { ...base, ...spec.size, content };
  deps.setNodes((ns) => [...ns, node]);
  return node;
}

const previewTypeOf = (item: HistoryItem): NodeRecord["previewType"] => (historyKind(item) === "image" ? "image" : "video");

/** "发送到预览窗口": the last preview node of the list shows the result. */
export async function historyToPreview(item: HistoryItem, deps: HistoryDeps): Promise<void> {
  const address = await resolveHistoryMediaUrl(item, historyAssetLookup);
  const target = [...deps.getNodes()].reverse().find((n) => n.type === "preview");
  if (!address || !target) return;
  const kept = await keptAddress(address, deps.secureMediaAddress);
  deps.setNodes((ns) =>
    ns.map((n) => (n.id === target.id ? { ...n, content: kept.content, previewType: previewTypeOf(item), ...(kept.assetId ? { _contentAssetId: kept.assetId } : {}) } : n)),
  );
}

export interface ApplyDeps extends HistoryDeps {
  selectedNodeId: string | null;
  alert(message: string): void;
}

/** "应用到选中节点": by the selected node's type, replace its media or feed it from a new picture node. */
export async function historyToSelected(item: HistoryItem, deps: ApplyDeps): Promise<void> {
  const target = deps.selectedNodeId ? deps.getNodes().find((n) => n.id === deps.selectedNodeId) : undefined;
  const address = (await resolveHistoryMediaUrl(item, historyAssetLookup)) || item.url || item.mjImages?.[0];
  if (!target || !address) {
    deps.alert("请先选择一个节点");
    return;
  }
  const effect = applyEffect(target.type);
  if (effect === "unsupported") {
    deps.alert(unsupportedTypeText(target.type));
    return;
  }
  const kept = await keptAddress(address, deps.secureMediaAddress);
  const withAsset = (settings: NodeRecord["settings"]) => (kept.assetId ? { ...settings, _assetId: kept.assetId } : settings);
  if (effect === "replace") {
    deps.setNodes((ns) => ns.map((n) => (n.id === target.id ? { ...n, content: kept.content, settings: withAsset(n.settings) } : n)));
    return;
  }
  if (effect === "replace-preview") {
    deps.setNodes((ns) =>
      ns.map((n) => (n.id === target.id ? { ...n, content: kept.content, previewType: previewTypeOf(item), ...(kept.assetId ? { _contentAssetId: kept.assetId } : {}) } : n)),
    );
    return;
  }
  const place = feederPlace(target);
  const feeder: NodeRecord = { ...createNode(deps.generateId(), "input-image", place.x, place.y, undefined, withAsset({}), deps.getNodes()), width: place.width, height: place.height, content: kept.content };
  deps.setNodes((ns) => [...ns, feeder]);
  // The frame connects them once the new node is in the document.
  setTimeout(() => dispatchFrameEvent("addConnection", { from: feeder.id, to: target.id, inputType: "default" }), 50);
}
