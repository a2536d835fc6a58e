// Bringing one node into view: which node Tab moves to, where the view goes, the ripple that
// marks the node, and the node a history entry points at.
import type { CanvasView, ConnectionRecord, NodeRecord } from "../canvas/types";

export const FOCUS_ANIMATION_MS = 380;
export const FOCUS_RIPPLE_MS = 2200;
const RIPPLE_SCALE = 1.35;
const RIPPLE_MIN = 140;
const RIPPLE_MAX = 600;
// Records written before sizes were kept, or by a body that has not measured itself yet.
const FALLBACK_SIZE = { width: 320, height: 200 } as const;

type MediaCandidate = NodeRecord & { previewMjVideos?: unknown };

const nonEmptyList = (v: unknown): boolean => Array.isArray(v) && v.length > 0;

/** Nodes that show a picture or video worth stepping through with Tab. */
export function isMediaNode(n: MediaCandidate): boolean {
  if (n.type === "input-image") return typeof n.content === "string" && n.content.trim() !== "";
  if (n.type === "preview") return nonEmptyList(n.previewMjImages) || nonEmptyList(n.previewMjVideos) || (typeof n.content === "string" && n.content !== "");
  return false;
}

/** Media nodes in reading order: top to bottom, then left to right. */
export function mediaNodesInOrder(nodes: readonly NodeRecord[]): NodeRecord[] {
  return nodes.filter(isMediaNode).sort((a, b) => a.y - b.y || a.x - b.x);
}

/** The media node after (or before) the active one, wrapping; the first (last) when the active one is none of them. */
export function pickFocusTarget(media: readonly NodeRecord[], activeId: string | null, backwards: boolean): NodeRecord | null {
  if (media.length === 0) return null;
  const at = activeId === null ? -1 : media.findIndex((n) => n.id === activeId);
  if (at < 0) return (backwards ? media[media.length - 1] : media[0]) ?? null;
  const next = (at + (backwards ? -1 : 1) + media.length) % media.length;
  return media[next] ?? null;
}

/** Cubic ease-in-out over 0..1. */
export function easeInOutCubic(t: number): number {
  return t < 0.5 ? 4 * t * t * t : 1 - (-2 * t + 2) ** 3 / 2;
}

export function nodeSize(n: Pick<NodeRecord, "width" | "height">): { width: number; height: number } {
  return { width: n.width || FALLBACK_SIZE.width, height: n.height || FALLBACK_SIZE.height };
}

export function nodeCentre(n: Pick<NodeRecord, "x" | "y" | "width" | "height">): { x: number; y: number } {
  const s = nodeSize(n);
  return { x: n.x + s.width / 2, y: n.y + s.height / 2 };
}

/** The view at the same zoom that puts the node's centre in the middle of the viewport. */
export function viewCentredOn(n: Pick<NodeRecord, "x" | "y" | "width" | "height">, view: CanvasView, viewport: { width: number; height: number }): CanvasView {
  const c = nodeCentre(n);
  return { x: viewport.width / 2 - c.x * view.zoom, y: viewport.height / 2 - c.y * view.zoom, zoom: view.zoom };
}

/** The view `progress` (0..1, already eased) of the way from `from` to `to`. */
export function interpolateView(from: CanvasView, to: CanvasView, progress: number): CanvasView {
  return { x: from.x + (to.x - from.x) * progress, y: from.y + (to.y - from.y) * progress, zoom: to.zoom };
}

export function rippleDiameter(n: Pick<NodeRecord, "width" | "height">): number {
  const s = nodeSize(n);
  return Math.min(RIPPLE_MAX, Math.max(RIPPLE_MIN, Math.max(s.width, s.height) * RIPPLE_SCALE));
}

export interface LocatableItem {
  targetPreviewId?: string;
  sourceNodeId?: string;
}

/** The node a history entry belongs to: its preview, else its source, else a preview that source feeds. */
export function findLocateTarget(item: LocatableItem, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): NodeRecord | null {
  const id = item.targetPreviewId || item.sourceNodeId;
  const direct = id ? nodes.find((n) => n.id === id) : undefined;
  if (direct) return direct;
  const source = item.sourceNodeId;
  if (!source) return null;
  const fed = new Set(connections.filter((c) => c.from === source).map((c) => c.to));
  return nodes.find((n) => n.type === "preview" && fed.has(n.id)) ?? null;
}
