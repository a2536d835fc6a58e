// Geometry of a floating panel: the stored rectangle, its limits, moving and resizing inside the window.

export interface FloatBounds {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface FloatLimits {
  minWidth: number;
  maxWidth: number;
  minHeight: number;
  maxHeight: number;
}

export interface WindowSize {
  width: number;
  height: number;
}

export type FloatGrip = "right" | "bottom" | "corner";

/** A movement larger than this in either direction makes a press on the move grip a drag. */
export const DRAG_THRESHOLD_PX = 5;

const clamp = (v: number, lo: number, hi: number): number => Math.min(Math.max(v, lo), Math.max(lo, hi));

/** Width and height within their limits; x and y raised to at least 0. */
export function clampFloatBounds(b: FloatBounds, limits: FloatLimits): FloatBounds {
  return {
    x: Math.max(0, b.x),
    y: Math.max(0, b.y),
    w: clamp(b.w, limits.minWidth, limits.maxWidth),
    h: clamp(b.h, limits.minHeight, limits.maxHeight),
  };
}

const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** The stored JSON text as bounds, when all four numbers are there; else null. */
export function parseStoredBounds(text: string | null, limits: FloatLimits): FloatBounds | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== "object") return null;
  const { x, y, w, h } = value as Record<string, unknown>;
  if (!isNumber(x) || !isNumber(y) || !isNumber(w) || !isNumber(h)) return null;
  return clampFloatBounds({ x, y, w, h }, limits);
}

/** The box moved by (dx, dy) from where the drag began, kept inside the window. */
export function movedBounds(start: FloatBounds, dx: number, dy: number, win: WindowSize): FloatBounds {
  return {
    ...start,
    x: clamp(start.x + dx, 0, win.width - start.w),
    y: clamp(start.y + dy, 0, win.height - start.h),
  };
}

/** The box resized by one grip from where the drag began, within the limits. */
export function resizedBounds(start: FloatBounds, grip: FloatGrip, dx: number, dy: number, limits: FloatLimits): FloatBounds {
  const w = grip === "bottom" ? start.w : clamp(start.w + dx, limits.minWidth, limits.maxWidth);
  const h = grip === "right" ? start.h : clamp(start.h + dy, limits.minHeight, limits.maxHeight);
  return { ...start, w, h };
}

/** True once the pointer has left the threshold square around the press. */
export function isDrag(dx: number, dy: number): boolean {
  return Math.abs(dx) > DRAG_THRESHOLD_PX || Math.abs(dy) > DRAG_THRESHOLD_PX;
}

/** Docked panels nearer the window's left than this pop out at their stored place instead. */
export const POP_OUT_MIN_LEFT_PX = 100;

/**
 * Where a docked panel goes when it starts to float: its own rectangle when it sits well away from
 * the window's left edge, else the stored bounds, moved off the left edge when they lie on it.
 */
export function popOutBounds(docked: FloatBounds | null, stored: FloatBounds, limits: FloatLimits, win: WindowSize): FloatBounds {
  if (docked && docked.x >= POP_OUT_MIN_LEFT_PX) return clampFloatBounds(docked, limits);
  if (stored.x >= POP_OUT_MIN_LEFT_PX) return stored;
  // Never past the left edge, even in a window narrower than the box.
  return { ...stored, x: Math.max(0, Math.min(120, win.width - stored.w - 24)), y: Math.max(24, stored.y) };
}
