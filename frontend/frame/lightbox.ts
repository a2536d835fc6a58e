// The frame's lightbox state: the item, the open flag and whether a preview node asked for it
// to be shown over the canvas. Closing keeps the item a moment, so the viewer fades with its content.
import { useCallback, useMemo, useState } from "react";
import type { LightboxItem } from "../editor/types";
import { useModalFlags } from "../panels/canvasMenus";

export type { LightboxItem } from "../editor/types";

const SHOWN_TYPES = new Set(["image", "video", "audio"]);

/** The item to draw, or null: closed, an unknown type or no address draw nothing. */
export function lightboxItemToShow(item: LightboxItem | null, open: boolean): LightboxItem | null {
  if (!open || !item) return null;
  if (!SHOWN_TYPES.has(item.type)) {
    console.warn("[Lightbox] Invalid or missing type:", item.type);
    return null;
  }
  if (!item.url) {
    console.warn("[Lightbox] No URL in lightboxItem:", item);
    return null;
  }
  return item;
}

/** The frame's lightbox: the dialogs' viewer state plus whether it is drawn over the canvas. */
export function useLightboxState() {
  const { lightboxItem, setLightboxItem, lightboxOpen, setLightboxOpen, openLightbox, closeLightbox: closeViewer } = useModalFlags();
  const [isCanvasFullscreen, setIsCanvasFullscreen] = useState(false);
  const closeLightbox = useCallback(() => {
    closeViewer();
    setIsCanvasFullscreen(false);
  }, [closeViewer]);
  return useMemo(
    () => ({ lightboxItem, setLightboxItem, lightboxOpen, setLightboxOpen, openLightbox, isCanvasFullscreen, setIsCanvasFullscreen, closeLightbox }),
    [lightboxItem, setLightboxItem, lightboxOpen, setLightboxOpen, openLightbox, isCanvasFullscreen, closeLightbox],
  );
}

export type LightboxState = ReturnType<typeof useLightboxState>;
