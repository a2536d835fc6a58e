// A floating panel: a fixed box at stored bounds, moved by the grip at the start of its header and
// resized by edge and corner grips. The gesture lives in a ref; the bounds are stored on release.
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { GripVertical } from "lucide-react";
import { isDrag, movedBounds, parseStoredBounds, resizedBounds, type FloatBounds, type FloatGrip, type FloatLimits, type WindowSize } from "./floatingBounds";

export type { FloatBounds, FloatGrip } from "./floatingBounds";

export interface FloatingFrameLimits {
  minWidth: number;
  maxWidth: number;
  minHeight: number;
  /** Read at every use, since it follows the window. */
  maxHeight(win: WindowSize): number;
}

export interface FloatingFrameProps extends FloatingFrameLimits {
  storageKey: string;
  defaultBounds(win: WindowSize): FloatBounds;
  grips?: readonly FloatGrip[];
  header: ReactNode;
  children?: ReactNode;
  isDark?: boolean;
  onBoundsChange?(bounds: FloatBounds): void;
  testId?: string;
}

const GRIP_TITLES: Record<FloatGrip, string> = { right: "拖拽调整宽度", bottom: "拖拽调整高度", corner: "拖拽缩放" };
const GRIP_CLASSES: Record<FloatGrip, string> = {
  right: "absolute right-0 top-0 h-full w-1.5 cursor-ew-resize",
  bottom: "absolute bottom-0 left-0 h-1.5 w-full cursor-ns-resize",
  corner: "absolute bottom-0 right-0 h-3 w-3 cursor-nwse-resize",
};

export const windowSize = (): WindowSize => ({ width: window.innerWidth, height: window.innerHeight });

export function frameLimits(l: FloatingFrameLimits, win: WindowSize = windowSize()): FloatLimits {
  return { minWidth: l.minWidth, maxWidth: l.maxWidth, minHeight: l.minHeight, maxHeight: l.maxHeight(win) };
}

/** The stored bounds under `key`, else the defaults; a failing read counts as nothing stored. */
export function loadFloatBounds(key: string, limits: FloatLimits, defaults: FloatBounds): FloatBounds {
  let text: string | null = null;
  try {
    text = window.localStorage.getItem(key);
  } catch (e) {
    console.warn("[FloatingFrame] 读取位置失败:", e);
  }
  return parseStoredBounds(text, limits) ?? defaults;
}

/** Stores the bounds; a refused write keeps them in memory only. */
export function saveFloatBounds(key: string, bounds: FloatBounds): void {
  try {
    window.localStorage.setItem(key, JSON.stringify(bounds));
  } catch (e) {
    console.warn("[FloatingFrame] 保存位置失败:", e);
  }
}

type Gesture = { kind: "move" | FloatGrip; startX: number; startY: number; start: FloatBounds; dragged: boolean };

export function FloatingFrame(props: FloatingFrameProps) {
  const { storageKey, grips = ["right", "bottom", "corner"], header, children, isDark = true, onBoundsChange, testId } = props;
  const limitsRef = useRef(props);
  limitsRef.current = props;
  const [bounds, setBounds] = useState<FloatBounds>(() => {
    const win = windowSize();
    return loadFloatBounds(storageKey, frameLimits(props, win), props.defaultBounds(win));
  });
  const boundsRef = useRef(bounds);
  boundsRef.current = bounds;
  const gesture = useRef<Gesture | null>(null);
  // Set when a move ends as a drag: the click that follows is not a click.
  const swallowClick = useRef(false);
  const [active, setActive] = useState(false);

  useEffect(() => {
    if (!active) return;
    const onMove = (e: MouseEvent) => {
      const g = gesture.current;
      if (!g) return;
      const dx = e.clientX - g.startX;
      const dy = e.clientY - g.startY;
      if (g.kind === "move") {
        if (!g.dragged && !isDrag(dx, dy)) return;
        g.dragged = true;
        setBounds(movedBounds(g.start, dx, dy, windowSize()));
      } else {
        setBounds(resizedBounds(g.start, g.kind, dx, dy, frameLimits(limitsRef.current)));
      }
    };
    const onUp = () => {
      const g = gesture.current;
      gesture.current = null;
      setActive(false);
      if (!g) return;
      if (g.kind === "move" && !g.dragged) return;
      if (g.kind === "move") {
        swallowClick.current = true;
        // A release that makes no click must not cost the next click.
        window.setTimeout(() => (swallowClick.current = false), 0);
      }
      saveFloatBounds(storageKey, boundsRef.current);
      onBoundsChange?.(boundsRef.current);
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
    return () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
    };
  }, [active, storageKey, onBoundsChange]);

  const begin = useCallback((kind: Gesture["kind"]) => (e: ReactMouseEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    gesture.current = { kind, startX: e.clientX, startY: e.clientY, start: boundsRef.current, dragged: false };
    setActive(true);
  }, []);

  const onClickCapture = (e: ReactMouseEvent) => {
    if (!swallowClick.current) return;
    swallowClick.current = false;
    if ((e.target as Element | null)?.closest?.("button")) return;
    e.stopPropagation();
    e.preventDefault();
  };

  const skin = isDark ? "bg-zinc-900/95 text-zinc-100 border-zinc-700" : "bg-white/95 text-zinc-900 border-zinc-200";
  return (
    <div
      data-testid={testId}
      data-floating-frame=""
      className={`fixed z-[60] flex flex-col overflow-hidden rounded-xl border shadow-2xl ${skin}`}
      style={{ left: bounds.x, top: bounds.y, width: bounds.w, height: bounds.h }}
      onClickCapture={onClickCapture}
    >
      <div className="flex shrink-0 items-center gap-1 border-b border-inherit px-1.5 py-1">
        <span title="拖拽移动" data-grip="move" className="cursor-move rounded p-0.5 opacity-60 hover:opacity-100" onMouseDown={begin("move")}>
          <GripVertical size={14} />
        </span>
        <div className="min-w-0 flex-1">{header}</div>
      </div>
      <div className="min-h-0 flex-1 overflow-hidden">{children}</div>
      {grips.map((g) => (
        <div key={g} title={GRIP_TITLES[g]} data-grip={g} className={GRIP_CLASSES[g]} onMouseDown={begin(g)} />
      ))}
    </div>
  );
}
