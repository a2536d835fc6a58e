// The frame's lightbox state: the item, the open flag and whether a preview node asked for it
// to be shown over the canvas.
import { useCallback, useMemo, useState } from "react";
import type { LightboxItem } from "../editor/types";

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

export function useLightboxState() {
  const [lightboxItem, setLightboxItem] = useState<LightboxItem | null>(null);
  const [lightboxOpen, setLightboxOpen] = useState(false);
  const [isCanvasFullscreen, setIsCanvasFullscreen] = useState(false);
  const closeLightbox = useCallback(() => {
    setLightboxOpen(false);
    setLightboxItem(null);
    setIsCanvasFullscreen(false);
  }, []);
  return useMemo(
    () => ({ lightboxItem, setLightboxItem, lightboxOpen, setLightboxOpen, isCanvasFullscreen, setIsCanvasFullscreen, closeLightbox }),
    [lightboxItem, lightboxOpen, isCanvasFullscreen, closeLightbox],
  );
}

export type LightboxState = ReturnType<typeof useLightboxState>;
