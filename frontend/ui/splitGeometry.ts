// Rectangle rules of the free split dialog, all in the picture's own pixels.

export interface Region {
  x: number;
  y: number;
  w: number;
  h: number;
}
export interface Point {
  x: number;
  y: number;
}
export type Handle = "nw" | "ne" | "sw" | "se" | "n" | "s" | "w" | "e";

export interface RatioPreset {
  label: string;
  /** Width over height; null draws freely. */
  value: number | null;
}

export const RATIO_PRESETS: readonly RatioPreset[] = [
  { label: "自由", value: null },
  { label: "1:1", value: 1 },
  { label: "4:3", value: 4 / 3 },
  { label: "3:2", value: 3 / 2 },
  { label: "16:9", value: 16 / 9 },
  { label: "9:16", value: 9 / 16 },
  { label: "2:3", value: 2 / 3 },
  { label: "3:4", value: 3 / 4 },
  { label: "21:9", value: 21 / 9 },
];

export const presetTip = (p: RatioPreset): string => (p.value === null ? "自由拖拽比例" : `固定比例 ${p.label}`);

const MIN_SIDE = 10;
const MIN_REGION = 4;
export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 5;

/** Where a W × H picture shows inside an area, contain-fitted and centred. */
export function imageFrame(areaW: number, areaH: number, W: number, H: number): { left: number; top: number; width: number; height: number } {
  if (areaW <= 0 || areaH <= 0 || W <= 0 || H <= 0) return { left: 0, top: 0, width: 0, height: 0 };
  const fillsHeight = areaW / areaH > W / H;
  const width = fillsHeight ? (areaH * W) / H : areaW;
  const height = fillsHeight ? areaH : (areaW * H) / W;
  return { left: (areaW - width) / 2, top: (areaH - height) / 2, width, height };
}

/** A client point on the zoomed, panned layer as picture pixels, or null off the picture. */
export function pointerToPixel(
  c: Point, frame: { left: number; top: number; width: number; height: number }, pan: Point, zoom: number, W: number, H: number,
): Point | null {
  if (frame.width <= 0 || frame.height <= 0 || zoom <= 0) return null;
  const u = (c.x - frame.left - pan.x) / zoom / frame.width;
  const v = (c.y - frame.top - pan.y) / zoom / frame.height;
  if (u < 0 || u > 1 || v < 0 || v > 1) return null;
  return { x: u * W, y: v * H };
}

export function handleAt(r: Region, p: Point): Handle | null {
  const half = Math.max(8, 0.15 * Math.min(r.w, r.h)) / 2;
  const insideX = p.x >= r.x - half && p.x <= r.x + r.w + half;
  const insideY = p.y >= r.y - half && p.y <= r.y + r.h + half;
  const nearW = Math.abs(p.x - r.x) <= half && insideY;
  const nearE = Math.abs(p.x - (r.x + r.w)) <= half && insideY;
  const nearN = Math.abs(p.y - r.y) <= half && insideX;
  const nearS = Math.abs(p.y - (r.y + r.h)) <= half && insideX;
  const v = nearN ? "n" : nearS ? "s" : "";
  const h = nearW ? "w" : nearE ? "e" : "";
  return v || h ? ((v + h) as Handle) : null;
}

/** The region a press lands on: the last one in the list that holds the point. */
export function regionAt(regions: readonly Region[], p: Point): number {
  for (let i = regions.length - 1; i >= 0; i--) {
    const r = regions[i]!;
    if (p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h) return i;
  }
  return -1;
}

export function drawRegion(start: Point, p: Point, ratio: number | null, W: number, H: number): Region {
  const x = Math.min(start.x, p.x);
  const y = Math.min(start.y, p.y);
  const dx = Math.abs(p.x - start.x);
  const dy = Math.abs(p.y - start.y);
  let w = dx;
  let h = dy;
  if (ratio) {
    if (ratio >= 1) {
      w = Math.min(dx, dy * ratio);
      h = w / ratio;
    } else {
      h = Math.min(dy, dx / ratio);
      w = h * ratio;
    }
  }
  return { x, y, w: Math.max(0, Math.min(w, W - x)), h: Math.max(0, Math.min(h, H - y)) };
}

/** A drawn region that is kept, or null when it is under 4 × 4. */
export function finishDrawing(r: Region, W: number, H: number): Region | null {
  if (r.w < MIN_REGION || r.h < MIN_REGION) return null;
  return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(Math.min(r.w, W - r.x)), h: Math.round(Math.min(r.h, H - r.y)) };
}

export function moveRegion(r: Region, dx: number, dy: number, W: number, H: number): Region {
  return {
    ...r,
    x: Math.round(Math.max(0, Math.min(r.x + dx, W - r.w))),
    y: Math.round(Math.max(0, Math.min(r.y + dy, H - r.h))),
  };
}

export function resizeRegion(r: Region, handle: Handle, p: Point, ratio: number | null, W: number, H: number): Region {
  const right = r.x + r.w;
  const bottom = r.y + r.h;
  const leftTo = () => Math.max(0, Math.min(p.x, right - MIN_SIDE));
  const topTo = () => Math.max(0, Math.min(p.y, bottom - MIN_SIDE));
  const eastW = () => Math.max(MIN_SIDE, Math.min(p.x - r.x, W - r.x));
  const southH = () => Math.max(MIN_SIDE, Math.min(p.y - r.y, H - r.y));
  let { x, y, w, h } = r;
  if (!ratio) {
    if (handle.includes("w")) {
      x = leftTo();
      w = right - x;
    }
    if (handle.includes("e")) w = eastW();
    if (handle.includes("n")) {
      y = topTo();
      h = bottom - y;
    }
    if (handle.includes("s")) h = southH();
  } else {
    const R = ratio;
    switch (handle) {
      case "e":
        w = eastW();
        h = w / R;
        break;
      case "w":
        x = leftTo();
        w = right - x;
        h = w / R;
        y = bottom - h;
        break;
      case "s":
        h = southH();
        w = h * R;
        break;
      case "n":
        y = topTo();
        h = bottom - y;
        w = h * R;
        x = right - w;
        break;
      case "se":
        w = eastW();
        h = w / R;
        if (y + h > H) {
          h = Math.max(MIN_SIDE, H - y);
          w = h * R;
        }
        break;
      case "nw":
      case "ne": {
        // The bottom stays; a top pushed past 0 is pinned there and the width follows.
        if (handle === "nw") x = leftTo();
        w = handle === "nw" ? right - x : eastW();
        h = w / R;
        y = bottom - h;
        if (y < 0) {
          y = 0;
          h = bottom;
          w = h * R;
          if (handle === "nw") x = right - w;
        }
        break;
      }
      case "sw":
        h = southH();
        w = h * R;
        x = right - w;
        if (x < 0) {
          x = 0;
          w = right;
          h = w / R;
        }
        break;
    }
  }
  w = Math.max(MIN_SIDE, Math.min(w, W));
  h = Math.max(MIN_SIDE, Math.min(h, H));
  x = Math.max(0, Math.min(x, W - w));
  y = Math.max(0, Math.min(y, H - h));
  return { x: Math.round(x), y: Math.round(y), w: Math.round(w), h: Math.round(h) };
}

/** The wheel's zoom about the pointer c (relative to the frame): the picture point under it stays put. */
export function zoomAbout(zoom: number, pan: Point, deltaY: number, c: Point): { zoom: number; pan: Point } {
  const next = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom * (1 - deltaY * 0.002)));
  if (next === zoom) return { zoom, pan };
  const k = next / zoom;
  return { zoom: next, pan: { x: c.x - (c.x - pan.x) * k, y: c.y - (c.y - pan.y) * k } };
}

/** The list after deleting entry i, with the selection following its region. */
export function deleteRegion(regions: readonly Region[], selected: number | null, i: number): { regions: Region[]; selected: number | null } {
  const rest = regions.filter((_, j) => j !== i);
  if (selected === null || selected === i) return { regions: rest, selected: selected === i ? null : selected };
  return { regions: rest, selected: selected > i ? selected - 1 : selected };
}

/** How much to shrink a region's label and handles: 0 normal, 1 small, 2 tiny. */
export function regionSizeClass(r: Region, W: number, H: number): 0 | 1 | 2 {
  const f = Math.min(r.w / W, r.h / H);
  return f < 0.12 ? 2 : f < 0.25 ? 1 : 0;
}
