// The picture node: shows its image, video or audio, fits its box to new media, and carries the
// toolbar that opens the per-picture tools. Loading media in is the loading hook's work.
import { Suspense, useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import type { NodeRecord } from "../../common/records";
import { useEditor, useEditorStore, useFrameServices } from "../../editor/context";
import { dispatchFrameEvent, onFrameEvent } from "../../editor/events";
import { useNode } from "../../editor/useNode";
import { recoverDeadBlobUrl } from "../../media/blobRecovery";
import { getDisplaySafeImageUrlSync } from "../../media/blobSerialization";
import { contentStore, extractId, isContentRef } from "../../media/contentStore";
import { thumbnailStore } from "../../media/thumbnailStore";
import { useLazyContent } from "../../media/useLazyContent";
import { AudioPlayer } from "../../ui/AudioPlayer";
import { DisplayUrlCache } from "./displayUrlCache";
import { connectedBoard, newBoard } from "./drawingBoard";
import { gradedNode } from "./gradedNode";
import { mediaKindOf } from "./mediaKind";
import { textEditorBox } from "./nodeBox";
import { useAutoFit } from "./useAutoFit";
import { Toolbar, type ToolbarAction } from "./Toolbar";
import { NO_TOOLS, toolReducer, type Tool } from "./toolState";
import {
  ColorAdjustPanel, CropOverlay, EraserTool, FrameGrabMenu, MarkerEditPanel, MarkerLayer, MultiAnglePanel, RelightPanel, TextEditor,
} from "./tools";
import type { AreaSize, CropOverlayProps, MarkerLevel, MarkerRecord } from "./tools/toolProps";
import { useMediaLoading } from "./useMediaLoading";

const TAG = "[InputImageNode]";
const TOOLBAR_RISE = 96;
const PANEL_GAP = 16;
const THUMBNAIL_MIN_CHARS = 30 * 1024;
/** A press that opened marker or crop mode must not end it: the outside listener waits this long. */
const OUTSIDE_ARM_MS = 100;

const DEFAULT_MULTI_ANGLE = { rotation: 0, tilt: 0, scale: 1, isActive: false };
const DEFAULT_LIGHTING = { direction: "front", hardness: "soft", brightness: 80, color: "#ffffff", isActive: false };

const record = (v: unknown): Record<string, unknown> | null => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null);
const str = (v: unknown): string => (typeof v === "string" ? v : "");

/** The marker's level and the label that level shows. */
export function markerAtLevel(marker: MarkerRecord, level: MarkerLevel, nodeName: string | undefined): MarkerRecord {
  const label = level === "main" ? marker.mainLabel || nodeName || "图片" : level === "part" ? marker.partLabel || "部件" : marker.detailLabel || "细节";
  return { ...marker, activeLevel: level, label };
}

/** The label shown without media: the kind the node expects. */
function pickerLabel(mediaType: unknown): string {
  return mediaType === "video" ? "选择视频" : mediaType === "audio" ? "选择音频" : "选择文件";
}

/** Draws `children` on the node's frame, outside the clipped body; in place when there is no frame. */
function FrameLayer({ host, children }: { host: HTMLElement | null; children: ReactNode }) {
  return host ? createPortal(children, host) : <>{children}</>;
}

type CssFilterOf = (params: Record<string, unknown>) => string;

/** The preview filter of live colour values; the grading module loads with the first values. */
function useLiveColourFilter(params: Record<string, unknown> | null): string | undefined {
  const [filterOf, setFilterOf] = useState<{ fn: CssFilterOf } | null>(null);
  const wanted = params !== null;
  useEffect(() => {
    if (!wanted || filterOf) return;
    let alive = true;
    import("./colorAdjust")
      .then((m) => alive && setFilterOf({ fn: m.colorAdjustToCssFilter }))
      .catch((e: unknown) => console.error(`${TAG} colour preview not loaded:`, e));
    return () => {
      alive = false;
    };
  }, [wanted, filterOf]);
  return params && filterOf ? filterOf.fn(params) : undefined;
}

/** The crop overlay follows the zoom; only it re-renders on a zoom change, not the node. */
function CropLayer(props: Omit<CropOverlayProps, "viewZoom">) {
  const viewZoom = useEditor((s) => s.view.zoom);
  return <CropOverlay {...props} viewZoom={viewZoom} />;
}

export function InputImageNode({ node: framed, isDark, renderQuality = "high" }: NodeBodyProps) {
  const { node: stored } = useNode(framed.id);
  const node: NodeRecord = stored ?? framed;
  const store = useEditorStore();
  const services = useFrameServices();
  const id = node.id;
  const settings = node.settings;
  const content = node.content ?? "";
  const hasMedia = content !== "";
  const kind = mediaKindOf(content, settings.mediaType);
  const assetId = str(settings._assetId);
  const noThumbnails = settings.disableThumbnailCreationOnImport === true;
  const latest = useCallback((): NodeRecord => store.getState().nodes.find((n) => n.id === id) ?? node, [store, id, node]);
  const updateNode = useCallback((patch: Partial<NodeRecord>) => store.getState().updateNode(id, patch), [store, id]);
  const patchSettings = useCallback((patch: Record<string, unknown>) => store.getState().updateNodeSettings(id, patch), [store, id]);
  const isCompactMode = services?.compactModeIds.has(id) ?? false;

  // Component-only state: never stored.
  const [selected, setSelected] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const [inViewport, setInViewport] = useState(true);
  const [tools, dispatchTool] = useReducer(toolReducer, NO_TOOLS);
  const [eraserRun, setEraserRun] = useState(0);
  const [editingMarker, setEditingMarker] = useState<MarkerRecord | null>(null);
  const [frameMenuOpen, setFrameMenuOpen] = useState(false);
  const [grabbing, setGrabbing] = useState(false);
  const [liveColour, setLiveColour] = useState<Record<string, unknown> | null>(null);
  const liveFilter = useLiveColourFilter(liveColour);
  const [compare, setCompare] = useState(false);
  const [override, setOverride] = useState<{ url: string; before: string } | null>(null);
  const [area, setArea] = useState<AreaSize | null>(null);
  const [natural, setNatural] = useState<AreaSize | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const layerRef = useRef<HTMLDivElement>(null);
  const areaRef = useRef<HTMLDivElement>(null);
  const videoRef = useRef<HTMLVideoElement>(null);
  const frameMenuRef = useRef<HTMLSpanElement>(null);
  const savedBox = useRef<{ width: number; height: number } | null>(null);
  const [host, setHost] = useState<HTMLElement | null>(null);
  useLayoutEffect(() => setHost(rootRef.current?.parentElement?.closest<HTMLElement>("[data-node-id]") ?? null), []);

  const fit = useAutoFit(store, id);
  const loading = useMediaLoading(node, { selected, markMeasured: fit.markMeasured });

  const lazy = useLazyContent(hasMedia ? content : null, {
    shouldLoadContent: true,
    nodeType: "input-image",
    preferConstantDisplay: true,
    usePreview: true,
    renderQuality,
    disableThumbnailStoreWrites: noThumbnails,
    blobRecoveryAssetIds: assetId ? [assetId] : undefined,
    onBlobUrlRecovered: (url) => updateNode({ content: url }),
  });
  const resolved = lazy.content ?? "";

  // One cache per node; its blob URLs go when the node does.
  const cacheRef = useRef<DisplayUrlCache | null>(null);
  cacheRef.current ??= new DisplayUrlCache();
  useEffect(() => {
    const cache = cacheRef.current;
    return () => cache?.releaseAll();
  }, []);

  // The applied grade shows at once; the override ends when content catches up or moves elsewhere.
  useEffect(() => {
    if (!override || content === override.before) return;
    if (content !== override.url || resolved === override.url) setOverride(null);
  }, [content, resolved, override]);

  const shownSource = override?.url ?? resolved;
  const displayUrl = kind === "image" && shownSource ? cacheRef.current.displayUrl(shownSource) : shownSource;
  const original = str(settings.colorAdjustOriginal);
  const originalUrl = useMemo(() => (original ? getDisplaySafeImageUrlSync(original) : ""), [original]);
  useEffect(() => () => {
    if (originalUrl.startsWith("blob:")) URL.revokeObjectURL(originalUrl);
  }, [originalUrl]);
  const showCompareSwitch = !!original && settings.colorAdjustHideCompare !== true;
  const comparing = compare && showCompareSwitch;

  // The toolbar fades in: drawn at once, made opaque on the next frame.
  const toolbarShown = hasMedia && selected;
  const [toolbarIn, setToolbarIn] = useState(false);
  useEffect(() => {
    if (!toolbarShown) return setToolbarIn(false);
    const frame = requestAnimationFrame(() => setToolbarIn(true));
    return () => cancelAnimationFrame(frame);
  }, [toolbarShown]);

  // Selection: any press on the node selects it and tells the other picture nodes.
  useEffect(() => onFrameEvent("inputImageNodeSelected", ({ nodeId }) => nodeId !== id && setSelected(false)), [id]);
  const isInside = useCallback((target: EventTarget | null): boolean => {
    if (!(target instanceof Node)) return false;
    return !!(rootRef.current?.contains(target) || layerRef.current?.contains(target));
  }, []);
  useEffect(() => {
    if (!selected) return;
    const away = (e: MouseEvent) => !isInside(e.target) && setSelected(false);
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [selected, isInside]);

  // Marker and crop modes end on a press outside the node.
  const pointing = tools.marker || tools.crop;
  useEffect(() => {
    if (!pointing) return;
    const away = (e: MouseEvent) => {
      if (isInside(e.target)) return;
      dispatchTool({ kind: "close", tool: "marker" });
      dispatchTool({ kind: "close", tool: "crop" });
    };
    const arm = setTimeout(() => document.addEventListener("mousedown", away), OUTSIDE_ARM_MS);
    return () => {
      clearTimeout(arm);
      document.removeEventListener("mousedown", away);
    };
  }, [pointing, isInside]);

  // The frame keeps the node in crop mode; it hears the first show, every change and the end on unmount.
  const cropWas = useRef<boolean | null>(null);
  useEffect(() => {
    if (tools.crop === cropWas.current) return;
    cropWas.current = tools.crop;
    dispatchFrameEvent("cropSelectModeChange", tools.crop ? id : null);
  }, [tools.crop, id]);
  useEffect(() => () => {
    if (cropWas.current) dispatchFrameEvent("cropSelectModeChange", null);
  }, []);

  // The relight panel's confirmation is relayed under the node's own event.
  useEffect(() => {
    if (!tools.relight) return;
    return onFrameEvent("lightingConfirmed", ({ nodeId, settings: lighting, prompt }) => {
      if (nodeId !== id) return;
      dispatchTool({ kind: "close", tool: "relight" });
      dispatchFrameEvent("inputImageLightingUpdated", { nodeId: id, lightingSettings: lighting, prompt, timestamp: Date.now() });
    });
  }, [tools.relight, id]);

  // In viewport and the size of the image area, for the dial and the overlays.
  useEffect(() => {
    const el = rootRef.current;
    if (!el || typeof IntersectionObserver === "undefined") return;
    const seen = new IntersectionObserver((entries) => entries.forEach((e) => setInViewport(e.isIntersecting)), { threshold: 0.1, rootMargin: "50px" });
    seen.observe(el);
    return () => seen.disconnect();
  }, []);
  useEffect(() => {
    const el = areaRef.current;
    if (!el) return;
    const measure = () => setArea((was) => (was && was.width === el.clientWidth && was.height === el.clientHeight ? was : { width: el.clientWidth, height: el.clientHeight }));
    measure();
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    resized?.observe(el);
    window.addEventListener("resize", measure);
    return () => {
      resized?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [hasMedia, kind]);

  // Thumbnails of large data pictures, only at medium quality.
  useEffect(() => {
    if (renderQuality !== "medium" || kind !== "image" || noThumbnails) return;
    if (!resolved.startsWith("data:image") || resolved.length <= THUMBNAIL_MIN_CHARS) return;
    const key = isContentRef(content) ? extractId(content) : id;
    if (thumbnailStore.hasThumbnail(key)) return;
    thumbnailStore.storeWithThumbnails(key, resolved).catch((e: unknown) => console.debug(`${TAG} thumbnail not stored:`, e));
  }, [renderQuality, kind, noThumbnails, resolved, content, id]);

  const showMedia = useCallback((w: number, h: number) => {
    if (w && h) setNatural((was) => (was && was.width === w && was.height === h ? was : { width: w, height: h }));
    fit.fitTo(w, h);
  }, [fit]);

  const onImageError = (e: React.SyntheticEvent<HTMLImageElement>) => {
    const src = e.currentTarget.currentSrc || e.currentTarget.src;
    if (!fit.wasMeasured(content)) console.warn(`${TAG} 无法加载图片以获取尺寸`);
    if (!src.startsWith("blob:") || !assetId) return;
    recoverDeadBlobUrl(src, [assetId])
      .then((url) => url && updateNode({ content: url }))
      .catch((err: unknown) => console.warn(`${TAG} dead blob URL not recovered:`, err));
  };

  const openTool = (tool: Tool) => {
    const opening = !tools[tool];
    if (tool === "eraser" && opening) setEraserRun((n) => n + 1);
    if (tool === "colour" && !opening) setLiveColour(null);
    if (tool === "textEditor") toggleTextEditorBox(opening);
    dispatchTool({ kind: "toggle", tool });
  };

  const toggleTextEditorBox = (opening: boolean) => {
    const now = latest();
    if (opening) {
      savedBox.current = { width: now.width, height: now.height };
      updateNode(textEditorBox(window.innerWidth, window.innerHeight));
    } else if (savedBox.current) {
      updateNode(savedBox.current);
      savedBox.current = null;
    }
  };
  const closeTextEditor = () => {
    if (!tools.textEditor) return;
    toggleTextEditorBox(false);
    dispatchTool({ kind: "close", tool: "textEditor" });
  };

  const boardId = useEditor((s) => connectedBoard(id, s.nodes, s.connections)?.id);
  const openDrawingBoard = () => {
    const s = store.getState();
    const existing = connectedBoard(id, s.nodes, s.connections);
    if (existing) return s.setSelectedNodeId(existing.id);
    const generateId = services?.generateId;
    if (!generateId) return console.warn(`${TAG} 缺少必要的 props 来创建画板节点`);
    const { board, connection } = newBoard(latest(), s.nodes, generateId);
    s.setNodes((list) => [...list, board]);
    s.setConnections((list) => [...list, connection]);
    s.setSelectedNodeId(board.id);
  };

  const onAction = (action: ToolbarAction) => {
    switch (action) {
      case "drawingBoard":
        return openDrawingBoard();
      case "frameGrab":
        return setFrameMenuOpen((o) => !o);
      case "changeImage":
        return void loading.changeImage().catch((e: unknown) => console.error(`${TAG} handleChangeImage failed:`, e));
      default:
        return openTool(action);
    }
  };

  // The frame-grab menu closes on a press outside it.
  useEffect(() => {
    if (!frameMenuOpen) return;
    const away = (e: PointerEvent) => e.target instanceof Node && !frameMenuRef.current?.contains(e.target) && setFrameMenuOpen(false);
    document.addEventListener("pointerdown", away);
    return () => document.removeEventListener("pointerdown", away);
  }, [frameMenuOpen]);

  const openLightbox = async () => {
    const url = isContentRef(content)
      ? (await contentStore.get(extractId(content)).catch((e: unknown) => void console.warn(`${TAG} lightbox content not read:`, e))) || resolved
      : kind === "image" ? displayUrl || resolved : resolved;
    if (!url) return console.log("No URL for lightbox");
    services?.setLightboxItem?.({ id, url, type: kind, title: str(settings.musicTitle) || undefined, prompt: node.prompt || "" });
    services?.setLightboxOpen?.(true);
  };

  const onMouseDown = () => {
    setSelected(true);
    dispatchFrameEvent("inputImageNodeSelected", { nodeId: id });
  };
  const onClick = (e: ReactMouseEvent) => {
    if (!isCompactMode || !hasMedia || e.ctrlKey || e.metaKey || tools.marker || dragOver) return;
    e.stopPropagation();
    services?.onCompactModeImageClick?.(id);
  };
  const onContextMenu = (e: ReactMouseEvent) => {
    if (!hasMedia) return;
    e.preventDefault();
    e.stopPropagation();
    services?.setInputImageContextMenu?.({ visible: true, x: e.clientX, y: e.clientY, nodeId: id });
  };

  // Tool wiring.
  const markers = (Array.isArray(node.markers) ? node.markers : []) as MarkerRecord[];
  const setMarkers = (list: MarkerRecord[]) => updateNode({ markers: list });
  const replaceMarker = (marker: MarkerRecord) => {
    const list = (latest().markers ?? []) as MarkerRecord[];
    setMarkers(list.map((m) => (m.id === marker.id ? marker : m)));
    setEditingMarker((m) => (m && m.id === marker.id ? marker : m));
  };
  const multiAngle = record(settings.multiAngle) ?? DEFAULT_MULTI_ANGLE;
  const lighting = record(settings.lighting) ?? DEFAULT_LIGHTING;
  const nodeBox = {
    x: node.x, y: node.y,
    width: settings.hasCustomSize === true && typeof settings.savedNodeWidth === "number" ? settings.savedNodeWidth : node.width,
    height: settings.hasCustomSize === true && typeof settings.savedNodeHeight === "number" ? settings.savedNodeHeight : node.height,
  };
  const applyColour = (params: Record<string, unknown>, dataUrl: string) => {
    setOverride({ url: dataUrl, before: latest().content ?? "" });
    store.getState().setNodes((list) => list.map((n) => (n.id === id ? gradedNode(n, params, dataUrl) : n)));
    setCompare(false);
    setLiveColour(null);
    dispatchTool({ kind: "close", tool: "colour" });
  };
  const closeColour = (draft: Record<string, unknown> | null) => {
    if (draft) patchSettings({ colorAdjustDraft: draft });
    setLiveColour(null);
    dispatchTool({ kind: "close", tool: "colour" });
  };

  const isImage = hasMedia && kind === "image";
  const tone = isDark ? "text-zinc-300" : "text-zinc-600";
  const panel = (child: ReactNode) => (
    <div className="absolute z-40" style={{ left: `calc(100% + ${PANEL_GAP}px)`, top: 0 }} onMouseDown={(e) => e.stopPropagation()}>
      <Suspense fallback={null}>{child}</Suspense>
    </div>
  );
  const canGrab = !!services?.generateId;

  return (
    <div
      ref={rootRef}
      className={`relative h-full w-full ${dragOver ? "ring-2 ring-sky-400 ring-inset" : ""}`}
      data-testid="input-image-node"
      data-selected={selected ? "true" : "false"}
      data-media-kind={hasMedia ? kind : undefined}
      onMouseDown={onMouseDown}
      onClick={onClick}
      onDoubleClick={() => hasMedia && !tools.marker && void openLightbox()}
      onContextMenu={onContextMenu}
      onDragEnter={() => setDragOver(true)}
      onDragOver={(e) => {
        setDragOver(true);
        loading.onDragOver(e);
      }}
      onDragLeave={(e) => !isInside(e.relatedTarget) && setDragOver(false)}
      onDrop={(e) => {
        setDragOver(false);
        loading.onDrop(e);
      }}
    >
      {loading.fileInput}
      <div ref={areaRef} className="relative h-full w-full overflow-hidden">
        {!hasMedia && (
          <div className={`flex h-full flex-col items-center justify-center gap-1 p-3 text-center text-xs ${tone}`}>
            <button
              type="button"
              className="rounded-md bg-sky-500 px-3 py-1.5 text-white hover:bg-sky-600"
              onMouseDown={(e) => e.stopPropagation()}
              onClick={(e) => {
                e.stopPropagation();
                loading.openPicker();
              }}
            >
              {pickerLabel(settings.mediaType)}
            </button>
            <span>或拖放文件到此处</span>
            <span>或 Ctrl+V 粘贴</span>
            <span className="text-[10px] opacity-70">支持音频、视频、图片素材</span>
          </div>
        )}
        {isImage && displayUrl && !comparing && (
          <img
            src={liveColour && originalUrl ? originalUrl : displayUrl}
            style={liveFilter ? { filter: liveFilter } : undefined}
            alt={node.nodeName ?? ""}
            className="pointer-events-none h-full w-full object-cover object-center select-none"
            loading={renderQuality === "medium" ? "lazy" : "eager"}
            draggable={false}
            data-testid="input-image-picture"
            onLoad={(e) => showMedia(e.currentTarget.naturalWidth, e.currentTarget.naturalHeight)}
            onError={onImageError}
          />
        )}
        {isImage && comparing && (
          <div className="flex h-full w-full" data-testid="input-image-compare">
            {[["原图", originalUrl], ["调色后", displayUrl]].map(([label, url]) => (
              <div key={label} className="relative h-full w-1/2 overflow-hidden">
                <img src={url} alt={label} className="pointer-events-none h-full w-full object-cover" draggable={false} />
                <span className="absolute left-1 top-1 rounded bg-black/60 px-1 text-[10px] text-white">{label}</span>
              </div>
            ))}
          </div>
        )}
        {isImage && showCompareSwitch && (
          <button
            type="button"
            className="absolute bottom-1 right-1 z-10 rounded bg-black/60 px-1.5 py-0.5 text-[10px] text-white"
            onMouseDown={(e) => e.stopPropagation()}
            onClick={(e) => {
              e.stopPropagation();
              setCompare((c) => !c);
            }}
          >
            {comparing ? "关闭对比" : "原图 vs 调色后"}
          </button>
        )}
        {hasMedia && kind === "video" && resolved && (
          <video
            ref={videoRef}
            src={resolved}
            controls
            preload="metadata"
            className="h-full w-full bg-black object-contain"
            onLoadedMetadata={(e) => showMedia(e.currentTarget.videoWidth, e.currentTarget.videoHeight)}
            onError={() => !fit.wasMeasured(content) && console.warn(`${TAG} 无法加载视频以获取尺寸`)}
            onPlay={(e) => {
              e.currentTarget.dataset.userControlled = "true";
              e.currentTarget.dataset.userPlaying = "true";
            }}
            onPause={(e) => {
              e.currentTarget.dataset.userControlled = "true";
              e.currentTarget.dataset.userPlaying = "false";
            }}
          />
        )}
        {hasMedia && kind === "audio" && resolved && (
          <div className="flex h-full items-center p-2">
            <AudioPlayer audioUrl={resolved} isDark={isDark} title={str(settings.musicTitle) || undefined} className="w-full" />
          </div>
        )}
        {isImage && (
          <Suspense fallback={null}>
            {tools.crop && area && natural && !comparing && (
              <CropLayer nodeBox={nodeBox} area={area} naturalSize={natural} selection={settings.cropSelection} onChange={(sel) => patchSettings({ cropSelection: sel })} />
            )}
            {area && !comparing && !tools.crop && (
              <MarkerLayer markers={markers} area={area} naturalSize={natural} markerMode={tools.marker} mainLabel={node.nodeName} isDark={isDark} onChange={setMarkers} onEditMarker={setEditingMarker} />
            )}
            {tools.eraser && area && !comparing && <EraserTool key={eraserRun} node={node} imageUrl={displayUrl} layer area={area} isDark={isDark} onClose={() => dispatchTool({ kind: "close", tool: "eraser" })} />}
            {tools.textEditor && (
              <TextEditor
                imageUrl={resolved}
                mimeType="image/png"
                state={settings.textEditState}
                isDark={isDark}
                apiConfigs={services?.apiConfigs ?? []}
                globalApiKey={services?.globalApiKey ?? ""}
                onStateChange={(state) => patchSettings({ textEditState: state })}
                onResult={(data) => {
                  patchSettings({ textEditData: data });
                  closeTextEditor();
                }}
                onClose={closeTextEditor}
              />
            )}
          </Suspense>
        )}
        {lazy.isLoading && (
          <div className="absolute inset-0 flex items-center justify-center bg-black/30" data-testid="input-image-loading">
            <span className="h-6 w-6 animate-spin rounded-full border-2 border-white/40 border-t-white" />
          </div>
        )}
      </div>
      <FrameLayer host={host}>
        <div ref={layerRef} className="contents">
          {toolbarShown && (
            <div
              className="absolute left-1/2 z-40 -translate-x-1/2 transition-opacity duration-150"
              style={{ top: -TOOLBAR_RISE, opacity: toolbarIn ? 1 : 0 }}
              onMouseDown={(e) => e.stopPropagation()}
              onDoubleClick={(e) => e.stopPropagation()}
            >
              <Toolbar
                isDark={isDark}
                active={{ ...tools, drawingBoard: !!boardId, frameGrab: frameMenuOpen }}
                shown={{ frameGrab: kind === "video" && canGrab }}
                grabbing={grabbing}
                hasTextEdit={settings.textEditData != null}
                dial={{ config: multiAngle, isInViewport: inViewport, active: tools.multiAngle, isDark }}
                onAction={onAction}
                frameMenu={frameMenuOpen && (
                  <span ref={frameMenuRef} className="absolute left-0 top-full z-50 mt-1">
                    <Suspense fallback={null}>
                      <FrameGrabMenu node={node} videoElement={videoRef.current} onBusyChange={setGrabbing} onClose={() => setFrameMenuOpen(false)} />
                    </Suspense>
                  </span>
                )}
              />
            </div>
          )}
          {isImage && tools.multiAngle && panel(
            <MultiAnglePanel
              nodeId={id}
              config={multiAngle}
              isInViewport={inViewport}
              isDark={isDark}
              previewImageUrl={displayUrl}
              onChange={(config) => patchSettings({ multiAngle: config })}
              onConfirm={(config) => {
                console.log(`${TAG} 角度配置已确认:`, config);
                patchSettings({ multiAngle: config });
                dispatchFrameEvent("multiAngleUpdated", { nodeId: id, config });
              }}
              onClose={() => dispatchTool({ kind: "close", tool: "multiAngle" })}
            />,
          )}
          {isImage && tools.eraser && area && panel(
            <EraserTool key={eraserRun} node={node} imageUrl={displayUrl} layer={false} area={area} isDark={isDark} onClose={() => dispatchTool({ kind: "close", tool: "eraser" })} />,
          )}
          {isImage && tools.relight && panel(
            <RelightPanel nodeId={id} imageUrl={displayUrl} settings={lighting} isDark={isDark} onChange={(l) => patchSettings({ lighting: l })} onClose={() => dispatchTool({ kind: "close", tool: "relight" })} />,
          )}
          {isImage && tools.colour && panel(
            <ColorAdjustPanel
              imageUrl={original || resolved}
              savedParams={record(settings.colorAdjustDraft) ?? record(settings.colorAdjust)}
              isDark={isDark}
              onLiveChange={setLiveColour}
              onApply={applyColour}
              onClose={closeColour}
            />,
          )}
          {isImage && editingMarker && panel(
            <MarkerEditPanel
              marker={editingMarker}
              markers={markers}
              imageUrl={displayUrl}
              isDark={isDark}
              onSave={replaceMarker}
              onRadiusChange={(radius) => replaceMarker({ ...editingMarker, radius })}
              onLevelChange={(level) => replaceMarker(markerAtLevel(editingMarker, level, latest().nodeName))}
              onClose={() => setEditingMarker(null)}
            />,
          )}
        </div>
      </FrameLayer>
    </div>
  );
}
