// The frame-rate and render-quality monitor, toggled by the P key (never while typing). While
// shown and the lightbox is closed, it measures every animation frame.
import { useEffect, useRef, useState } from "react";
import type { RenderQuality } from "../canvas/chrome/renderQuality";
import { useRenderStats } from "../canvas/chrome/renderStats";
import { isTypingTarget } from "./overlays/typing";
import type { SlotBase } from "./slotTypes";

export interface PerformanceMonitorProps extends SlotBase {
  totalNodes: number;
  /** Default: what the canvas last drew. */
  visibleNodesCount?: number;
  nodeQualityMap?: ReadonlyMap<string, RenderQuality> | Record<string, RenderQuality>;
  lightboxOpen: boolean;
}

export interface PerformanceStats {
  totalNodes: number;
  visibleNodes: number;
  currentFPS: number;
  avgFPS: number;
  qualityDistribution: Record<RenderQuality, number>;
}

const KEPT_RATES = 60;
export const fpsValue = (rate: number): number => (Number.isFinite(rate) && rate > 0 ? Math.min(240, Math.max(1, rate)) : 60);

export function qualityDistribution(map: PerformanceMonitorProps["nodeQualityMap"]): Record<RenderQuality, number> {
  const out = { low: 0, medium: 0, high: 0 };
  const values = map instanceof Map ? [...map.values()] : Object.values(map ?? {});
  for (const q of values) if (q in out) out[q as RenderQuality]++;
  return out;
}

export function usePerformanceStats({ totalNodes, visibleNodes, nodeQualityMap, enabled }: {
  totalNodes: number;
  visibleNodes: number;
  nodeQualityMap: PerformanceMonitorProps["nodeQualityMap"];
  enabled: boolean;
}): PerformanceStats {
  const [fps, setFps] = useState({ current: 60, avg: 60 });
  const rates = useRef<number[]>([]);
  useEffect(() => {
    if (!enabled) return;
    let last = performance.now();
    let frame = requestAnimationFrame(function tick(now: number) {
      const kept = rates.current;
      kept.push(1000 / (now - last));
      last = now;
      if (kept.length > KEPT_RATES) kept.shift();
      if (kept.length % 10 === 0 || kept.length === KEPT_RATES) {
        const avg = kept.reduce((a, b) => a + b, 0) / kept.length;
        setFps({ current: fpsValue(kept[kept.length - 1]!), avg: fpsValue(avg) });
      }
      frame = requestAnimationFrame(tick);
    });
    return () => cancelAnimationFrame(frame);
  }, [enabled]);
  return { totalNodes, visibleNodes, currentFPS: fps.current, avgFPS: fps.avg, qualityDistribution: qualityDistribution(nodeQualityMap) };
}

const rateColour = (fps: number) => (fps >= 55 ? "text-green-500" : fps >= 30 ? "text-yellow-500" : "text-red-500");

export default function PerformanceMonitor({ isDark, totalNodes, visibleNodesCount, nodeQualityMap, lightboxOpen }: PerformanceMonitorProps) {
  const [shown, setShown] = useState(false);
  const drawn = useRenderStats();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key.toLowerCase() !== "p" || e.ctrlKey || e.metaKey || e.altKey || isTypingTarget(e.target)) return;
      setShown((v) => !v);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  const stats = usePerformanceStats({
    totalNodes, visibleNodes: visibleNodesCount ?? drawn.visibleNodes, nodeQualityMap: nodeQualityMap ?? drawn.nodeQualityMap, enabled: shown && !lightboxOpen,
  });
  if (!shown) return <div hidden data-panel="performance-monitor" />;
  const share = stats.totalNodes > 0 ? ((stats.visibleNodes / stats.totalNodes) * 100).toFixed(1) : "0.0";
  return (
    <div
      data-panel="performance-monitor"
      className={`fixed top-16 right-4 z-[60] min-w-[280px] rounded-xl border p-3 font-mono text-xs shadow-xl ${isDark ? "border-zinc-700 bg-zinc-900/95 text-zinc-200" : "border-zinc-200 bg-white/95 text-zinc-800"}`}
    >
      <div className="mb-2 flex items-center justify-between">
        <span className="text-sm font-medium">性能监控</span>
        <button type="button" onClick={() => setShown(false)} className="px-1">
          ✕
        </button>
      </div>
      <div className="mb-2">
        <div className="text-zinc-500">帧率</div>
        <div>
          <span className={`text-lg font-bold ${rateColour(stats.currentFPS)}`}>{Math.round(stats.currentFPS)}</span> FPS
          <span className="ml-3 text-zinc-500">{`平均: ${Math.round(stats.avgFPS)}`}</span>
        </div>
      </div>
      <div className="mb-2">
        <div className="text-zinc-500">节点可见性</div>
        <div>{`${stats.visibleNodes} / ${stats.totalNodes} (${share}%)`}</div>
      </div>
      <div className="mb-2">
        <div className="text-zinc-500">渲染质量</div>
        <div className="flex gap-3">
          <span>Low {stats.qualityDistribution.low}</span>
          <span>Medium {stats.qualityDistribution.medium}</span>
          <span>High {stats.qualityDistribution.high}</span>
        </div>
      </div>
      <div className="text-zinc-500">
        快捷键 <kbd>P</kbd> 切换显示
      </div>
    </div>
  );
}
