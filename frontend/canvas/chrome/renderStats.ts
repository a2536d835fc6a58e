// What the canvas last drew: how many nodes were visible and at which quality each. The
// performance monitor reads it; the canvas only publishes, so nothing here feeds back.
import { useSyncExternalStore } from "react";
import type { RenderQuality } from "./renderQuality";

export interface RenderStats {
  visibleNodes: number;
  nodeQualityMap: ReadonlyMap<string, RenderQuality>;
}

let current: RenderStats = { visibleNodes: 0, nodeQualityMap: new Map() };
const listeners = new Set<() => void>();

export function publishRenderStats(visibleNodes: number, nodeQualityMap: ReadonlyMap<string, RenderQuality>): void {
  if (current.visibleNodes === visibleNodes && current.nodeQualityMap === nodeQualityMap && current.nodeQualityMap.size === nodeQualityMap.size) return;
  current = { visibleNodes, nodeQualityMap };
  for (const l of listeners) l();
}

const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => listeners.delete(l);
};

export function useRenderStats(): RenderStats {
  return useSyncExternalStore(subscribe, () => current);
}
