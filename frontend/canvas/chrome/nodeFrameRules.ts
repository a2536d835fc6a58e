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

/** Below this zoom a picture input draws its normal frame again: the picture alone would be lost. */
export const IMAGE_FRAME_ZOOM = 0.25;

export type FrameBorder = "hidden" | "selected" | "normal" | "none" | "transparent";

type FrameLook = Pick<NodeRecord, "type" | "content" | "settings">;

const hasPicture = (n: FrameLook, zoom: number) => n.type === "input-image" && Boolean(n.content) && zoom > IMAGE_FRAME_ZOOM;

/** Which border the frame draws; a picture input or a preview shows its picture without one. */
export function frameBorder(n: FrameLook, selected: boolean, hideBorder: boolean, zoom: number): FrameBorder {
  if (hideBorder) return "hidden";
  if (selected) return "selected";
  if (n.type === "input-image" && n.content) return zoom > IMAGE_FRAME_ZOOM ? "none" : "normal";
  if (n.type === "preview" && zoom > IMAGE_FRAME_ZOOM) return "none";
  if (n.type === "input-image") return "transparent";
  return "normal";
}

/** A picture input shown at a readable zoom has no background of its own. */
export const transparentFrameBackground = hasPicture;

/** The frame's marks for the picture input's styles. */
export function frameImageMarks(n: FrameLook, zoom: number): { "data-has-image"?: "true"; "data-highlighted"?: "true" } {
  return {
    ...(hasPicture(n, zoom) ? { "data-has-image": "true" as const } : {}),
    ...(n.type === "input-image" && n.settings.highlighted ? { "data-highlighted": "true" as const } : {}),
  };
}

/** The size text the name label shows first, for a picture input that knows it. */
export function nameLabelSizeText(n: Pick<NodeRecord, "type" | "settings">): string | null {
  const size = n.settings.imageSize;
  return n.type === "input-image" && typeof size === "string" && size ? size : null;
}

export type GlowSide = "left" | "right" | "both";
export const CONNECTION_FLASH_EVENT = "nodeConnectionFlash";
export interface ConnectionFlashDetail {
  nodeId: string;
  mode: "commit" | "hover";
  side: GlowSide;
}

/** A connected input point stands out from the node: white on the dark theme, near-black on the light one. */
export function inputPointColor(connected: boolean, isDark: boolean): string {
  if (!connected) return "#52525b";
  return isDark ? "#ffffff" : "#18181b";
}
