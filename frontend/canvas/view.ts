// The canvas view: one transform from canvas units to screen pixels, and the zoom rules.
import type { CanvasView, Point, Rect } from "./types";

export const ZOOM_MIN = 0.1;
export const ZOOM_MAX = 3;
export const INITIAL_VIEW: CanvasView = Object.freeze({ x: 0, y: 0, zoom: 1 });

const round = (v: number, digits: number): number => {
  const f = 10 ** digits;
  return Math.round(v * f) / f;
};

export function clampZoom(zoom: number): number {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom));
}

export function canvasToScreen(view: CanvasView, p: Point): Point {
  return { x: p.x * view.zoom + view.x, y: p.y * view.zoom + view.y };
}

export function screenToCanvas(view: CanvasView, p: Point): Point {
  return { x: (p.x - view.x) / view.zoom, y: (p.y - view.y) / view.zoom };
}

export function viewTransform(view: CanvasView): string {
  return `translate3d(${view.x}px, ${view.y}px, 0) scale(${view.zoom})`;
}

/** Zoom factor of one wheel event; Ctrl marks a trackpad pinch. */
export function wheelZoomFactor(deltaY: number, ctrlKey: boolean): number {
  if (ctrlKey) return Math.min(1.15, Math.max(0.85, 1 - deltaY * 0.002));
  return deltaY > 0 ? 0.9 : 1.1;
}

/** Scales the view by `factor` around `p` (screen pixels relative to the canvas element). */
export function zoomAroundPoint(view: CanvasView, factor: number, p: Point): CanvasView {
  const zoom = round(clampZoom(view.zoom * factor), 4);
  const r = zoom / view.zoom;
  return { x: round(p.x - (p.x - view.x) * r, 2), y: round(p.y - (p.y - view.y) * r, 2), zoom };
}

/** The world rectangle the viewport shows. */
export function visibleWorldRect(view: CanvasView, width: number, height: number): Rect {
  return { x: -view.x / view.zoom, y: -view.y / view.zoom, width: width / view.zoom, height: height / view.zoom };
}

// Background dot grid.
export const GRID_SPACING = 25;
export const GRID_DOT_RADIUS = 1;
export const DEFAULT_CANVAS_COLOR = { dark: "#09090b", light: "#dfdfdf" } as const;

/** 0 at zoom 0.3 and below, 1 at 0.5 and above, linear between. */
export function gridOpacity(zoom: number): number {
  if (zoom <= 0.3) return 0;
  if (zoom >= 0.5) return 1;
  return (zoom - 0.3) / 0.2;
}

export function gridDotColor(isDark: boolean, opacity: number): string {
  return isDark ? `rgba(63, 63, 70, ${opacity})` : `rgba(82, 82, 91, ${opacity * 0.42})`;
}

export function canvasBackgroundColor(color: string | null | undefined, isDark: boolean): string {
  const trimmed = typeof color === "string" ? color.trim() : "";
  return trimmed || (isDark ? DEFAULT_CANVAS_COLOR.dark : DEFAULT_CANVAS_COLOR.light);
}
