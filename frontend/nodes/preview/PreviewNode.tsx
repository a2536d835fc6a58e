// The preview node: what generation nodes produce, or the images of its inputs, with the reference
// choice, the multi-selection, the run overlays and the toolbar that sends media elsewhere.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import type { NodeRecord } from "../../common/records";
import { dispatchFrameEvent, onFrameEvent } from "../../editor/events";
import type { NodeComponentProps } from "../../editor/nodeComponentProps";
import { useLazyContent } from "../../media/useLazyContent";
import { AdaptiveImageView } from "../../ui/AdaptiveImageView";
import { GridStitchModal } from "../generation/GridStitchModal";
import type { StitchedPicture } from "../generation/stitchPictures";
import { storeStitchedPicture } from "../generation/stitchResult";
import { naturalSize } from "./naturalSize";
import {
  chatAttachment, lightboxItem, menuPrompt, sendShownToCanvas, sendToStoryboard, stitchedCanvasNode, type SecureMediaAddress,
} from "./previewActions";
import {
  clickTile, downloadName, fitGrid, fitSingle, gridShape, imageList, isStitched, mediaKind, producersOf, producerStatus, shownMedium,
  upstreamName, upstreamReused, upstreamSources, VIDEO_EXTENSIONS, videoGridColumns, videoList, type GridSelection, type MediaKind,
} from "./previewModel";

export type PreviewNodeProps = Pick<NodeComponentProps, "node" | "isDark" | "updateNode" | "nodes" | "connections" | "setNodes" | "setConnections" | "generateId" | "viewZoom"> &
  Partial<Pick<NodeComponentProps,
    "setPreviewContextMenu" | "setLightboxItem" | "setLightboxOpen" | "setChatFiles" | "setIsChatOpen" | "renderQuality" | "shouldHideBorder" | "splitImageToShots" |
    "setIsCanvasFullscreen" | "isCompactMode" | "onCompactModeImageClick">> & {
    onDownload?: NodeComponentProps["onDownloadFile"];
    onGenerateFromUpstream?: (source: NodeRecord) => Promise<void> | void;
    secureMediaAddress?: SecureMediaAddress;
  };

/** A run's bar reaches its end (or 95 % for a tool job) over this time. */
const RUN_MS = 75_000;
const UPSTREAM_LIMIT_MS = 300_000;
const FADE_MS = 600;

/** Linear progress since `start`, capped; re-rendered a few times a second while `start` is set. */
function useRisingBar(start: number | null, cap: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (start === null) return;
    const t = setInterval(() => setNow(Date.now()), 250);
    return () => clearInterval(t);
  }, [start]);
  if (start === null) return 0;
  return Math.min(cap, Math.max(0, ((now - start) / RUN_MS) * 100) * (cap / 100));
}

function Bar({ percent, label, fading }: { percent: number; label: string; fading: boolean }) {
  return (
    <div className="pointer-events-none absolute inset-x-0 bottom-0 z-20 p-2 transition-opacity" style={{ opacity: fading ? 0 : 1, transitionDuration: `${FADE_MS}ms` }} data-testid="preview-progress">
      <div className="mb-1 text-[10px] text-zinc-300">{label} {Math.round(percent)}%</div>
      <div className="h-1 w-full rounded bg-zinc-700/70">
        <div className="h-1 rounded bg-sky-400" style={{ width: `${percent}%` }} />
      </div>
    </div>
  );
}

const isPlayableVideo = (url: string, previewType: string | undefined): boolean => {
  const path = url.split(/[?#]/, 1)[0]!.toLowerCase();
  if (url.startsWith("data:video") || url.startsWith("blob:") || VIDEO_EXTENSIONS.some((e) => path.endsWith(e)) || url.includes("force_video_display=true")) return true;
  return previewType === "video" && /^https?:/.test(url) && (url.includes(".mp4") || /jimeng|byteimg|vlabvod/.test(url));
};

function motionBadge(producers: readonly NodeRecord[]): string | null {
  const mc = producers.find((p) => p.type === "motion-control");
  if (!mc) return null;
  const model = typeof mc.settings.model === "string" && mc.settings.model ? mc.settings.model : "kling-video-v2-6";
  return model.includes("kling-v3") ? "可灵 · Kling 3.0" : "可灵 · Kling v2.6";
}

/** One grid tile: its picture, its number, the reference mark and the selection ring. */
function Tile({ url, index, chosen, selected, onPress, onOpen, onLoaded }: {
  url: string; index: number; chosen: boolean; selected: boolean; onPress(e: ReactMouseEvent, i: number): void; onOpen(i: number): void; onLoaded(i: number): void;
}) {
  const { content } = useLazyContent(url, { useThumbnail: true });
  return (
    <div
      className={`relative overflow-hidden rounded ${selected ? "ring-2 ring-sky-400" : chosen ? "ring-2 ring-amber-400" : ""}`}
      onMouseDown={(e) => e.button === 0 && onPress(e, index)}
      onDoubleClick={(e) => {
        e.stopPropagation();
        onOpen(index);
      }}
      data-testid="preview-tile"
    >
      {content && <img src={content} alt="" className="h-full w-full object-cover" draggable={false} decoding="async" onLoad={() => onLoaded(index)} onError={() => onLoaded(index)} />}
      <span className="absolute left-1 top-1 rounded bg-black/60 px-1 text-[10px] text-white">{index + 1}</span>
      {chosen && <span className="absolute right-1 top-1 rounded bg-amber-500 px-1 text-[10px] text-black">引用</span>}
    </div>
  );
}

export function PreviewNode(props: PreviewNodeProps) {
  const { node, isDark, updateNode, nodes, connections, viewZoom, onGenerateFromUpstream, onDownload, isCompactMode, onCompactModeImageClick } = props;
  const { images, from } = useMemo(() => imageList(node, nodes, connections), [node, nodes, connections]);
  const videos = useMemo(() => videoList(node), [node]);
  const producers = useMemo(() => producersOf(node, nodes, connections), [node, nodes, connections]);
  const status = producerStatus(producers);
  const shown = shownMedium(node, images, videos);
  const hasImageList = from !== "none" && from !== "content";
  const kind: MediaKind = mediaKind(node, hasImageList, videos, shown);
  const several = images.length > 1 && !isStitched(node);
  const single = useLazyContent(!several && kind === "image" ? shown : null, { useOriginal: true });

  // Focus, selection and run state live only while the node is mounted.
  const [focused, setFocused] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const [selection, setSelection] = useState<GridSelection>({ chosen: -1, selected: [], anchor: null });
  const [started, setStarted] = useState<number | null>(null);
  const [fading, setFading] = useState(false);
  const [upstreamPressed, setUpstreamPressed] = useState(false);
  const [errorDismissed, setErrorDismissed] = useState(false);
  const [stitchOpen, setStitchOpen] = useState(false);
  const [loaded, setLoaded] = useState<ReadonlySet<number>>(new Set());
  const contentKey = `${shown ?? ""}|${images.length}|${videos.length}`;
  const startedKey = useRef(contentKey);

  useEffect(() => onFrameEvent("previewNodeFocused", ({ nodeId }) => nodeId !== node.id && setFocused(false)), [node.id]);
  useEffect(() => {
    if (!focused) return;
    const away = (e: MouseEvent) => {
      if (rootRef.current && e.target instanceof Node && !rootRef.current.contains(e.target)) setFocused(false);
    };
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [focused]);

  const begin = useCallback(() => {
    startedKey.current = contentKey;
    setStarted(Date.now());
    setFading(false);
    setErrorDismissed(false);
  }, [contentKey]);
  useEffect(() => onFrameEvent("previewGenerationStarted", ({ targetPreviewId }) => targetPreviewId === node.id && begin()), [node.id, begin]);
  useEffect(() => onFrameEvent("previewGenerateFailed", ({ previewNodeId }) => {
    if (previewNodeId !== node.id) return;
    setUpstreamPressed(false);
    setStarted(null);
  }), [node.id]);
  const generating = status.kind === "generating";
  useEffect(() => {
    if (generating && started === null) begin();
  }, [generating, started, begin]);
  // New content after a run: the overlay fades out and the bar resets.
  useEffect(() => {
    if (started === null || generating || contentKey === startedKey.current) return;
    setUpstreamPressed(false);
    setFading(true);
    const t = setTimeout(() => {
      setStarted(null);
      setFading(false);
    }, FADE_MS);
    return () => clearTimeout(t);
  }, [contentKey, generating, started]);
  // A failed run ends its bar; the error dialog takes over.
  const failed = status.kind === "error";
  useEffect(() => {
    if (failed && !upstreamPressed) setStarted(null);
  }, [failed, upstreamPressed]);
  useEffect(() => {
    if (!upstreamPressed) return;
    const t = setTimeout(() => setUpstreamPressed(false), UPSTREAM_LIMIT_MS);
    return () => clearTimeout(t);
  }, [upstreamPressed]);
  const runPercent = useRisingBar(started, 100);

  const job = node as { _expandPending?: unknown; _expandTaskStartTime?: unknown };
  const expandStart = job._expandPending && typeof job._expandTaskStartTime === "number" ? job._expandTaskStartTime : null;
  const expandRunning = expandStart !== null;
  const expandPercent = useRisingBar(expandStart, 95);

  // Fitting the node to the medium.
  const grid = several ? gridShape(images.length, from === "inputs", node.settings) : null;
  const fitSource = several ? images[0] : kind === "image" ? (single.content ?? undefined) : undefined;
  const { width, height, id } = node;
  const settingsRef = useRef(node.settings);
  settingsRef.current = node.settings;
  const applySize = useCallback(
    (w: number, h: number, shape: { cols: number; rows: number } | null) => {
      const size = `${w}×${h}`;
      const next = shape ? fitGrid(width, height, w, h, shape) : fitSingle(width, height, w, h);
      const settings = shape || settingsRef.current.previewSize === size ? settingsRef.current : { ...settingsRef.current, previewSize: size };
      if (next || settings !== settingsRef.current) updateNode(id, { ...(next ?? {}), settings });
    },
    [width, height, id, updateNode],
  );
  const gridCols = grid?.cols;
  const gridRows = grid?.rows;
  useEffect(() => {
    if (!fitSource) return;
    let live = true;
    void naturalSize(fitSource).then((s) => {
      if (live && s) applySize(s.width, s.height, gridCols && gridRows ? { cols: gridCols, rows: gridRows } : null);
    });
    return () => {
      live = false;
    };
  }, [fitSource, gridCols, gridRows, applySize]);
  const hasMedium = Boolean(shown);
  useEffect(() => {
    if (hasMedium || settingsRef.current.previewSize === undefined) return;
    const { previewSize: _gone, ...rest } = settingsRef.current;
    updateNode(id, { settings: rest });
  }, [hasMedium, id, updateNode]);

  const focus = () => {
    setFocused(true);
    dispatchFrameEvent("previewNodeFocused", { nodeId: node.id });
  };

  /** Compact mode and Ctrl/Cmd downloads; answers true when the click was taken. */
  const takeClick = (e: ReactMouseEvent, url: string | undefined, k: MediaKind): boolean => {
    const mod = e.ctrlKey || e.metaKey;
    if (isCompactMode && !mod && onCompactModeImageClick) {
      onCompactModeImageClick(node.id);
      return true;
    }
    if (mod && onDownload && url) {
      void Promise.resolve(onDownload(url, downloadName(k, Date.now()), k)).catch((err: unknown) => console.error("[PreviewNode] 下载失败:", err));
      return true;
    }
    return false;
  };

  const pressTile = (e: ReactMouseEvent, i: number, list: readonly string[], isVideo: boolean) => {
    focus();
    const mod = e.ctrlKey || e.metaKey;
    if (!e.shiftKey && takeClick(e, list[i], isVideo ? "video" : "image")) return;
    const next = clickTile(selection, i, { shift: e.shiftKey, mod });
    setSelection(next);
    if (!e.shiftKey) updateNode(node.id, isVideo ? ({ selectedPreviewVideo: list[i] } as Partial<NodeRecord>) : { selectedPreviewImage: list[i] });
  };

  const openLightbox = (index: number, e?: ReactMouseEvent) => {
    const { setLightboxItem, setLightboxOpen, setIsCanvasFullscreen } = props;
    if (!setLightboxItem || !shown) return;
    const list = kind === "video" && videos.length > 1 ? videos : images;
    const url = list[index] ?? shown;
    void lightboxItem({ node, kind, url, images: several ? images : [], videos, index })
      .then((item) => {
        setLightboxItem(item);
        setLightboxOpen?.(true);
        if (e && (e.ctrlKey || e.metaKey)) setIsCanvasFullscreen?.(true);
      })
      .catch((err: unknown) => console.error("[PreviewNodeInline] Failed to load images for lightbox:", err));
  };

  const videoRef = useRef<HTMLVideoElement>(null);
  const openMenu = (e: ReactMouseEvent) => {
    const { setPreviewContextMenu } = props;
    if (!setPreviewContextMenu || !shown) return;
    e.preventDefault();
    e.stopPropagation();
    const list = kind === "video" && videos.length > 1 ? videos : images;
    const prompt = menuPrompt(node, nodes, connections);
    const chosenIndex = Math.max(0, list.indexOf(shown));
    const picked = selection.selected.length ? selection.selected : [chosenIndex];
    const item: Record<string, unknown> = {
      url: list[picked[0]!] ?? shown, type: kind, sourceNode: node, selectedUrls: picked.map((i) => list[i] ?? shown), selectedIndices: picked,
    };
    if (prompt) item.prompt = prompt;
    if (kind === "video" && videoRef.current) item.videoCurrentTime = videoRef.current.currentTime;
    setPreviewContextMenu({ visible: true, x: e.clientX, y: e.clientY, nodeId: node.id, item });
  };

  const appendNode = (made: NodeRecord) => props.setNodes((ns) => [...ns, made]);
  const sendToCanvas = () => {
    if (isStitched(node)) {
      appendNode(stitchedCanvasNode(node, props.generateId(), nodes));
      return;
    }
    if (!shown) return;
    const index = images.indexOf(shown);
    const assetId = (several && index >= 0 ? node._previewMjAssetIds?.[index] : node._contentAssetId) ?? null;
    void sendShownToCanvas(node, single.content && !several ? single.content : shown, assetId, {
      generateId: props.generateId, nodes: () => nodes, appendNode, secureMediaAddress: props.secureMediaAddress,
    }).catch((e: unknown) => console.error("[PreviewNode] 发送到画布失败:", e));
  };
  const sendToChat = () => {
    const { setChatFiles, setIsChatOpen } = props;
    if (!setChatFiles || !shown) return;
    setChatFiles((files) => [...files, chatAttachment(kind, shown)]);
    setIsChatOpen?.(true);
  };
  const split = props.splitImageToShots;
  const sendStoryboard = () => {
    if (!split) return;
    if (!shown) {
      sendToCanvas();
      return;
    }
    void sendToStoryboard(node, several ? images : [shown], shown, {
      nodes, connections, generateId: props.generateId, setNodes: props.setNodes, setConnections: props.setConnections, splitImageToShots: split,
    });
  };
  // The stores take a while: the settings are read as they are when the picture lands.
  const latestNode = useRef(node);
  latestNode.current = node;
  const onStitched = async (result: StitchedPicture) => {
    await storeStitchedPicture({ nodeId: node.id, settings: () => latestNode.current.settings, updateNode }, result);
  };

  const sources = upstreamSources(node, nodes, connections);
  const canRegenerate = Boolean(onGenerateFromUpstream) && sources.length > 0 && upstreamReused(node, nodes, connections) && !generating;
  const regenerate = () => {
    const source = sources[0];
    if (!source || !onGenerateFromUpstream) return;
    setUpstreamPressed(true);
    begin();
    void Promise.resolve(onGenerateFromUpstream(source)).catch((e: unknown) => console.error("[PreviewNode] 上游生成失败:", e));
  };

  const boxW = node.width;
  const boxH = node.height;
  const muted = isDark ? "text-zinc-400" : "text-zinc-500";
  const chosenIndex = shown ? images.indexOf(shown) : -1;

  let body: JSX.Element;
  if (kind === "audio" && shown) {
    body = <audio src={shown} controls className="w-full" onMouseDown={focus} />;
  } else if (kind === "video" && videos.length > 1) {
    const cols = videoGridColumns(videos.length);
    const chosenVideo = Math.max(0, videos.indexOf(shown ?? ""));
    body = (
      <div className="flex h-full flex-col">
        <div className="grid flex-1 gap-1" style={{ gridTemplateColumns: `repeat(${cols}, 1fr)` }}>
          {videos.map((v, i) => (
            <div key={`${i}-${v}`} className={`relative ${selection.selected.includes(i) ? "ring-2 ring-sky-400" : ""}`} onMouseDown={(e) => pressTile(e, i, videos, true)} onDoubleClick={() => openLightbox(i)}>
              <video src={v} muted className="h-full w-full object-cover" />
              <span className="absolute left-1 top-1 rounded bg-black/60 px-1 text-[10px] text-white">{i + 1}</span>
              {i === chosenVideo && <span className="absolute right-1 top-1 rounded bg-amber-500 px-1 text-[10px] text-black">引用</span>}
            </div>
          ))}
        </div>
        {selection.selected.length > 0 && <div className={`px-2 py-1 text-[10px] ${muted}`}>已选中 {selection.selected.length} 个视频 • Shift+点击范围选择</div>}
      </div>
    );
  } else if (kind === "video" && shown) {
    const badge = motionBadge(producers);
    body = isPlayableVideo(shown, node.previewType) ? (
      <div className="relative h-full w-full" onMouseDown={(e) => {
        focus();
        takeClick(e, shown, "video");
      }}>
        <video
          ref={videoRef} src={shown} controls={focused} className="h-full w-full object-contain"
          onLoadedMetadata={(e) => applySize(e.currentTarget.videoWidth, e.currentTarget.videoHeight, null)}
          onPlay={(e) => (e.currentTarget.dataset.userControlled = "true")} onPause={(e) => (e.currentTarget.dataset.userControlled = "true")}
        />
        {badge && <span className="absolute left-2 top-2 rounded bg-black/60 px-1.5 text-[10px] text-white">{badge}</span>}
      </div>
    ) : <div className={`flex h-full items-center justify-center text-xs ${muted}`}>无视频</div>;
  } else if (several && grid) {
    const reference = chosenIndex >= 0 ? chosenIndex : 0;
    const inputsLoading = from === "inputs" && loaded.size < images.length;
    body = (
      <div className="relative flex h-full flex-col">
        <div className="grid flex-1 gap-1" style={{ gridTemplateColumns: `repeat(${grid.cols}, 1fr)`, gridTemplateRows: `repeat(${grid.rows}, 1fr)` }}>
          {images.map((url, i) => (
            <Tile
              key={`${i}-${url.length}-${url.slice(-16)}`} url={url} index={i} chosen={i === reference} selected={selection.selected.includes(i)}
              onPress={(e, t) => pressTile(e, t, images, false)} onOpen={(t) => openLightbox(t)} onLoaded={(t) => setLoaded((s) => (s.has(t) ? s : new Set(s).add(t)))}
            />
          ))}
        </div>
        {inputsLoading && <div className={`absolute inset-0 flex items-center justify-center text-xs ${muted}`}>加载中… ({loaded.size}/{images.length})</div>}
        {selection.selected.length > 0 && <div className={`px-2 py-1 text-[10px] ${muted}`}>已选中 {selection.selected.length} 张 • Shift+点击范围选择</div>}
      </div>
    );
  } else if (kind === "image" && shown) {
    body = single.content ? (
      <div
        className="h-full w-full"
        onMouseDown={(e) => {
          focus();
          takeClick(e, single.content ?? shown, "image");
        }}
        onDoubleClickCapture={(e) => openLightbox(0, e)}
      >
        <AdaptiveImageView
          src={single.content} displayWidth={boxW} displayHeight={boxH} zoom={viewZoom} isDark={isDark} nodeId={`${node.id}:${single.content.length}`}
          blobRecoveryAssetIds={node._contentAssetId ? [node._contentAssetId] : undefined}
        />
      </div>
    ) : (
      <div className={`flex h-full items-center justify-center text-xs ${muted}`}>加载中…</div>
    );
  } else {
    body = (
      <div className={`flex h-full flex-col items-center justify-center gap-2 p-3 text-center text-xs ${muted}`}>
        {producers.length > 0 ? (
          <span className="rounded-full bg-zinc-800 px-2 py-0.5 text-zinc-200">{generating ? "生成中" : status.kind === "error" ? status.message : "等待生成"}</span>
        ) : (
          <>
            <span>连接 AI 绘图 / AI 视频 / 可灵动作迁移 节点</span>
            <span>或从历史记录发送到此处进行预览</span>
          </>
        )}
        {canRegenerate && sources[0] && (
          <button
            type="button" className="rounded bg-sky-600 px-2 py-1 text-white disabled:opacity-60" disabled={upstreamPressed}
            title={`使用上游「${upstreamName(sources[0])}」的提示词与素材生成，结果仅显示在本预览窗口`} onClick={regenerate}
          >
            {upstreamPressed ? "正在生成" : "使用上游节点生成"}
          </button>
        )}
      </div>
    );
  }

  const showError = producers.length > 0 && status.kind === "error" && !errorDismissed;
  const toolbar = focused && hasMedium && !props.shouldHideBorder;
  const tool = "rounded px-2 py-1 text-xs bg-zinc-800 text-zinc-100 hover:bg-zinc-700 disabled:opacity-50";
  return (
    <div ref={rootRef} className="relative h-full w-full" data-testid="preview-node" data-node-id={node.id} onContextMenu={openMenu}>
      <div className="h-full w-full overflow-hidden">{body}</div>
      {expandRunning && <Bar percent={expandPercent} label="处理中" fading={false} />}
      {!expandRunning && started !== null && <Bar percent={fading ? 100 : runPercent} label="生成中" fading={fading} />}
      {showError && (
        <div className="absolute inset-0 z-30 flex items-center justify-center bg-black/50" role="dialog">
          <div className="max-w-[90%] rounded bg-zinc-900 p-3 text-xs text-zinc-100">
            <div className="mb-1 font-medium">提示</div>
            <div className="mb-2 break-all">{status.kind === "error" ? status.message : ""}</div>
            <button type="button" className={tool} onClick={() => setErrorDismissed(true)}>确认</button>
          </div>
        </div>
      )}
      {toolbar && (
        <div className="absolute left-0 top-full mt-2 flex gap-1" data-testid="preview-toolbar" onMouseDown={(e) => e.stopPropagation()}>
          {several ? <button type="button" className={tool} onClick={() => setStitchOpen(true)}>宫格拼接</button> : <button type="button" className={tool} disabled>宫格拼接(需多图)</button>}
          <button type="button" className={tool} onClick={sendToCanvas}>发送到画布</button>
          {props.setChatFiles && <button type="button" className={tool} onClick={sendToChat}>发送到对话</button>}
          {split && <button type="button" className={tool} title="将图片拆分并发送到分镜节点" onClick={sendStoryboard}>发送到分镜</button>}
        </div>
      )}
      {stitchOpen && (
        <GridStitchModal
          isOpen={stitchOpen} images={images} rows={Number(node.settings.previewGridRows) || 3} cols={Number(node.settings.previewGridCols) || 3} isDark={isDark}
          onClose={() => setStitchOpen(false)} onStitched={onStitched}
        />
      )}
    </div>
  );
}
