// Node resizing from five handles, with the aspect lock of image inputs.
import type { Rect } from "./types";

export const RESIZE_MIN = 250;
export const RESIZE_MIN_LOCKED = 150;

export interface ResizeDirection {
  horizontal: "left" | "right" | "none";
  vertical: "bottom" | "top" | "none";
}

/** Width over height of a "<W>×<H>" size text (× or x or X), or null. */
export function parseImageSizeRatio(text: unknown): number | null {
  if (typeof text !== "string") return null;
  const m = /^\s*(\d+(?:\.\d+)?)\s*[×xX]\s*(\d+(?:\.\d+)?)\s*$/.exec(text);
  if (!m) return null;
  const w = Number(m[1]);
  const h = Number(m[2]);
  return w > 0 && h > 0 ? w / h : null;
}

/** New geometry for pointer `p` (canvas units); `ratio` locks width over height. */
export function computeResize(start: Rect, direction: ResizeDirection, p: { x: number; y: number }, ratio: number | null = null): Rect {
  const right = start.x + start.width;
  const bottom = start.y + start.height;
  let { x, y, width, height } = start;
  const { horizontal, vertical } = direction;
  if (horizontal === "right") width = Math.max(RESIZE_MIN, p.x - start.x);
  if (horizontal === "left") {
    width = Math.max(RESIZE_MIN, right - p.x);
    x = right - width;
  }
  if (vertical === "bottom") height = Math.max(RESIZE_MIN, p.y - start.y);

  if (ratio !== null) {
    const m = RESIZE_MIN_LOCKED;
    if (horizontal === "right") {
      height = Math.max(m, Math.round(width / ratio));
    } else if (horizontal === "none" && vertical === "bottom") {
      width = Math.max(m, Math.round(height * ratio));
    } else if (horizontal === "left" && vertical === "none") {
      height = Math.max(m, Math.round(width / ratio));
      y = bottom - height;
    } else if (horizontal === "left" && vertical === "bottom") {
      width = Math.max(m, right - x);
      height = Math.max(m, Math.round(width / ratio));
    }
  }
  return { x, y, width, height };
}
