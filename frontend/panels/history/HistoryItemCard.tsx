// One card of the history grid: the result or its state, the title, the buttons and the footer.
// Dragged onto the canvas it carries the item; right-clicked it opens the history menu.
import { Copy, Crop, ImageIcon, LocateFixed, Play, RefreshCw, StopCircle, Trash2 } from "lucide-react";
import { memo, useEffect, useState, type CSSProperties, type DragEvent, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { onFrameEvent, dispatchFrameEvent } from "../../editor/events";
import type { HistoryItem, HistoryUpdate, LightboxItem } from "../../editor/types";
import { deleteHistoryItemAssets } from "../../media/historyItemAssets";
import { getVideoDisplayUrl } from "../../media/mediaHosts";
import { useLazyContent, useLazyContents } from "../../media/useLazyContent";
import { AudioPlayer } from "../../ui/AudioPlayer";
import { audioToMp3 } from "../downloads/mp3";
import { CircularProgress } from "../../ui/CircularProgress";
import type { HistoryRefreshServices } from "../slotTypes";
import { CANCELLED_TEXT, durationText, errorText, recutTitle, RH_COMFY_MODEL, taskIdText, timeText, titleText } from "./cardText";
import { useCardMedia } from "./cardMedia";
import { CARD_HEIGHT, type HistoryGridLayout } from "./gridLayout";

export interface HistoryCardCallbacks extends HistoryRefreshServices {
  onSetHistory(update: HistoryUpdate): void;
  onSetLightboxItem(item: LightboxItem | null): void;
  onSetLightboxOpen(open: boolean): void;
  onHistoryContextMenu?(e: ReactMouseEvent, item: HistoryItem): void;
  onRefreshMjImage?(item: HistoryItem): void;
  onLocateToNode?(item: HistoryItem): void;
}

export interface HistoryItemCardProps extends HistoryCardCallbacks {
  item: HistoryItem;
  index: number;
  isDark: boolean;
  gridLayout: HistoryGridLayout;
  thumbnailsRefreshTrigger: number;
  style?: CSSProperties;
}

export const DRAG_PICTURE_SIZE = 80;

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((s): s is string => typeof s === "string" && s !== "") : []);

/** The drag payload: the item's media links, with the shown address as `url`. */
export function historyDragPayload(item: HistoryItem, url: string | undefined): string {
  const { id, type, prompt, width, height, modelName, mjImages, selectedMjImageIndex, _assetId, _mjAssetIds } = item;
  return JSON.stringify({ type: "history-item", item: { id, url, type, prompt, width, height, modelName, mjImages, selectedMjImageIndex, _assetId, _mjAssetIds } });
}

function dragPicture(e: DragEvent, url: string): void {
  const img = document.createElement("img");
  img.src = url;
  Object.assign(img.style, { position: "fixed", top: "-1000px", left: "-1000px", width: `${DRAG_PICTURE_SIZE}px`, height: `${DRAG_PICTURE_SIZE}px`, objectFit: "cover", borderRadius: "4px", opacity: "0.8" });
  document.body.appendChild(img);
  try {
    e.dataTransfer.setDragImage(img, DRAG_PICTURE_SIZE / 2, DRAG_PICTURE_SIZE / 2);
  } finally {
    setTimeout(() => img.remove(), 0);
  }
}

function HistoryItemCardView(props: HistoryItemCardProps) {
  const { item, isDark, thumbnailsRefreshTrigger, onSetHistory } = props;
  const media = useCardMedia(item, thumbnailsRefreshTrigger);
  const [status, setStatus] = useState(item.status);
  const [progress, setProgress] = useState(item.progress ?? 0);
  useEffect(() => setStatus(item.status), [item.status]);
  useEffect(() => setProgress(item.progress ?? 0), [item.progress]);

  // A Kling O1 task may finish while no refresh runs.
  useEffect(
    () =>
      onFrameEvent("klingO1VideoComplete", (d) => {
        if (d?.taskId !== item.id) return;
        setStatus("completed");
        setProgress(100);
        onSetHistory((h) => h.map((x) => (x.id === item.id ? { ...x, status: "completed", progress: 100 } : x)));
      }),
    [item.id, onSetHistory],
  );

  const mjImages = strings(item.mjImages);
  const isMulti = mjImages.length > 1;
  const selected = typeof item.selectedMjImageIndex === "number" ? item.selectedMjImageIndex : 0;
  // Remote and stored addresses load as originals through the content loader (a stored reference
  // is not an address an <img> can show).
  const lazyItem = useLazyContent(item.type === "video" && item.url ? getVideoDisplayUrl(item.url) : item.url, { useOriginal: true });
  const lazyAudio = useLazyContent(item.audioUrl, { useOriginal: true });
  const lazyMj = useLazyContents(mjImages, { useOriginal: true });
  const loadedUrl = lazyItem.content ?? undefined;
  const fullUrl = media.localUrl ?? loadedUrl ?? item.url;
  const displayUrl = media.thumbnail ?? media.localUrl ?? loadedUrl ?? (media.resolved ? item.url : undefined);
  const mjShown = (i: number) => media.mjThumbnails[i] ?? media.mjLocalUrls[i] ?? lazyMj[i]?.content ?? mjImages[i];
  const isRhComfy = item.modelName === RH_COMFY_MODEL;

  const openLightbox = (li: LightboxItem) => {
    props.onSetLightboxItem(li);
    props.onSetLightboxOpen(true);
  };
  const videoUrl = (u: string | undefined) => (u ? getVideoDisplayUrl(u) : u);
  const onDoubleClick = () => {
    if (item.type === "audio") return openLightbox(item as LightboxItem);
    const url = item.type === "video" ? videoUrl(fullUrl) : fullUrl;
    if (url) openLightbox({ ...item, type: item.type ?? "image", url });
  };

  const setItem = (patch: Partial<HistoryItem>) => onSetHistory((h) => h.map((x) => (x.id === item.id ? { ...x, ...patch } : x)));
  const onDelete = async () => {
    try {
      await deleteHistoryItemAssets(item);
    } catch (e) {
      console.error("[HistoryPanel] 删除本地缓存失败:", e);
    }
    onSetHistory((h) => h.filter((x) => x.id !== item.id));
  };
  const onCancelPolling = () => {
    dispatchFrameEvent("cancelPolling", { taskId: item.id });
    setStatus("failed");
    setProgress(0);
    setItem({ status: "failed", progress: 0, errorMsg: CANCELLED_TEXT });
  };
  const onCopy = () => {
    if (typeof item.prompt !== "string") return;
    navigator.clipboard?.writeText(item.prompt).catch((e: unknown) => console.warn("[HistoryPanel] 复制失败:", e));
  };

  const onDragStart = (e: DragEvent) => {
    const url = isMulti ? (media.mjLocalUrls[selected] ?? mjImages[selected]) : fullUrl;
    e.dataTransfer.setData("application/json", historyDragPayload(item, url));
    e.dataTransfer.effectAllowed = "copy";
    if (item.type !== "video" && item.type !== "audio" && url) dragPicture(e, url);
  };

  const recut = recutTitle(item);
  const buttons: Array<{ title: string; icon: ReactNode; run(): void; danger?: boolean }> = [
    { title: "删除（含本地缓存的缩略图与原图/视频/音频）", icon: <Trash2 size={12} />, run: () => void onDelete(), danger: true },
    { title: "复制提示词", icon: <Copy size={12} />, run: onCopy },
  ];
  if (item.targetPreviewId || item.sourceNodeId) buttons.push({ title: "定位到画布上的预览节点", icon: <LocateFixed size={12} />, run: () => props.onLocateToNode?.(item) });
  if (status === "generating" && item.remoteTaskId) buttons.push({ title: "取消轮询（仅停止前端轮询）", icon: <StopCircle size={12} />, run: onCancelPolling, danger: true });
  if (item.type === "video" && item.remoteTaskId) buttons.push({ title: "刷新视频状态", icon: <RefreshCw size={12} />, run: () => void props.handleRefreshVideo?.(item) });
  if (isRhComfy) buttons.push({ title: "重新获取任务状态", icon: <RefreshCw size={12} />, run: () => void props.handleRefreshComfyTask?.(item) });
  if (item.type === "audio") buttons.push({ title: "刷新音频状态", icon: <RefreshCw size={12} />, run: () => void props.handleRefreshAudio?.(item) });
  if (recut) buttons.push({ title: recut, icon: <Crop size={12} />, run: () => props.onRefreshMjImage?.(item) });

  const dark = isDark;
  const failedSkin = status === "failed" ? (dark ? "border-red-800/70 bg-red-950/30" : "border-red-300 bg-red-50") : dark ? "border-zinc-800 bg-zinc-900" : "border-zinc-200 bg-white";
  const body = (): ReactNode => {
    if (status === "generating")
      return (
        <div className="flex h-full flex-col items-center justify-center gap-1">
          <CircularProgress progress={progress} size={48} strokeWidth={3} isDark={dark} showPercentage />
          {isRhComfy && <span className="text-[10px] opacity-60">{taskIdText(item.id)}</span>}
        </div>
      );
    if (status === "failed")
      return (
        <div className="flex h-full flex-col items-center justify-center gap-1 px-2 text-center text-[11px] text-red-400">
          <span className="font-medium">生成失败</span>
          <span className="line-clamp-3 break-all opacity-80">{errorText(item.errorMsg)}</span>
          {isRhComfy && <span className="text-[10px] opacity-60">{taskIdText(item.id)}</span>}
        </div>
      );
    if (isMulti)
      return (
        <div className="grid h-full grid-cols-2 grid-rows-2 gap-0.5">
          {mjImages.slice(0, 4).map((u, i) => {
            const shown = mjShown(i);
            const isVideo = item.type === "video";
            return (
              <button
                key={i}
                type="button"
                data-mj-index={i}
                className={`relative overflow-hidden ${i === selected ? "ring-2 ring-sky-500" : ""}`}
                onClick={(e) => {
                  e.stopPropagation();
                  setItem({ selectedMjImageIndex: i });
                }}
                onDoubleClick={(e) => {
                  e.stopPropagation();
                  const list = mjImages.map((m, k) => media.mjLocalUrls[k] ?? m);
                  const url = list[i] ?? u;
                  openLightbox({ ...item, type: item.type ?? "image", url: isVideo ? videoUrl(url) : url, mjImages: list, selectedMjImageIndex: i });
                }}
              >
                {isVideo ? (
                  <video src={shown} muted preload="metadata" className="h-full w-full object-cover"
                    onMouseEnter={(e) => void e.currentTarget.play().catch(() => {})}
                    onMouseLeave={(e) => { e.currentTarget.pause(); e.currentTarget.currentTime = 0; }} />
                ) : (
                  <img src={shown} alt="" draggable={false} className="h-full w-full object-cover" />
                )}
              </button>
            );
          })}
        </div>
      );
    if (!displayUrl) return <div className="flex h-full items-center justify-center opacity-40"><ImageIcon size={20} /></div>;
    if (item.type === "video")
      return (
        <div className="relative h-full">
          <video src={videoUrl(media.localUrl ?? displayUrl)} muted preload="metadata" className="h-full w-full object-cover" />
          <Play size={20} className="pointer-events-none absolute inset-0 m-auto text-white/80" />
        </div>
      );
    if (item.type === "audio") {
      const audio = media.audioUrl ?? media.localUrl ?? lazyAudio.content ?? item.audioUrl ?? loadedUrl ?? item.url;
      return audio ? (
        <div className="flex h-full min-h-20 items-center px-1">
          <AudioPlayer audioUrl={audio} isDark={dark} title={typeof item.musicTitle === "string" ? item.musicTitle : undefined}
            initialDuration={typeof item.duration === "number" ? item.duration : undefined} className="w-full"
            onDownloadAsMp3={() => {
              const name = `${typeof item.musicTitle === "string" && item.musicTitle ? item.musicTitle : "audio"}-${item.id}.mp3`;
              audioToMp3(audio, name).catch((e: unknown) => console.error("[HistoryPanel] MP3 转换失败:", e));
            }} />
        </div>
      ) : null;
    }
    return media.thumbnail ? (
      <img src={media.thumbnail} alt="" draggable={false} className="h-full w-full object-cover" />
    ) : (
      <div className="flex h-full items-center justify-center opacity-40" title="缩略图未就绪，双击查看原图">
        <ImageIcon size={22} />
      </div>
    );
  };

  const duration = status === "completed" ? durationText(item.durationMs) : null;
  return (
    <div
      data-history-id={item.id}
      data-status={status}
      draggable
      className={`absolute flex flex-col overflow-hidden rounded-lg border text-xs ${failedSkin}`}
      style={{ ...props.style, height: CARD_HEIGHT }}
      onDragStart={onDragStart}
      onDoubleClick={onDoubleClick}
      onContextMenu={(e) => {
        e.preventDefault();
        props.onHistoryContextMenu?.(e, item);
      }}
    >
      <div className={`h-[120px] shrink-0 overflow-hidden ${dark ? "bg-zinc-950" : "bg-zinc-100"}`}>{body()}</div>
      <div className="flex min-h-0 items-start gap-1 px-1.5 pt-1">
        <span className="min-w-0 flex-1 truncate" title={typeof item.prompt === "string" ? item.prompt : undefined}>{titleText(item.prompt)}</span>
        <div className="flex shrink-0 flex-wrap justify-end gap-0.5">
          {buttons.map((b) => (
            <button key={b.title} type="button" title={b.title} aria-label={b.title}
              className={`rounded p-0.5 opacity-60 hover:opacity-100 ${b.danger ? "hover:text-red-400" : ""}`}
              onClick={(e) => { e.stopPropagation(); b.run(); }}
              onDoubleClick={(e) => e.stopPropagation()}>
              {b.icon}
            </button>
          ))}
        </div>
      </div>
      {status === "generating" && <div className="px-1.5 text-[10px] opacity-60">生成中...</div>}
      <div className="mt-auto flex items-center gap-1 truncate px-1.5 pb-1 text-[10px] opacity-60">
        <span>{timeText(item.time)}</span>
        <span>·</span>
        <span className="truncate">{item.modelName}</span>
        {duration && <span>{duration}</span>}
        {status === "completed" && item.generationTime && <span>{item.generationTime}</span>}
        {media.cached && <span className="rounded bg-emerald-600/30 px-1 text-emerald-300">本地缓存</span>}
      </div>
    </div>
  );
}


const sameBox = (a: CSSProperties | undefined, b: CSSProperties | undefined) =>
  a === b || (!!a && !!b && a.top === b.top && a.left === b.left && a.width === b.width && a.right === b.right);
const sameLayout = (a: HistoryGridLayout, b: HistoryGridLayout) => a.row === b.row && a.col === b.col && a.cols === b.cols && a.cardWidth === b.cardWidth;

/** A card draws again only when its item, place or callbacks change, not on every scroll frame. */
export const HistoryItemCard = memo(HistoryItemCardView, (prev, next) => {
  for (const key of Object.keys(next) as Array<keyof HistoryItemCardProps>) {
    if (key === "style") {
      if (!sameBox(prev.style, next.style)) return false;
    } else if (key === "gridLayout") {
      if (!sameLayout(prev.gridLayout, next.gridLayout)) return false;
    } else if (prev[key] !== next[key]) return false;
  }
  return Object.keys(prev).length === Object.keys(next).length;
});
