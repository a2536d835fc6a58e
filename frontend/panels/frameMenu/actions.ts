// What the video frame menu does with a grabbed frame: to the chat, onto the canvas, into the last
// preview, or into the selected node.
import { createNode } from "../../canvas/nodeFactory";
import type { CanvasView, NodeRecord } from "../../canvas/types";
import type { ChatAttachment } from "../../editor/nodeComponentProps";
import { dispatchFrameEvent } from "../../editor/events";
import { blobToDataUrl } from "../../media/blobs";
import { contentStore, createRef, extractId, isContentRef } from "../../media/contentStore";
import { urlToPngBlob } from "../../media/imageCanvas";
import type { Setter } from "../slotTypes";

export const FRAME_NODE_SIZE = 260;
export const APPLY_OFFSET_X = 350;
export const CONNECT_AFTER_MS = 50;
const FRAME_LOAD_TIMEOUT_MS = 30_000;

export const frameFileName = (time: number): string => `Frame-${time.toFixed(2)}s.png`;

/** The frame as a data URL; a frame that cannot be read keeps its address. The source is never revoked: the node still shows it. */
export async function frameAsDataUrl(url: string): Promise<string> {
  if (url.startsWith("data:")) return url;
  try {
    if (isContentRef(url)) return (await contentStore.get(extractId(url))) ?? url;
    if (url.startsWith("blob:")) {
      const res = await fetch(url);
      if (!res.ok) throw new Error(`HTTP ${res.status}`);
      return await blobToDataUrl(await res.blob());
    }
    return await blobToDataUrl(await urlToPngBlob(url, FRAME_LOAD_TIMEOUT_MS));
  } catch (e) {
    console.error("[FrameContextMenu] 读取帧失败:", e);
    return url;
  }
}

export async function frameChatAttachment(url: string, time: number): Promise<ChatAttachment & { fromHistory: boolean }> {
  return {
    name: frameFileName(time), type: "image/png", content: await frameAsDataUrl(url),
    isImage: true, isVideo: false, isAudio: false, fromHistory: true, fileExt: "png",
  };
}

/** The frame kept in the content store, as a reference a node can hold. */
export async function frameContentRef(url: string): Promise<string> {
  if (isContentRef(url)) return url;
  const data = await frameAsDataUrl(url);
  if (!data.startsWith("data:")) return url;
  return createRef(await contentStore.store(data));
}

/** The canvas point at the centre of the window. */
export function windowCentre(view: CanvasView, win: { width: number; height: number }): { x: number; y: number } {
  return { x: (-view.x + win.width / 2) / view.zoom, y: (-view.y + win.height / 2) / view.zoom };
}

export function frameInputNode(id: string, content: string, x: number, y: number, nodes: readonly NodeRecord[]): NodeRecord {
  return { ...createNode(id, "input-image", x, y, undefined, {}, nodes), content, prompt: "", width: FRAME_NODE_SIZE, height: FRAME_NODE_SIZE };
}

export const UNSUPPORTED_TYPE_TEXT = (type: string) =>
  `不支持的节点类型: ${type}\n\n支持的类型：\n- 图片输入\n- 预览窗口\n- AI 绘画\n- AI 视频\n- 文字节点`;

export interface ApplyDeps {
  nodes: readonly NodeRecord[];
  selectedNodeId: string | null;
  setNodes: Setter<NodeRecord[]>;
  updateNode(id: string, patch: Partial<NodeRecord>): void;
  generateId(): string;
  alert(message: string): void;
}

/** " 应用到选中节点": writes the frame into the selected node, or feeds a generator through a new picture node. */
export function applyFrameToSelected(url: string, d: ApplyDeps): void {
  const target = d.selectedNodeId ? d.nodes.find((n) => n.id === d.selectedNodeId) : undefined;
  if (!target) return d.alert("请先选择一个节点");
  switch (target.type) {
    case "input-image":
      return d.updateNode(target.id, { content: url });
    case "preview":
      return d.updateNode(target.id, { content: url, previewType: "image" });
    case "gen-image":
    case "gen-video":
    case "text-node": {
      const node = frameInputNode(d.generateId(), url, target.x - APPLY_OFFSET_X, target.y, d.nodes);
      d.setNodes((ns) => [...ns, node]);
      setTimeout(() => dispatchFrameEvent("addConnection", { from: node.id, to: target.id, inputType: "default" }), CONNECT_AFTER_MS);
      return;
    }
    default:
      d.alert(UNSUPPORTED_TYPE_TEXT(target.type));
  }
}
