// The video input node: one video, played per render quality, and the frames taken from it that
// the user picks as keyframes.
import { useCallback, useEffect, useRef, type DragEvent, type MouseEvent } from "react";
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import type { NodeRecord } from "../../common/records";
import { useEditor, useEditorStore, useFrameServices } from "../../editor/context";
import { useNode } from "../../editor/useNode";
import { extractNodeNameFromFileName } from "../../media/fileDrop";
import { readVideoMetadata } from "../../media/mediaHelpers";
import { useLazyContent } from "../../media/useLazyContent";
import { nextSelection, type VideoFrame } from "../story/videoAnalysis";
import { extractNodeFrames, type ExtractionMode } from "./frameExtraction";

const ACCEPT = "video/*,.mp4,.webm,.mov,.avi,.mkv,.flv,.ogg";
const POSITION_SAVE_MS = 500;
const SCROLL_SAVE_MS = 150;

const isVideoFile = (f: File) => f.type.startsWith("video/") || f.name.toLowerCase().endsWith(".webm");
const framesOf = (v: unknown): VideoFrame[] => (Array.isArray(v) ? (v as VideoFrame[]) : []);

/** The content of the first connected image input node that shows a video or a blob. */
function upstreamVideo(nodes: readonly NodeRecord[], connections: readonly { from: string; to: string }[], id: string): string {
  for (const c of connections) {
    if (c.to !== id) continue;
    const source = nodes.find((n) => n.id === c.from);
    if (source?.type !== "input-image" || !source.content) continue;
    const content = source.content;
    if (content.startsWith("blob:") || content.startsWith("data:video") || /\.(mp4|webm|mov|ogg)(\?|$)/i.test(content)) return content;
  }
  return "";
}

/** The frame's per-node memory of the last clicked frame index. */
function lastClicks(ref: { current: unknown } | undefined): Map<string, number> {
  if (!ref) return new Map();
  if (!(ref.current instanceof Map)) ref.current = new Map<string, number>();
  return ref.current as Map<string, number>;
}

export function VideoInputNode({ node: framed, isDark, renderQuality }: NodeBodyProps) {
  const { node: stored } = useNode(framed.id);
  const node = stored ?? framed;
  const id = node.id;
  const store = useEditorStore();
  const services = useFrameServices();
  const upstream = useEditor((s) => (node.content ? "" : upstreamVideo(s.nodes, s.connections, id)));
  const source = node.content || upstream;
  const lazy = useLazyContent(source, { renderQuality, nodeType: "video-input", shouldLoadContent: renderQuality !== "low" });
  const shown = lazy.content ?? "";
  const frames = framesOf(node.frames);
  const selected = framesOf(node.selectedKeyframes);
  const fileRef = useRef<HTMLInputElement>(null);
  const gridRef = useRef<HTMLDivElement>(null);
  const replacing = useRef(false);

  const current = useCallback(() => store.getState().nodes.find((n) => n.id === id), [store, id]);
  const patchSettings = useCallback((change: Record<string, unknown>) => {
    const n = current();
    if (n) store.getState().updateNode(id, { settings: { ...n.settings, ...change } });
  }, [current, store, id]);

  const takeFile = useCallback(async (file: File, replace: boolean) => {
    const url = URL.createObjectURL(file);
    let meta: { duration: number; width: number; height: number };
    try {
      meta = await readVideoMetadata(file);
    } catch (e) {
      URL.revokeObjectURL(url);
      console.error("[VideoInputNode] 读取视频信息失败:", e);
      window.alert(`视频加载失败: ${file.name}`);
      return;
    }
    const n = current();
    if (!n) return URL.revokeObjectURL(url);
    const patch: Partial<NodeRecord> = {
      content: url, videoFileName: file.name, nodeName: extractNodeNameFromFileName(file.name), videoMeta: { duration: meta.duration, w: meta.width, h: meta.height },
    };
    if (replace) Object.assign(patch, { frames: [], selectedKeyframes: [], settings: { ...n.settings, videoFramesScrollTop: 0, videoCurrentTime: 0 } });
    store.getState().updateNode(id, patch);
  }, [current, store, id]);

  const openPicker = (replace: boolean) => {
    replacing.current = replace;
    fileRef.current?.click();
  };
  const onDrop = (e: DragEvent) => {
    const file = Array.from(e.dataTransfer.files).find(isVideoFile);
    if (!file) return;
    e.preventDefault();
    e.stopPropagation();
    void takeFile(file, !!node.content);
  };

  // Playback position: restored once the player can play, stored 500 ms after the last update.
  const positionTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(positionTimer.current), []);
  const onCanPlay = (v: HTMLVideoElement) => {
    const at = Number(current()?.settings.videoCurrentTime ?? 0);
    if (at > 0 && at < v.duration && Math.abs(v.currentTime - at) > 0.5) v.currentTime = at;
  };
  const onTimeUpdate = (v: HTMLVideoElement) => {
    clearTimeout(positionTimer.current);
    const at = v.currentTime;
    positionTimer.current = setTimeout(() => patchSettings({ videoCurrentTime: at }), POSITION_SAVE_MS);
  };

  const extract = (mode: ExtractionMode) => {
    void extractNodeFrames(id, node.content || shown || upstream, mode, { store });
  };

  const onTile = (e: MouseEvent, index: number) => {
    e.stopPropagation();
    const clicks = lastClicks(services?.frameSelectionRef);
    const next = nextSelection(frames, selected, index, e.shiftKey, clicks.get(id));
    clicks.set(id, index);
    store.getState().updateNode(id, { selectedKeyframes: next });
  };
  const onTileMenu = (e: MouseEvent, frame: VideoFrame) => {
    e.preventDefault();
    e.stopPropagation();
    services?.setFrameContextMenu?.({ visible: true, x: e.clientX, y: e.clientY, nodeId: id, frame });
  };

  // Grid scroll: stored 150 ms after scrolling stops; restored on new frames, on resize and again shortly after.
  const scrollTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(scrollTimer.current), []);
  const frameCount = frames.length;
  useEffect(() => {
    const grid = gridRef.current;
    if (!grid) return;
    const restore = () => {
      const top = Number(current()?.settings.videoFramesScrollTop ?? 0);
      if (Number.isFinite(top)) grid.scrollTop = top;
    };
    restore();
    const timers = [setTimeout(restore, 100), setTimeout(restore, 400)];
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(restore) : null;
    observer?.observe(grid);
    return () => {
      timers.forEach(clearTimeout);
      observer?.disconnect();
    };
  }, [frameCount, node.frames, current]);
  const onGridScroll = () => {
    clearTimeout(scrollTimer.current);
    const top = gridRef.current?.scrollTop ?? 0;
    scrollTimer.current = setTimeout(() => patchSettings({ videoFramesScrollTop: top }), SCROLL_SAVE_MS);
  };

  const muted = isDark ? "text-zinc-400" : "text-zinc-500";
  const button = `rounded px-2 py-1 text-xs disabled:opacity-50 ${isDark ? "bg-zinc-800 hover:bg-zinc-700 text-zinc-100" : "bg-zinc-100 hover:bg-zinc-200 text-zinc-800"}`;
  const mark = (v: HTMLVideoElement) => (v.dataset.userControlled = "true");

  const player = (() => {
    if (!source) return null;
    if (renderQuality === "low") {
      return node.videoPosterUrl ? <img src={node.videoPosterUrl} alt="" className="h-full w-full object-contain" draggable={false} />
        : <div className={`flex h-full items-center justify-center text-xs ${muted}`}>视频预览</div>;
    }
    if (lazy.isLoading || !shown) return <div className={`flex h-full items-center justify-center text-xs ${muted}`}>加载视频中...</div>;
    return (
      <video
        src={shown} controls playsInline className="h-full w-full object-contain" muted={renderQuality === "medium"} preload={renderQuality === "medium" ? "metadata" : "auto"}
        onCanPlay={(e) => onCanPlay(e.currentTarget)} onTimeUpdate={(e) => onTimeUpdate(e.currentTarget)}
        onPlay={(e) => mark(e.currentTarget)} onPause={(e) => mark(e.currentTarget)}
      />
    );
  })();

  return (
    <div className="flex h-full flex-col gap-2 p-2" onDrop={onDrop} onDragOver={(e) => (e.preventDefault(), e.stopPropagation())} data-video-input={id}>
      <input
        ref={fileRef} type="file" accept={ACCEPT} className="hidden"
        onChange={(e) => {
          const file = e.currentTarget.files?.[0];
          e.currentTarget.value = "";
          if (file) void takeFile(file, replacing.current);
        }}
      />
      <div className="relative min-h-0 flex-[3] overflow-hidden rounded bg-black/40">
        {player ?? (
          <button type="button" className={`flex h-full w-full flex-col items-center justify-center gap-1 text-xs ${muted}`} onClick={() => openPicker(false)}>
            <span>选择或拖拽视频</span>
            <span className="text-[10px]">支持 MP4/WEBM，拖拽或 Ctrl+V 不可用</span>
          </button>
        )}
      </div>
      {!node.content && upstream && <div className={`text-[10px] ${muted}`}>视频来自上游图片输入节点</div>}
      <div className="flex flex-wrap gap-1">
        {node.content && <button type="button" className={button} onClick={() => openPicker(true)}>更换视频</button>}
        <button type="button" className={button} disabled={!source || node.extractingFrames} onClick={() => extract("auto")}>
          {node.extractingFrames ? "抽帧中..." : "自动抽帧（2fps）"}
        </button>
        <button type="button" className={button} disabled={!source || node.extractingFrames} onClick={() => extract("smart")}>智能抽帧</button>
      </div>
      <div className={`text-xs ${muted}`}>抽帧缩略图 {frames.length} 张</div>
      <div ref={gridRef} onScroll={onGridScroll} className="grid min-h-0 flex-[2] grid-cols-4 gap-1 overflow-y-auto" data-scrollable="true" data-node-id={id} data-node-type="video-input">
        {frames.length === 0 ? (
          <div className={`col-span-4 text-[11px] ${muted}`}>点击「自动抽帧」即可生成缩略图</div>
        ) : frames.map((f, i) => {
          const on = selected.some((s) => s.time === f.time && s.url === f.url);
          return (
            <button
              type="button" key={`${f.time}-${i}`} data-frame-index={i} onClick={(e) => onTile(e, i)} onContextMenu={(e) => onTileMenu(e, f)}
              className={`relative overflow-hidden rounded border ${on ? "border-blue-500" : "border-transparent"}`}
            >
              <img src={f.url} alt="" className="aspect-video w-full object-cover" draggable={false} />
              <span className="absolute bottom-0 left-0 bg-black/60 px-1 text-[9px] text-white">{f.time.toFixed(2)}s</span>
              {on && <span className="absolute right-0.5 top-0.5 rounded-full bg-blue-500 px-1 text-[9px] text-white">✓</span>}
            </button>
          );
        })}
      </div>
    </div>
  );
}
