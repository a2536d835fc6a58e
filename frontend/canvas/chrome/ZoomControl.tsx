// Zoom read-out with a lock and a panel: steps, a logarithmic slider and a typed percentage.
import { Lock, LockOpen, Minus, Plus, X } from "lucide-react";
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { MAX_ZOOM, MIN_ZOOM, parseZoomPercent, sliderPercent, zoomAtFraction, zoomIn, zoomOut } from "./zoomMath";

export interface ZoomControlProps {
  zoom: number;
  onZoomChange(zoom: number): void;
  isDark: boolean;
  minZoom?: number;
  maxZoom?: number;
  isZoomLocked?: boolean;
  onZoomLockChange?(locked: boolean): void;
  useFastTooltip?: boolean;
}

export function tipProps(tip: string, fast: boolean | undefined) {
  return fast ? { "data-tip": tip } : { title: tip };
}

function IconButton({ tip, fast, onClick, children, testId, isDark }: { tip: string; fast?: boolean | undefined; onClick(): void; children: ReactNode; testId?: string; isDark: boolean }) {
  return (
    <button
      type="button"
      {...tipProps(tip, fast)}
      aria-label={tip}
      data-testid={testId}
      className={`flex h-7 w-7 items-center justify-center rounded-md ${isDark ? "text-zinc-400 hover:bg-zinc-800 hover:text-zinc-100" : "text-zinc-600 hover:bg-zinc-200 hover:text-zinc-900"}`}
      onClick={(e) => {
        e.preventDefault();
        e.stopPropagation();
        onClick();
      }}
    >
      {children}
    </button>
  );
}

export function ZoomControl({ zoom, onZoomChange, isDark, minZoom = MIN_ZOOM, maxZoom = MAX_ZOOM, isZoomLocked, onZoomLockChange, useFastTooltip }: ZoomControlProps) {
  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState<string | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const trackRef = useRef<HTMLDivElement>(null);
  const percent = `${Math.round(zoom * 100)}%`;

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!rootRef.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);

  const fromTrack = (clientX: number) => {
    const r = trackRef.current?.getBoundingClientRect();
    if (!r || r.width <= 0) return;
    onZoomChange(zoomAtFraction((clientX - r.left) / r.width, minZoom, maxZoom));
  };
  const onTrackDown = (e: ReactMouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    fromTrack(e.clientX);
    const move = (m: MouseEvent) => fromTrack(m.clientX);
    const up = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };
  const commitTyped = () => {
    if (editing === null) return;
    const z = parseZoomPercent(editing);
    if (z !== null) onZoomChange(z);
    setEditing(null);
  };

  const panelTone = isDark ? "border-zinc-800 bg-zinc-900 text-zinc-200" : "border-zinc-200 bg-white text-zinc-800";
  return (
    <div ref={rootRef} className="relative flex items-center gap-0.5" data-testid="zoom-control" onMouseDown={(e) => e.stopPropagation()}>
      {onZoomLockChange && (
        <IconButton tip={isZoomLocked ? "解锁缩放" : "锁定缩放"} fast={useFastTooltip} isDark={isDark} onClick={() => onZoomLockChange(!isZoomLocked)} testId="zoom-lock">
          {isZoomLocked ? <Lock size={14} /> : <LockOpen size={14} />}
        </IconButton>
      )}
      <span
        data-testid="zoom-readout"
        {...tipProps("双击打开缩放控制面板", useFastTooltip)}
        className={`w-12 cursor-default text-center text-xs tabular-nums select-none ${isDark ? "text-zinc-300" : "text-zinc-700"}`}
        onDoubleClick={(e) => {
          e.stopPropagation();
          setOpen(true);
        }}
      >
        {percent}
      </span>
      {open && (
        <div className={`fixed top-[60px] right-4 z-[60] flex min-w-[220px] items-center gap-1.5 rounded-xl border p-2 shadow-2xl ${panelTone}`} data-testid="zoom-panel">
          <IconButton tip="缩小" fast={useFastTooltip} isDark={isDark} onClick={() => onZoomChange(zoomOut(zoom, minZoom))} testId="zoom-out">
            <Minus size={14} />
          </IconButton>
          <div ref={trackRef} className="relative h-5 flex-1 cursor-pointer" onMouseDown={onTrackDown} data-testid="zoom-slider">
            <div className={`absolute top-1/2 right-0 left-0 h-1 -translate-y-1/2 rounded-full ${isDark ? "bg-zinc-700" : "bg-zinc-200"}`} />
            <div
              className={`absolute top-1/2 left-0 h-1 -translate-y-1/2 rounded-full ${isDark ? "bg-zinc-300" : "bg-zinc-700"}`}
              style={{ width: `${sliderPercent(zoom, minZoom, maxZoom)}%` }}
            />
            <div
              className={`absolute top-1/2 h-3 w-3 -translate-x-1/2 -translate-y-1/2 rounded-full ${isDark ? "bg-white" : "bg-zinc-900"}`}
              style={{ left: `${sliderPercent(zoom, minZoom, maxZoom)}%` }}
            />
          </div>
          {editing === null ? (
            <span
              className="w-11 text-center text-xs tabular-nums"
              {...tipProps("双击输入自定义缩放比例", useFastTooltip)}
              onDoubleClick={() => setEditing(String(Math.round(zoom * 100)))}
              data-testid="zoom-percent"
            >
              {percent}
            </span>
          ) : (
            <input
              autoFocus
              type="number"
              min={10}
              max={300}
              value={editing}
              data-testid="zoom-input"
              className={`w-14 rounded border px-1 text-xs ${isDark ? "border-zinc-700 bg-zinc-950" : "border-zinc-300 bg-white"}`}
              onChange={(e) => setEditing(e.target.value)}
              onBlur={commitTyped}
              onKeyDown={(e) => {
                if (e.key === "Enter") commitTyped();
                else if (e.key === "Escape") setEditing(null);
              }}
            />
          )}
          <IconButton tip="放大" fast={useFastTooltip} isDark={isDark} onClick={() => onZoomChange(zoomIn(zoom, maxZoom))} testId="zoom-in">
            <Plus size={14} />
          </IconButton>
          <IconButton tip="关闭" fast={useFastTooltip} isDark={isDark} onClick={() => setOpen(false)}>
            <X size={14} />
          </IconButton>
        </div>
      )}
    </div>
  );
}
