// Per-node render quality by distance from the viewport centre, and the thumbnail preload.
import { useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { thumbnailStore } from "../../media";
import { isHighQualityAtAnyDistance } from "../nodeTypes";
import type { CanvasView, NodeRecord } from "../types";
import { performanceConfig, PRESET_CHANGED_EVENT, type PresetName } from "./performance";

export type RenderQuality = "high" | "medium" | "low";

const KIB = 1024;
export const IMAGE_SIZE_THRESHOLDS = Object.freeze({
  SMALL_THRESHOLD: 500 * KIB,
  MEDIUM_THRESHOLD: 2 * KIB * KIB,
  LARGE_THRESHOLD: 5 * KIB * KIB,
  ULTRA_THRESHOLD: 10 * KIB * KIB,
});

export type ImageSizeClass = "small" | "medium" | "large" | "4k" | "8k";

export function imageSizeClass(dataUrl: string): ImageSizeClass {
  const bytes = dataUrl.length * 0.75;
  if (bytes < IMAGE_SIZE_THRESHOLDS.SMALL_THRESHOLD) return "small";
  if (bytes < IMAGE_SIZE_THRESHOLDS.MEDIUM_THRESHOLD) return "medium";
  if (bytes < IMAGE_SIZE_THRESHOLDS.LARGE_THRESHOLD) return "large";
  if (bytes < IMAGE_SIZE_THRESHOLDS.ULTRA_THRESHOLD) return "4k";
  return "8k";
}

export interface QualityInput {
  nodes: readonly NodeRecord[];
  view: CanvasView;
  width: number;
  height: number;
  overscan: number;
  panning: boolean;
  preset: PresetName;
  tinyZoomThreshold: number;
  overscanBuffer: number;
}

export interface QualityResult {
  isTinyZoom: boolean;
  margin: number;
  qualities: Map<string, RenderQuality>;
}

export function computeNodeQualities(p: QualityInput): QualityResult {
  const isTinyZoom = p.view.zoom <= p.tinyZoomThreshold;
  const margin = Math.min(p.overscan, p.overscanBuffer) * (isTinyZoom ? 2 : 1);
  const z = p.view.zoom;
  const x0 = -p.view.x / z - margin;
  const y0 = -p.view.y / z - margin;
  const x1 = (p.width - p.view.x) / z + margin;
  const y1 = (p.height - p.view.y) / z + margin;
  const cx = (x0 + x1) / 2;
  const cy = (y0 + y1) / 2;
  const d = Math.hypot(x1 - x0, y1 - y0);
  const [high, medium] = p.panning ? [0.08, 0.2] : p.preset === "speed-first" ? [0.15, 0.35] : [0.25, 0.5];
  const qualities = new Map<string, RenderQuality>();
  for (const n of p.nodes) {
    if (isHighQualityAtAnyDistance(n.type) || n.isGenerating) {
      qualities.set(n.id, "high");
      continue;
    }
    const dist = Math.hypot(n.x + n.width / 2 - cx, n.y + n.height / 2 - cy);
    qualities.set(n.id, dist <= high * d ? "high" : dist <= medium * d ? "medium" : "low");
  }
  return { isTinyZoom, margin, qualities };
}

function sameQualities(a: ReadonlyMap<string, RenderQuality>, b: ReadonlyMap<string, RenderQuality>): boolean {
  if (a.size !== b.size) return false;
  for (const [k, v] of a) if (b.get(k) !== v) return false;
  return true;
}

function subscribePreset(onChange: () => void): () => void {
  window.addEventListener(PRESET_CHANGED_EVENT, onChange);
  return () => window.removeEventListener(PRESET_CHANGED_EVENT, onChange);
}
// Only what the bands read: a repeated announcement of the same preset renders nothing.
const presetKey = () => {
  const c = performanceConfig.get();
  return `${performanceConfig.getCurrentPreset()}|${c.tinyZoomThreshold}|${c.overscanBuffer}`;
};

export function useNodeRenderQuality(
  nodes: readonly NodeRecord[],
  view: CanvasView,
  viewportWidth: number,
  viewportHeight: number,
  overscan: number,
  _forcedIds: ReadonlySet<string> | undefined,
  panning: boolean,
) {
  useSyncExternalStore(subscribePreset, presetKey);
  const config = performanceConfig.get();
  const preset = performanceConfig.getCurrentPreset();
  const result = computeNodeQualities({
    nodes, view, width: viewportWidth, height: viewportHeight, overscan, panning, preset,
    tinyZoomThreshold: config.tinyZoomThreshold, overscanBuffer: config.overscanBuffer,
  });
  // Keep the map's identity while nothing changed so memoised frames stay put.
  const mapRef = useRef(result.qualities);
  if (!sameQualities(mapRef.current, result.qualities)) mapRef.current = result.qualities;
  const nodeQualityMap = mapRef.current;
  const visibleNodeIds = useMemo(() => new Set(nodes.map((n) => n.id)), [nodes]);
  return { visibleNodes: nodes, visibleNodeIds, nodeQualityMap, isTinyZoom: result.isTinyZoom };
}

/** Input-image nodes near the viewport whose pictures are large enough to want thumbnails. */
export function nodesToPreload(nodes: readonly NodeRecord[], view: CanvasView, width: number, height: number): NodeRecord[] {
  const grow = 200;
  const x0 = -view.x / view.zoom - grow;
  const y0 = -view.y / view.zoom - grow;
  const x1 = (width - view.x) / view.zoom + grow;
  const y1 = (height - view.y) / view.zoom + grow;
  return nodes.filter(
    (n) =>
      n.type === "input-image" &&
      n.x < x1 && n.x + n.width > x0 && n.y < y1 && n.y + n.height > y0 &&
      typeof n.content === "string" && n.content.startsWith("data:image") && imageSizeClass(n.content) !== "small",
  );
}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export async function preloadThumbnails(targets: readonly NodeRecord[], store: { storeWithThumbnails(id: string, url: string): Promise<void> } = thumbnailStore): Promise<void> {
  for (let i = 0; i < targets.length; i += 3) {
    if (i > 0) await sleep(50);
    await Promise.all(
      targets.slice(i, i + 3).map((n) =>
        store.storeWithThumbnails(n.id, n.content).catch((e: unknown) => console.warn(`[ImageOptimizer] Failed to generate thumbnail for ${n.id}:`, e)),
      ),
    );
  }
}

export function useThumbnailPreload(nodes: readonly NodeRecord[], view: CanvasView, interacting: boolean, width: number, height: number): void {
  const latest = useRef({ nodes, view, width, height });
  latest.current = { nodes, view, width, height };
  const lastZoom = useRef<number | null>(null);
  const run = () => {
    const s = latest.current;
    lastZoom.current = s.view.zoom;
    void preloadThumbnails(nodesToPreload(s.nodes, s.view, s.width, s.height));
  };
  useEffect(() => {
    const t = setTimeout(run, 1000);
    return () => clearTimeout(t);
  }, []);
  useEffect(() => {
    if (interacting || lastZoom.current === null || Math.abs(view.zoom - lastZoom.current) <= 0.1) return;
    const t = setTimeout(run, 500);
    return () => clearTimeout(t);
  }, [view.zoom, interacting]);
}
