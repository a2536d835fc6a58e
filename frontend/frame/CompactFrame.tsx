// The frame around the nodes in compact mode: a label, a way out, and a handle per corner that
// scales every node in it. Drawn in canvas units inside the content layer.
import { X } from "lucide-react";
import { useEffect, useRef, type MouseEvent as ReactMouseEvent } from "react";
import type { Rect } from "../canvas/types";
import { COMPACT_CORNERS, resizeBoxByCorner, type CompactCorner } from "./compactGeometry";

export interface CompactFrameProps {
  box: Rect;
  zoom: number;
  isDark: boolean;
  label: string;
  onLabelChange(label: string): void;
  onExit(): void;
  /** The box the set is to fill now; called at most once per animation frame while a corner is dragged. */
  onScale(box: Rect): void;
}

const HANDLE_PX = 10;
const OUTLINE_GAP_PX = 6;
// Above node frames, also a dragged one.
const CONTROLS_Z = 60;
const CURSORS: Record<CompactCorner, string> = { nw: "nwse-resize", se: "nwse-resize", ne: "nesw-resize", sw: "nesw-resize" };

/** A corner of the box pushed `out` further out, where the outline draws it. */
function cornerPoint(box: Rect, c: CompactCorner, out: number): { x: number; y: number } {
  const west = c === "nw" || c === "sw";
  const north = c === "nw" || c === "ne";
  return { x: west ? box.x - out : box.x + box.width + out, y: north ? box.y - out : box.y + box.height + out };
}

const stop = (e: ReactMouseEvent) => e.stopPropagation();

export function CompactFrame({ box, zoom, isDark, label, onLabelChange, onExit, onScale }: CompactFrameProps) {
  const endDrag = useRef<(() => void) | null>(null);
  useEffect(() => () => endDrag.current?.(), []);

  const startCornerDrag = (e: ReactMouseEvent, corner: CompactCorner) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    endDrag.current?.();
    const start = { x: e.clientX, y: e.clientY };
    const startBox = { ...box };
    const scale = zoom || 1;
    let frame = 0;
    let pending: Rect | null = null;
    const flush = () => {
      frame = 0;
      if (pending) onScale(pending);
      pending = null;
    };
    const onMove = (m: MouseEvent) => {
      pending = resizeBoxByCorner(startBox, corner, (m.clientX - start.x) / scale, (m.clientY - start.y) / scale);
      if (!frame) frame = requestAnimationFrame(flush);
    };
    const finish = () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
      document.body.classList.remove("canvas-interacting");
      if (frame) cancelAnimationFrame(frame);
      endDrag.current = null;
    };
    const onUp = (u: MouseEvent) => {
      onMove(u);
      finish();
      flush();
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
    document.body.classList.add("canvas-interacting");
    endDrag.current = finish;
  };

  const accent = isDark ? "rgba(56, 189, 248, 0.75)" : "rgba(37, 99, 235, 0.75)";
  const tint = isDark ? "rgba(56, 189, 248, 0.06)" : "rgba(37, 99, 235, 0.06)";
  const inv = 1 / (zoom || 1);
  return (
    <div data-testid="compact-frame" className="pointer-events-none absolute" style={{ left: box.x, top: box.y, width: box.width, height: box.height }}>
      {/* The tint lies under the nodes; the label and the handles above them. */}
      <div
        className="absolute inset-0"
        style={{ borderRadius: 12 * inv, outline: `${2 * inv}px solid ${accent}`, outlineOffset: OUTLINE_GAP_PX * inv, background: tint, zIndex: 1 }}
      />
      <div
        data-canvas-overlay
        className={`pointer-events-auto absolute left-0 top-0 flex items-center gap-1 rounded-md px-1 py-0.5 text-xs ${isDark ? "bg-zinc-900/80 text-zinc-200" : "bg-white/90 text-zinc-700"}`}
        style={{ transform: `scale(${inv}) translateY(calc(-100% - 28px))`, transformOrigin: "0 0", zIndex: CONTROLS_Z }}
        onMouseDown={stop}
        onDoubleClick={stop}
      >
        <input
          data-testid="compact-label"
          className="w-32 border-0 bg-transparent px-1 outline-none placeholder:text-zinc-500"
          placeholder="标签"
          value={label}
          onChange={(e) => onLabelChange(e.target.value)}
        />
        <button
          type="button"
          title="退出简洁模式"
          className={`flex h-5 w-5 items-center justify-center rounded ${isDark ? "hover:bg-zinc-700" : "hover:bg-zinc-200"}`}
          onClick={(e) => {
            e.stopPropagation();
            onExit();
          }}
        >
          <X size={12} />
        </button>
      </div>
      {COMPACT_CORNERS.map((c) => {
        const p = cornerPoint({ x: 0, y: 0, width: box.width, height: box.height }, c, (OUTLINE_GAP_PX + 1) * inv);
        return (
          <div
            key={c}
            data-canvas-overlay
            data-compact-corner={c}
            title="拖拽拉伸"
            className="pointer-events-auto absolute"
            style={{
              left: p.x - (HANDLE_PX / 2) * inv,
              top: p.y - (HANDLE_PX / 2) * inv,
              width: HANDLE_PX * inv,
              height: HANDLE_PX * inv,
              background: isDark ? "#0ea5e9" : "#2563eb",
              border: `${inv}px solid ${isDark ? "#09090b" : "#ffffff"}`,
              cursor: CURSORS[c],
              zIndex: CONTROLS_Z,
            }}
            onMouseDown={(e) => startCornerDrag(e, c)}
          />
        );
      })}
    </div>
  );
}
