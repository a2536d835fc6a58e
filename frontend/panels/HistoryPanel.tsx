// The generation history as a virtualised grid of cards, docked at the left or floating.
import { Layers, PanelLeftClose, PictureInPicture2, RefreshCw, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useState, type MouseEvent as ReactMouseEvent, type RefObject } from "react";
import { useLatest } from "../common/useLatest";
import type { HistoryItem } from "../editor/types";
import type { HistoryContextMenuState } from "./canvasMenus";
import { dedupeHistory } from "./history/cardText";
import { HistoryVirtualList } from "./history/HistoryVirtualList";
import { SidePanelShell } from "./SidePanelShell";
import type { CanvasView, ClosableSlot, FloatingSwitches, HistoryAccess, HistoryRefreshServices, LightboxSetters, Setter } from "./slotTypes";

export interface HistoryPanelProps extends ClosableSlot, FloatingSwitches, HistoryAccess, LightboxSetters, HistoryRefreshServices {
  isOpen: boolean;
  onOpenBatchManage(): void;
  setHistoryContextMenu: Setter<HistoryContextMenuState>;
  onLocateToNode?(item: HistoryItem): void;
  handleRefreshMjImage?(item: HistoryItem): void;
  /** The canvas and its view, to place the history menu's new nodes under the pointer. */
  canvasRef?: RefObject<HTMLDivElement>;
  view?: CanvasView;
}

export const HISTORY_BOUNDS_KEY = "historyPanelFloatBounds";
export const HISTORY_DEFAULT_BOUNDS = { x: 24, y: 72, w: 340, h: 560 };
export const HISTORY_LIMITS = { minWidth: 260, maxWidth: 640, minHeight: 320, maxHeight: (win: { height: number }) => win.height * 0.9 };
export const REFRESH_AFTER_OPEN_MS = 100;

/** The history menu's state for a right-click: the pointer in the window and on the canvas. */
export function historyMenuAt(e: Pick<ReactMouseEvent, "clientX" | "clientY">, canvas: { left: number; top: number } | null, view: CanvasView, item: HistoryItem): HistoryContextMenuState {
  const left = canvas?.left ?? 0;
  const top = canvas?.top ?? 0;
  return { visible: true, x: e.clientX, y: e.clientY, worldX: (e.clientX - left - view.x) / view.zoom, worldY: (e.clientY - top - view.y) / view.zoom, item };
}

export default function HistoryPanel(props: HistoryPanelProps) {
  const { isDark, isOpen, isFloating, onFloat, onDock, onClose, history, setHistory, setHistoryContextMenu, canvasRef, view } = props;
  const [refresh, setRefresh] = useState(0);
  const items = useMemo(() => dedupeHistory(history), [history]);

  // Every card reads its local thumbnails again shortly after each opening.
  useEffect(() => {
    if (!isOpen) return;
    const t = setTimeout(() => setRefresh((n) => n + 1), REFRESH_AFTER_OPEN_MS);
    return () => clearTimeout(t);
  }, [isOpen]);

  // Read when clicked, so a pan does not draw the cards again.
  const viewRef = useLatest(view);
  const onHistoryContextMenu = useCallback(
    (e: ReactMouseEvent, item: HistoryItem) =>
      setHistoryContextMenu(historyMenuAt(e, canvasRef?.current?.getBoundingClientRect() ?? null, viewRef.current ?? { x: 0, y: 0, zoom: 1 }, item)),
    [setHistoryContextMenu, canvasRef, viewRef],
  );

  const button = "rounded p-1 opacity-70 hover:opacity-100";
  const header = (
    <div className="flex items-center gap-1 text-xs">
      <span className="flex-1 truncate font-medium">生成历史</span>
      <button type="button" title="刷新缩略图" className={button} onClick={() => setRefresh((n) => n + 1)}>
        <RefreshCw size={13} />
      </button>
      <button type="button" title="批量管理" className={button} onClick={props.onOpenBatchManage}>
        <Layers size={13} />
      </button>
      {!isFloating && (
        <button type="button" title="弹出为悬浮窗口" className={button} onClick={onFloat}>
          <PictureInPicture2 size={13} />
        </button>
      )}
      <button type="button" title={isFloating ? "收起为侧边栏" : "关闭"} className={button} onClick={isFloating ? onDock : onClose}>
        {isFloating ? <PanelLeftClose size={13} /> : <X size={13} />}
      </button>
    </div>
  );
  return (
    <SidePanelShell
      panelId="history-panel"
      isOpen={isOpen}
      isFloating={isFloating}
      isDark={isDark}
      storageKey={HISTORY_BOUNDS_KEY}
      defaultBounds={HISTORY_DEFAULT_BOUNDS}
      {...HISTORY_LIMITS}
      header={header}
    >
      <HistoryVirtualList
        history={items}
        isDark={isDark}
        thumbnailsRefreshTrigger={refresh}
        onSetHistory={setHistory}
        onSetLightboxItem={props.setLightboxItem}
        onSetLightboxOpen={props.setLightboxOpen}
        onHistoryContextMenu={onHistoryContextMenu}
        onRefreshMjImage={props.handleRefreshMjImage}
        onLocateToNode={props.onLocateToNode}
        handleRefreshVideo={props.handleRefreshVideo}
        handleRefreshAudio={props.handleRefreshAudio}
        handleRefreshComfyTask={props.handleRefreshComfyTask}
      />
    </SidePanelShell>
  );
}
