// The storage dialog's sections; each is a thin layer over a service the dialog hands it.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import type { MemoryUsage } from "../../media/memoryMonitor";
import { heapColour } from "./storageRules";

/** A message shown for a while; a newer one replaces it. */
export function useTimedMessage(): [string, (text: string, ms: number) => void] {
  const [text, setText] = useState("");
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);
  const show = useCallback((next: string, ms: number) => {
    clearTimeout(timer.current);
    setText(next);
    timer.current = setTimeout(() => setText(""), ms);
  }, []);
  return [text, show];
}

export function Section({ title, hint, children }: { title: string; hint?: string; children: ReactNode }) {
  return (
    <section className="space-y-2 rounded-lg border border-zinc-500/30 p-3">
      <h3 className="text-sm font-medium">
        {title}
        {hint && <span className="ml-2 text-xs font-normal text-zinc-500">{hint}</span>}
      </h3>
      {children}
    </section>
  );
}

export function Message({ text }: { text: string }) {
  if (!text) return null;
  return <p className={`whitespace-pre-line text-xs ${text.includes("失败") ? "text-red-500" : "text-emerald-500"}`} role="status">{text}</p>;
}

export const BUTTON = "rounded-md border border-zinc-500/40 px-3 py-1 text-xs disabled:opacity-40";
export const NOTE = "text-xs text-zinc-500";

const COLOURS = { red: "bg-red-500", yellow: "bg-yellow-500", green: "bg-emerald-500" } as const;
const TEXT_COLOURS = { red: "text-red-500", yellow: "text-yellow-500", green: "text-emerald-500" } as const;

export function HeapBlock({ heap, systemGb }: { heap: MemoryUsage | null; systemGb: string | null }) {
  // Webviews without heap counters (WebKitGTK among them) give no reading: the block stays away.
  if (!heap) return null;
  const colour = heapColour(heap.ratio);
  return (
    <div className="space-y-1 text-xs" data-testid="heap-block">
      <div className="flex justify-between">
        <span>JavaScript 堆内存</span>
        <span className={TEXT_COLOURS[colour]}>{heap.formatted}</span>
      </div>
      <div className="h-1.5 overflow-hidden rounded bg-zinc-500/30">
        <div className={`h-full ${COLOURS[colour]}`} style={{ width: `${Math.min(100, heap.ratio * 100)}%` }} />
      </div>
      {systemGb && (
        <div className="flex justify-between">
          <span>系统总内存（Kelv 后端可用）</span>
          <span>{systemGb}</span>
        </div>
      )}
    </div>
  );
}
