// One history item in the batch grid: its media from the local copies, badges and hover buttons.
import { Check, Music } from "lucide-react";
import type { HistoryItem } from "../../editor/types";
import { batchKind, isBlobUrl, isFailed, promptText, wholeSeconds } from "./batchRules";

export interface BatchCardProps {
  item: HistoryItem;
  isDark: boolean;
  selected: boolean;
  localUrl: string | undefined;
  localMj: string[] | undefined;
  loadFailed: ReadonlySet<string>;
  onToggle(): void;
  onOpenViewer(): void;
  onOpenDetails(): void;
  /** Opens the lightbox on this picture. */
  onViewLarge(url: string): void;
  onLoadFailed(): void;
}

const usable = (url: string | undefined): string | undefined => (url && !isBlobUrl(url) ? url : undefined);

export function cardSource(item: HistoryItem, localUrl: string | undefined): string | undefined {
  return localUrl ?? usable(item.url);
}

export function mjSources(item: HistoryItem, localMj: string[] | undefined): string[] {
  if (localMj?.length) return localMj;
  const own = item.mjImages ?? [];
  return own.length && !isBlobUrl(own[0]) ? own : [];
}

const LOADING = <div className="flex h-full items-center justify-center text-xs text-zinc-500">加载中…</div>;

export function BatchCard(p: BatchCardProps) {
  const { item } = p;
  const kind = batchKind(item);
  const src = cardSource(item, p.localUrl);
  const failed = isFailed(item, p.loadFailed);
  const mj = kind === "mj" ? mjSources(item, p.localMj).slice(0, 4) : [];
  const prompt = promptText(item);
  const seconds = wholeSeconds(item);
  const frame = p.selected ? "border-orange-500 ring-2 ring-orange-500" : p.isDark ? "border-zinc-800" : "border-zinc-200";
  return (
    <div
      data-batch-id={item.id}
      className={`group relative cursor-pointer overflow-hidden rounded-lg border ${frame} ${p.isDark ? "bg-zinc-900" : "bg-white"}`}
      onClick={p.onToggle}
      onDoubleClick={p.onOpenViewer}
    >
      <div className={`relative ${kind === "audio" ? "aspect-square" : "aspect-video"} ${p.isDark ? "bg-zinc-950" : "bg-zinc-100"}`}>
        {kind === "video" && (src ? <video src={src} muted className="h-full w-full object-cover" onError={p.onLoadFailed} /> : LOADING)}
        {kind === "audio" && (
          <div className="flex h-full flex-col items-center justify-center gap-2 p-2 text-center text-xs">
            <Music size={28} />
            <span className="line-clamp-2">{prompt || "音频文件"}</span>
          </div>
        )}
        {kind === "mj" && (mj.length ? (
          <div className="grid h-full grid-cols-2 grid-rows-2 gap-px">
            {mj.map((url, i) => (
              <div key={i} className="relative overflow-hidden">
                <img src={url} alt="" className="h-full w-full object-cover" onError={p.onLoadFailed}
                  onClick={(e) => {
                    e.stopPropagation();
                    p.onViewLarge(url);
                  }} />
                <span className="absolute left-1 top-1 rounded bg-black/60 px-1 text-[10px] text-white">{i + 1}</span>
              </div>
            ))}
          </div>
        ) : LOADING)}
        {kind === "image" && (src ? <img src={src} alt="" className="h-full w-full object-cover" onError={p.onLoadFailed} /> : LOADING)}
        <div className="absolute left-1 top-1 flex gap-1 text-[10px]">
          {failed && <span className="rounded bg-red-600 px-1.5 py-0.5 text-white">❌ 失败</span>}
          {!failed && p.localUrl && <span className="rounded bg-emerald-600 px-1.5 py-0.5 text-white">本地缓存</span>}
        </div>
        {p.selected && <span className="absolute right-1 top-1 rounded-full bg-orange-500 p-0.5 text-white"><Check size={12} /></span>}
        <div className="absolute inset-x-0 bottom-0 hidden justify-center gap-2 bg-black/50 p-1 group-hover:flex">
          {(src ?? mj[0]) && (
            <button type="button" className="rounded bg-white/90 px-2 py-0.5 text-xs text-zinc-900"
              onClick={(e) => {
                e.stopPropagation();
                p.onViewLarge((src ?? mj[0])!);
              }}>查看大图</button>
          )}
          <button type="button" className="rounded bg-white/90 px-2 py-0.5 text-xs text-zinc-900"
            onClick={(e) => {
              e.stopPropagation();
              p.onOpenDetails();
            }}>详情</button>
        </div>
      </div>
      <div className="space-y-0.5 p-2 text-xs">
        <div className="line-clamp-2" title={prompt}>{prompt || "无提示词"}</div>
        <div className="flex justify-between text-zinc-500">
          <span className="truncate">{item.modelName ?? ""}</span>
          <span>{kind === "audio" && seconds !== null ? `${seconds}s` : (item.time ?? "")}</span>
        </div>
      </div>
    </div>
  );
}
