// Where the motion-control node finds its character image and its motion video, and what a run
// adds to the document before it starts.
import { createNode } from "../../canvas/nodeFactory";
import type { ConnectionRecord, NodeRecord } from "../../common/records";

const VIDEO_PATH = /\.(mp4|webm|mov|m4v|ogg)(\?.*)?$/i;

/** A video data URL, a path ending in a video extension (a query may follow), or the display flag. */
export function isVideoReference(text: string): boolean {
  return text.startsWith("data:video") || VIDEO_PATH.test(text) || text.includes("force_video_display=true");
}

const contentOf = (n: NodeRecord): string => (typeof n.content === "string" ? n.content : "");
const isImageSource = (n: NodeRecord): boolean => n.type === "input-image" || (n.type === "preview" && n.previewType === "image");

function sourcesOf(nodeId: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): NodeRecord[] {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  return connections.filter((c) => c.to === nodeId).map((c) => byId.get(c.from)).filter((n): n is NodeRecord => n !== undefined && contentOf(n) !== "");
}

function firstKlingImage(node: NodeRecord): string {
  const list = node.settings?.klingImages;
  const first: unknown = Array.isArray(list) ? list[0] : undefined;
  const url = first && typeof first === "object" ? (first as { url?: unknown }).url : undefined;
  return typeof url === "string" ? url : "";
}

/** The first connected image input or image preview (any port), else the first Kling image URL. */
export function referenceImage(node: NodeRecord, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): string {
  const source = sourcesOf(node.id, nodes, connections).find(isImageSource);
  return source ? contentOf(source) : firstKlingImage(node);
}

/** The uploaded URL, else the first connected video input, video preview, or other node holding a video. */
export function referenceVideo(node: NodeRecord, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): string {
  const own = node.settings?.klingVideoUrl;
  if (typeof own === "string" && own) return own;
  const source = sourcesOf(node.id, nodes, connections).find(
    (n) => n.type === "video-input" || (n.type === "preview" && n.previewType === "video") || (!isImageSource(n) && isVideoReference(contentOf(n))),
  );
  return source ? contentOf(source) : "";
}

export interface MotionRunPlan {
  previewId: string;
  settings: Record<string, unknown>;
  /** A preview made for this run, with its connection. */
  created?: { preview: NodeRecord; connection: ConnectionRecord };
}

/** The last connected preview, else a new 400×400 one to the right on a connection without ports. */
export function planMotionRun(node: NodeRecord, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[], generateId: () => string): MotionRunPlan {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const last = connections.filter((c) => c.from === node.id && byId.get(c.to)?.type === "preview").at(-1);
  if (last) return { previewId: last.to, settings: { ...node.settings, _autoCreatedPreviewId: last.to } };
  const made = createNode(generateId(), "preview", node.x + node.width + 80, node.y, node.nodeName || "动作迁移", undefined, nodes);
  const preview = { ...made, width: 400, height: 400 };
  return {
    previewId: preview.id,
    settings: { ...node.settings, selectedPreviewId: preview.id, _autoCreatedPreviewId: preview.id },
    created: { preview, connection: { id: generateId(), from: node.id, to: preview.id } },
  };
}
