// Labelled snapshots of the script heap, turned into a text report or CSV for diagnosis.
import { readHeap, type HeapReading } from "../../media/heap";

export interface TrackerSnapshot {
  timestamp: number;
  memoryUsage: { used: number; total: number; ratio: number };
  label: string;
  notes?: string;
}

export interface TrackerReport {
  startSnapshot: TrackerSnapshot;
  endSnapshot: TrackerSnapshot;
  snapshots: TrackerSnapshot[];
  memoryChange: number;
  ratioChange: number;
  timeElapsed: number;
  improved: boolean;
  summary: string;
}

const MIB = 1024 * 1024;
const RULE = "━".repeat(40);
const pct = (ratio: number) => (ratio * 100).toFixed(2);

export function buildSummary(first: TrackerSnapshot, last: TrackerSnapshot, snapshots: readonly TrackerSnapshot[], elapsedMs: number): string {
  const change = last.memoryUsage.used - first.memoryUsage.used;
  const lines = [
    RULE, "📊 优化效果报告", RULE, "",
    change < 0 ? "✅ 改进" : "⚠️ 增加", "",
    "内存变化:",
    `  • 绝对值: ${(change / MIB).toFixed(2)} MB`,
    `  • 相对值: ${pct(last.memoryUsage.ratio - first.memoryUsage.ratio)} %`,
    `  • 初始占用: ${pct(first.memoryUsage.ratio)} %`,
    `  • 最终占用: ${pct(last.memoryUsage.ratio)} %`, "",
    "时间统计:",
    `  • 总耗时: ${(elapsedMs / 1000).toFixed(2)} 秒`,
    `  • 快照数: ${snapshots.length}`, "",
    "快照详情:",
    ...snapshots.map((s, i) => `  ${i + 1}. ${s.label} - ${pct(s.memoryUsage.ratio)}% (${(s.memoryUsage.used / MIB).toFixed(1)}MB)${s.notes ? ` - ${s.notes}` : ""}`),
    RULE,
  ];
  return lines.join("\n");
}

const csvCell = (text: string) => `"${text.replace(/"/g, '""')}"`;

export function createOptimizationTracker(heap: () => HeapReading | null = readHeap, now: () => number = Date.now) {
  let snapshots: TrackerSnapshot[] = [];
  let startTime = now();
  const tracker = {
    start(label = "优化开始"): void {
      snapshots = [];
      startTime = now();
      tracker.takeSnapshot(label);
      console.log(`[OptimizationTracker] 开始追踪: ${label}`);
    },
    takeSnapshot(label: string, notes?: string): TrackerSnapshot | null {
      try {
        const h = heap();
        if (!h) {
          console.warn("[OptimizationTracker] 无法获取内存信息");
          return null;
        }
        const snap: TrackerSnapshot = { timestamp: now(), memoryUsage: { used: h.used, total: h.limit, ratio: h.used / h.limit }, label };
        if (notes !== undefined) snap.notes = notes;
        snapshots.push(snap);
        console.log(`[OptimizationTracker] 快照: ${label} - ${pct(snap.memoryUsage.ratio)}%`);
        return snap;
      } catch (e) {
        console.error("[OptimizationTracker] 拍摄快照失败:", e);
        return null;
      }
    },
    end(label = "优化完成"): TrackerReport | null {
      if (snapshots.length < 2) {
        console.warn("[OptimizationTracker] 快照数量不足，无法生成报告");
        return null;
      }
      tracker.takeSnapshot(label);
      const first = snapshots[0]!;
      const last = snapshots[snapshots.length - 1]!;
      const timeElapsed = now() - startTime;
      const memoryChange = last.memoryUsage.used - first.memoryUsage.used;
      const report: TrackerReport = {
        startSnapshot: first,
        endSnapshot: last,
        snapshots: snapshots.slice(),
        memoryChange,
        ratioChange: last.memoryUsage.ratio - first.memoryUsage.ratio,
        timeElapsed,
        improved: memoryChange < 0,
        summary: buildSummary(first, last, snapshots, timeElapsed),
      };
      console.log("[OptimizationTracker] 优化报告:");
      console.log(report.summary);
      return report;
    },
    getSnapshots: (): TrackerSnapshot[] => snapshots.slice(),
    exportAsJSON: (): string => JSON.stringify(snapshots, null, 2),
    exportAsCSV(): string {
      const rows = snapshots.map((s) =>
        [new Date(s.timestamp).toLocaleTimeString(), s.label, (s.memoryUsage.used / MIB).toFixed(2), pct(s.memoryUsage.ratio), csvCell(s.notes ?? "")].join(","),
      );
      return ["时间,标签,内存占用(MB),占用比例(%),备注", ...rows].join("\n");
    },
    clear(): void {
      snapshots = [];
      startTime = now();
      console.log("[OptimizationTracker] 数据已清空");
    },
  };
  return tracker;
}

export type OptimizationTracker = ReturnType<typeof createOptimizationTracker>;
export const optimizationTracker = createOptimizationTracker();

declare global {
  interface Window {
    optimizationTracker?: OptimizationTracker;
  }
}

/** The frame calls this 6 s after start-up. */
export function startOptimizationTracker(): void {
  window.optimizationTracker = optimizationTracker;
  optimizationTracker.start("应用启动");
}
