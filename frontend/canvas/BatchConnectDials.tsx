// The batch-connect dials offered while Shift is held over a selection: drag several image
// inputs into one node, or one node into every selected node.
import { GitMerge, GitFork } from "lucide-react";
import { useEffect, useMemo, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { batchConnectDial, reverseBatchConnectDial, type BatchDial } from "./batchConnect";
import type { CanvasView, NodeRecord } from "./types";

export const DIAL_SIZE = 48;

export function useBatchConnectDial(nodes: readonly NodeRecord[], selectedIds: ReadonlySet<string>): BatchDial | null {
  return useMemo(() => batchConnectDial(nodes, selectedIds), [nodes, selectedIds]);
}

export function useReverseBatchConnectDial(nodes: readonly NodeRecord[], selectedIds: ReadonlySet<string>): BatchDial | null {
  return useMemo(() => reverseBatchConnectDial(nodes, selectedIds), [nodes, selectedIds]);
}

/** Whether Shift is held; a lost window focus counts as a release. */
export function useShiftHeld(): boolean {
  const [held, setHeld] = useState(false);
  useEffect(() => {
    const down = (e: KeyboardEvent) => {
      if (e.key === "Shift") setHeld(true);
    };
    const up = (e: KeyboardEvent) => {
      if (e.key === "Shift") setHeld(false);
    };
    const blur = () => setHeld(false);
    window.addEventListener("keydown", down);
    window.addEventListener("keyup", up);
    window.addEventListener("blur", blur);
    return () => {
      window.removeEventListener("keydown", down);
      window.removeEventListener("keyup", up);
      window.removeEventListener("blur", blur);
    };
  }, []);
  return held;
}

export interface BatchConnectButtonProps {
  dial: BatchDial;
  /** The view the dial is placed with. */
  view: CanvasView;
  isDark?: boolean;
  onStart(e: ReactMouseEvent): void;
  onPointerMove?(e: ReactMouseEvent): void;
}

function DialButton({ dial, view, isDark = true, onStart, onPointerMove, label, hint, icon, testId }: BatchConnectButtonProps & { label: string; hint: string; icon: ReactNode; testId: string }) {
  const [hover, setHover] = useState(false);
  const left = dial.position.x * view.zoom + view.x;
  const top = dial.position.y * view.zoom + view.y;
  return (
    <div
      className="absolute z-30 flex flex-col items-center"
      style={{ left, top, transform: "translate(-50%, -50%)" }}
      data-canvas-overlay="true"
      data-testid={testId}
    >
      <button
        type="button"
        className={`flex items-center justify-center gap-2 rounded-full border shadow-xl transition-[width] select-none ${
          isDark ? "border-sky-400/60 bg-zinc-900 text-sky-300 hover:bg-zinc-800" : "border-sky-500/60 bg-white text-sky-600 hover:bg-sky-50"
        }`}
        style={{ height: DIAL_SIZE, minWidth: DIAL_SIZE, padding: hover ? "0 16px" : 0, cursor: "crosshair" }}
        onMouseEnter={() => setHover(true)}
        onMouseLeave={() => setHover(false)}
        onMouseDown={onStart}
        onMouseMove={onPointerMove}
      >
        {icon}
        {hover && <span className="text-xs font-medium whitespace-nowrap">{label}</span>}
      </button>
      {!hover && (
        <span className={`pointer-events-none absolute top-full mt-1.5 text-[11px] whitespace-nowrap ${isDark ? "text-zinc-400" : "text-zinc-500"}`}>{hint}</span>
      )}
    </div>
  );
}

export function BatchConnectButton(p: BatchConnectButtonProps) {
  const n = p.dial.ids.length;
  return <DialButton {...p} label={`批量连接 (${n})`} hint={`拖拽连接 ${n} 个图片`} icon={<GitMerge size={20} />} testId="batch-connect-dial" />;
}

export function ReverseBatchConnectButton(p: BatchConnectButtonProps) {
  const n = p.dial.ids.length;
  return <DialButton {...p} label={`反向批量连接 (${n})`} hint={`拖拽源节点连接到 ${n} 个目标`} icon={<GitFork size={20} />} testId="reverse-batch-connect-dial" />;
}
