// Empties the media memory caches after a stretch without canvas activity, and again every
// period while the canvas stays idle. "canvasActivity" window events restart the wait.
import { clearMediaMemoryCaches } from "./memoryMonitor";
import { platformClass } from "./platform";

export function idlePeriodMs(): number {
  return platformClass() === "windows" ? 240_000 : 480_000;
}

let started = false;
let timer: ReturnType<typeof setTimeout> | null = null;

function arm(): void {
  if (timer !== null) clearTimeout(timer);
  timer = setTimeout(onIdle, idlePeriodMs());
}

function onIdle(): void {
  timer = null;
  try {
    clearMediaMemoryCaches("[IdleMemoryCleanup]");
    console.log("[IdleMemoryCleanup] 闲置清理完成");
  } catch (e) {
    console.warn("[IdleMemoryCleanup] 清理失败:", e);
  }
  arm();
}

export function resetIdleTimer(): void {
  if (started) arm();
}

export function initIdleMemoryCleanup(): void {
  if (started) return;
  started = true;
  window.addEventListener("canvasActivity", resetIdleTimer);
  arm();
  console.log("[IdleMemoryCleanup] 已启动，闲置", idlePeriodMs() / 60_000, "分钟后自动清理缓存");
}
