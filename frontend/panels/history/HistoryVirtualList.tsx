// The history as a virtualised grid: only the visible rows and two on each side are drawn, and
// scroll positions are taken once per animation frame.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { HistoryItem } from "../../editor/types";
import { HistoryItemCard, type HistoryCardCallbacks } from "./HistoryItemCard";
import { cardBox, historyGridLayout } from "./gridLayout";

export interface HistoryVirtualListProps extends HistoryCardCallbacks {
  history: readonly HistoryItem[];
  isDark: boolean;
  thumbnailsRefreshTrigger: number;
}

export const INITIAL_BOX = { width: 300, height: 500 };

export function HistoryVirtualList({ history, isDark, thumbnailsRefreshTrigger, ...callbacks }: HistoryVirtualListProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const [box, setBox] = useState(INITIAL_BOX);
  const [scrollTop, setScrollTop] = useState(0);
  const frame = useRef<number | null>(null);

  useLayoutEffect(() => {
    const el = boxRef.current;
    if (!el) return;
    const measure = () => {
      const { clientWidth, clientHeight } = el;
      if (clientWidth > 0 && clientHeight > 0) setBox((b) => (b.width === clientWidth && b.height === clientHeight ? b : { width: clientWidth, height: clientHeight }));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  useEffect(() => () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
  }, []);

  const onScroll = () => {
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      setScrollTop(boxRef.current?.scrollTop ?? 0);
    });
  };

  const grid = historyGridLayout(box.width, box.height, scrollTop, history.length);
  const cards = [];
  for (let i = grid.first; i <= grid.last; i++) {
    const item = history[i];
    if (!item) continue;
    const at = cardBox(i, grid);
    const style = at.width === null ? { top: at.top, left: at.left, right: 8 } : { top: at.top, left: at.left, width: at.width };
    cards.push(
      <HistoryItemCard key={item.id} item={item} index={i} isDark={isDark} gridLayout={at.layout} thumbnailsRefreshTrigger={thumbnailsRefreshTrigger} style={style} {...callbacks} />,
    );
  }
  return (
    <div ref={boxRef} data-testid="history-scroll" className="h-full overflow-y-auto" onScroll={onScroll}>
      {history.length === 0 ? (
        <div className="py-10 text-center text-xs opacity-50">暂无生成历史</div>
      ) : (
        <div className="relative" style={{ height: grid.contentHeight }}>
          {cards}
        </div>
      )}
    </div>
  );
}
