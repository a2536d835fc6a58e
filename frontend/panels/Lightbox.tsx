// Mount point of the lightbox until its own module lands. Like the viewer it stands in for, it
// lives in a layer attached to the document body, so the canvas's stacking cannot cover it.
import type { RefObject } from "react";
import { createPortal } from "react-dom";
import type { LightboxItem } from "../editor/types";
import { PanelSlot } from "./PanelSlot";

export interface LightboxProps {
  item: LightboxItem;
  onClose(): void;
  onNavigate?(index: number): void;
  onSendToCanvas?(urls: string[]): void;
  isCanvasFullscreen: boolean;
  /** The canvas area, inside which the viewer shows when it is over the canvas. */
  canvasRef: RefObject<HTMLDivElement>;
}

export default function Lightbox(_props: LightboxProps) {
  return createPortal(<PanelSlot name="lightbox" />, document.body);
}
