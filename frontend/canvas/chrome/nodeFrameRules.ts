// Pure rules of the node frame: size, stacking, the name label's scale and the shown name.
import type { NodeRecord } from "../types";
import { nodeDisplaySize } from "./edges";

export const UNNAMED_NODE = "未命名节点";

export const frameSize = nodeDisplaySize;

export function frameZIndex(dragging: boolean, selected: boolean): number {
  return dragging ? 50 : selected ? 15 : 10;
}

/** The name label keeps a readable size: scale 1/zoom within 0.8..2, at most the frame's width. */
export function nameLabelScale(zoom: number, frameWidth: number): { scale: number; maxWidth: number } {
  const scale = Math.min(2, Math.max(0.8, 1 / zoom));
  return { scale, maxWidth: frameWidth / scale };
}

export function shownNodeName(n: Pick<NodeRecord, "type" | "nodeName" | "settings">): string {
  if (n.type === "text-node" && n.settings.textNodeHasImageInput) return "视觉反推";
  const name = n.nodeName || UNNAMED_NODE;
  if (n.type === "preview" && n.settings.expandModelName) return `智能扩图 · ${name}`;
  if (n.type === "preview" && n.settings.eraserModelName) return `智能擦除 · ${name}`;
  return name;
}

/** The record after a rename: blanks remove the custom name. */
export function renamed<T extends Pick<NodeRecord, "nodeName">>(n: T, text: string): T {
  return { ...n, nodeName: text.trim() };
}

export type GlowSide = "left" | "right" | "both";
export const CONNECTION_FLASH_EVENT = "nodeConnectionFlash";
export interface ConnectionFlashDetail {
  nodeId: string;
  mode: "commit" | "hover";
  side: GlowSide;
}
