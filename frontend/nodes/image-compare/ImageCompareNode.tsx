// Two connected images laid over each other, the first left of a draggable divider, the second
// right of it.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type TouchEvent as ReactTouchEvent } from "react";
import type { NodeRecord } from "../../common/records";
import { useLatest } from "../../common/useLatest";
import type { NodeComponentProps } from "../../editor/nodeComponentProps";
import { assetStore } from "../../media/assetStore";
import { getDisplaySafeImageUrlSync } from "../../media/blobSerialization";
import { drawCanvasToImage } from "../../media/canvasRender";
import { useLazyContents } from "../../media/useLazyContent";
import {
  boardOf, CANVAS_NODE_PREFIX, compareSides, dividerPercent, movedEnough, RESIZE_HANDLE_SELECTOR, resolveSide, SETTLE_MS, storedComparePos,
  type ResolvedSide,
} from "./compare";

export type ImageCompareProps = Pick<NodeComponentProps, "node" | "updateNode"> &
  Partial<Pick<NodeComponentProps, "getConnectedInputImages" | "nodes" | "dataVersion" | "isCompactMode" | "onCompactModeImageClick">>;

const NO_NODES: NodeRecord[] = [];
const CHECKERBOARD = {
  backgroundColor: "#2a2a2a",
  backgroundImage:
    "linear-gradient(45deg, #3a3a3a 25%, transparent 25%), linear-gradient(-45deg, #3a3a3a 25%, transparent 25%), linear-gradient(45deg, transparent 75%, #3a3a3a 75%), linear-gradient(-45deg, transparent 75%, #3a3a3a 75%)",
  backgroundSize: "40px 40px",
  backgroundPosition: "0 0, 0 20px, 20px -20px, -20px 0",
};

const revoke = (side: ResolvedSide | null) => {
  if (side?.owned) URL.revokeObjectURL(side.url);
};

const drawBoard = (canvasData: unknown, width: number, height: number) => drawCanvasToImage(canvasData, width, height, false, true);
const displaySafe = (dataUrl: string) => getDisplaySafeImageUrlSync(dataUrl);
const assetUrl = (id: string) => assetStore.getAssetUrl(id);

interface SideState {
  side: ResolvedSide | null;
  /** A drawing is being rendered for this side. */
  drawing: boolean;
}

/**
 * One side's shown URL, resolved once its input has been still for a while; a later resolution
 * discards an earlier one, and URLs made here are revoked once replaced or on unmount.
 */
function useResolvedSide(reference: string | null, nodes: readonly NodeRecord[], dataVersion: number): SideState {
  const [state, setState] = useState<SideState>({ side: null, drawing: false });
  const current = useRef<ResolvedSide | null>(null);
  const latestNodes = useLatest(nodes);
  const board = reference ? boardOf(reference, nodes) : null;
  const isBoard = reference?.startsWith(CANVAS_NODE_PREFIX) ?? false;
  // A drawing follows its board's data and the document's version; other references only themselves.
  const boardKey = isBoard ? [board?.settings.canvasData, board?.width, board?.height, dataVersion] : null;
  const [canvasData, width, height, version] = boardKey ?? [];

  useEffect(() => {
    if (reference === null) {
      // The input went away: so does what it showed.
      revoke(current.current);
      current.current = null;
      setState({ side: null, drawing: false });
      return;
    }
    let live = true;
    if (isBoard) setState((s) => (s.drawing ? s : { ...s, drawing: true }));
    const timer = setTimeout(() => {
      resolveSide(reference, { nodes: latestNodes.current, drawBoard, assetUrl, displaySafe })
        .then((side) => {
          if (!live) return revoke(side);
          revoke(current.current);
          current.current = side;
          setState({ side, drawing: false });
        })
        .catch((error: unknown) => {
          console.error("[ImageCompare] 解析图片失败:", error);
          if (live) setState((s) => ({ ...s, drawing: false }));
        });
    }, SETTLE_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [reference, isBoard, canvasData, width, height, version, latestNodes]);

  useEffect(
    () => () => {
      revoke(current.current);
      current.current = null;
    },
    [],
  );
  return reference === null ? { side: null, drawing: false } : state;
}

export function ImageCompareNode({ node, updateNode, getConnectedInputImages, nodes = NO_NODES, dataVersion = 0, isCompactMode, onCompactModeImageClick }: ImageCompareProps) {
  const container = useRef<HTMLDivElement>(null);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the inputs are read again on every document change
  const inputs = useMemo(() => getConnectedInputImages?.(node.id) ?? [], [getConnectedInputImages, node.id, dataVersion]);
  const sides = compareSides(inputs);
  const loaded = useLazyContents(sides ?? [], { useOriginal: true });
  const leftLoad = loaded[0];
  const rightLoad = loaded[1];
  const ready = (l: typeof leftLoad) => (l && !l.isLoading && l.content ? l.content : null);
  // One input shows on both sides: it is resolved (and drawn) once.
  const single = sides !== null && sides[0] === sides[1];
  const left = useResolvedSide(ready(leftLoad), nodes, dataVersion);
  const ownRight = useResolvedSide(single ? null : ready(rightLoad), nodes, dataVersion);
  const right = single ? left : ownRight;

  const stored = storedComparePos(node.settings.comparePos);
  const [pos, setPos] = useState(stored);
  const written = useRef(stored);
  const dragging = useRef(false);
  const latestNode = useLatest(node);
  useEffect(() => {
    if (dragging.current) return;
    setPos(stored);
    written.current = stored;
  }, [stored]);

  const moveTo = useCallback(
    (clientX: number) => {
      const box = container.current?.getBoundingClientRect();
      if (!box) return;
      const next = dividerPercent(clientX, box.left, box.width);
      setPos(next);
      if (!movedEnough(written.current, next)) return;
      written.current = next;
      const n = latestNode.current;
      updateNode(n.id, { settings: { ...n.settings, comparePos: next } });
    },
    [updateNode, latestNode],
  );

  useEffect(() => {
    const onMove = (e: MouseEvent) => {
      if (dragging.current) moveTo(e.clientX);
    };
    const onTouchMove = (e: TouchEvent) => {
      const t = e.touches[0];
      if (dragging.current && t) moveTo(t.clientX);
    };
    const end = () => {
      dragging.current = false;
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", end);
    window.addEventListener("touchmove", onTouchMove);
    window.addEventListener("touchend", end);
    window.addEventListener("touchcancel", end);
    return () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", end);
      window.removeEventListener("touchmove", onTouchMove);
      window.removeEventListener("touchend", end);
      window.removeEventListener("touchcancel", end);
    };
  }, [moveTo]);

  const onPress = (target: EventTarget, stop: () => void): boolean => {
    if (target instanceof Element && target.closest(RESIZE_HANDLE_SELECTOR)) return false;
    // The press moves the divider, not the node.
    stop();
    dragging.current = true;
    return true;
  };
  const onMouseDown = (e: ReactMouseEvent) => {
    if (e.button !== 0) return;
    onPress(e.target, () => e.stopPropagation());
  };
  const onTouchStart = (e: ReactTouchEvent) => {
    const t = e.touches[0];
    if (t && onPress(e.target, () => e.stopPropagation())) moveTo(t.clientX);
  };
  const onClick = (e: ReactMouseEvent) => {
    if (isCompactMode && !(e.ctrlKey || e.metaKey)) onCompactModeImageClick?.(node.id);
  };

  if (!sides) {
    return (
      <div className="flex h-full items-center justify-center text-xs text-zinc-500 select-none" data-testid="image-compare-empty">
        连接图片以对比
      </div>
    );
  }
  const busy = left.drawing || right.drawing ? "正在生成画板预览…" : leftLoad?.isLoading || rightLoad?.isLoading ? "正在加载原图…" : null;
  return (
    <div
      ref={container}
      className="relative h-full w-full cursor-ew-resize overflow-hidden select-none"
      style={CHECKERBOARD}
      data-testid="image-compare"
      data-compare-pos={pos}
      onMouseDown={onMouseDown}
      onTouchStart={onTouchStart}
      onClick={onClick}
    >
      {left.side && (
        <img src={left.side.url} alt="原始" draggable={false} data-side="left" className="pointer-events-none absolute inset-0 h-full w-full object-contain" style={{ clipPath: `inset(0 ${100 - pos}% 0 0)` }} />
      )}
      {right.side && (
        <img src={right.side.url} alt="生成" draggable={false} data-side="right" className="pointer-events-none absolute inset-0 h-full w-full object-contain" style={{ clipPath: `inset(0 0 0 ${pos}%)` }} />
      )}
      <div className="pointer-events-none absolute top-0 bottom-0 w-0.5 -translate-x-1/2 bg-white/90" style={{ left: `${pos}%` }}>
        <div className="absolute top-1/2 left-1/2 h-6 w-6 -translate-x-1/2 -translate-y-1/2 rounded-full border-2 border-white bg-zinc-900/70" />
      </div>
      <span className="pointer-events-none absolute bottom-2 left-2 rounded bg-black/60 px-1.5 py-0.5 text-[10px] text-white">原始</span>
      <span className="pointer-events-none absolute right-2 bottom-2 rounded bg-black/60 px-1.5 py-0.5 text-[10px] text-white">生成</span>
      {busy && (
        <div className="pointer-events-none absolute inset-x-0 top-2 text-center text-[11px] text-zinc-300" data-testid="image-compare-busy">
          {busy}
        </div>
      )}
    </div>
  );
}
