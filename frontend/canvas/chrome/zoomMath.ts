// Zoom control arithmetic and the node-border mode cycle.
export const MIN_ZOOM = 0.1;
export const MAX_ZOOM = 3;

const round2 = (z: number) => Math.round(z * 100) / 100;

export const zoomIn = (zoom: number, max = MAX_ZOOM) => round2(Math.min(max, zoom * 1.2));
export const zoomOut = (zoom: number, min = MIN_ZOOM) => round2(Math.max(min, zoom / 1.2));

/** Slider position in percent on a logarithmic track. */
export function sliderPercent(zoom: number, min = MIN_ZOOM, max = MAX_ZOOM): number {
  return ((Math.log(zoom) - Math.log(min)) / (Math.log(max) - Math.log(min))) * 100;
}

export function zoomAtFraction(p: number, min = MIN_ZOOM, max = MAX_ZOOM): number {
  const f = Math.min(1, Math.max(0, p));
  return round2(Math.exp(Math.log(min) + f * (Math.log(max) - Math.log(min))));
}

/** A typed percentage: an integer within 10..300, else null (no change). */
export function parseZoomPercent(text: string): number | null {
  const t = text.trim();
  if (!/^\d+$/.test(t)) return null;
  const v = Number(t);
  return v >= 10 && v <= 300 ? v / 100 : null;
}

export type NodeBorderMode = "visible" | "hide-on-pan" | "hidden";
const BORDER_ORDER: readonly NodeBorderMode[] = ["visible", "hide-on-pan", "hidden"];
export const nextBorderMode = (m: NodeBorderMode): NodeBorderMode => BORDER_ORDER[(BORDER_ORDER.indexOf(m) + 1) % 3]!;
export const isBorderMode = (v: unknown): v is NodeBorderMode => BORDER_ORDER.includes(v as NodeBorderMode);

export const CANVAS_BG_DEFAULTS = { dark: "#09090b", light: "#dfdfdf" } as const;
