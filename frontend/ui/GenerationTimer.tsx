// The running time of a generation, and the badge that carries it above a generating node. The
// timer keeps its ticks to itself so that a running node's frame and body are not redrawn by them.
import { Sparkles } from "lucide-react";
import { useEffect, useState, useSyncExternalStore } from "react";
import { onFrameEvent } from "../editor/events";

const TICK_MS = 100;

// One clock for every running timer: a canvas of generating nodes redraws its timers in one pass
// per tick instead of one pass per timer.
const clockListeners = new Set<() => void>();
let clockTimer: ReturnType<typeof setInterval> | null = null;
let clockNow = Date.now();

function subscribeClock(listener: () => void): () => void {
  clockListeners.add(listener);
  if (!clockTimer) {
    clockNow = Date.now();
    clockTimer = setInterval(() => {
      clockNow = Date.now();
      for (const l of clockListeners) l();
    }, TICK_MS);
  }
  return () => {
    clockListeners.delete(listener);
    if (clockListeners.size === 0 && clockTimer) {
      clearInterval(clockTimer);
      clockTimer = null;
    }
  };
}
const readClock = () => clockNow;
const noClock = () => () => {};

// Wider than the engine's family test: the badge also knows these runs by their endpoint name.
function endsByEvents(modelId: string | undefined): boolean {
  return !!modelId && ["kling-o1", "kling_o1", "omni-video"].some((mark) => modelId.includes(mark));
}

export interface GenerationTimerProps {
  isGenerating: boolean;
  className?: string;
  nodeId?: string;
  modelId?: string;
}

export function GenerationTimer({ isGenerating, ...rest }: GenerationTimerProps) {
  // Mounted afresh for every run: the start, the shown value and the stopped flag reset with it.
  return isGenerating ? <RunningTimer {...rest} /> : null;
}

function RunningTimer({ className, nodeId, modelId }: Omit<GenerationTimerProps, "isGenerating">) {
  const [start] = useState(() => Date.now());
  const [stopped, setStopped] = useState(false);
  const ticked = useSyncExternalStore(stopped ? noClock : subscribeClock, readClock);
  const now = Math.max(ticked, start);

  // A Kling O1 node may still count as generating after its video arrived; these events end the run.
  useEffect(() => {
    if (!nodeId || !endsByEvents(modelId)) return;
    const offComplete = onFrameEvent("klingO1VideoComplete", () => setStopped(true));
    const offAsset = onFrameEvent("assetDownloadComplete", (detail) => {
      if (typeof detail?.assetId === "string" && detail.assetId.includes(nodeId)) setStopped(true);
    });
    return () => {
      offComplete();
      offAsset();
    };
  }, [nodeId, modelId]);

  if (stopped) return null;
  return (
    <span className={`tabular-nums ${className ?? ""}`} data-testid="generation-timer">
      {((now - start) / 1000).toFixed(1)}s
    </span>
  );
}

export interface GeneratingBadgeProps {
  isGenerating: boolean;
  isDark: boolean;
  nodeId?: string;
  modelId?: string;
}

export function GeneratingBadge({ isGenerating, isDark, nodeId, modelId }: GeneratingBadgeProps) {
  if (!isGenerating) return null;
  return (
    <div
      data-testid="generating-badge"
      className={`flex items-center gap-1.5 rounded-full border px-2.5 py-1 text-xs shadow-md ${
        isDark ? "border-sky-500/40 bg-zinc-900/90 text-sky-300" : "border-sky-300 bg-white/95 text-sky-600"
      }`}
    >
      <Sparkles size={12} className="shrink-0 animate-pulse" />
      <GenerationTimer isGenerating={isGenerating} nodeId={nodeId} modelId={modelId} />
    </div>
  );
}
