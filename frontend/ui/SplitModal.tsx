// The free split dialog: the user draws rectangles on the picture and gets them back in the
// picture's own pixels. It edits rectangles only; cutting is the caller's work.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { isContentRef } from "../media/contentStore";
import { resolveImageUrlForDisplay } from "../media/mediaFetch";
import {
  deleteRegion, drawRegion, finishDrawing, handleAt, imageFrame, moveRegion, pointerToPixel, presetTip, RATIO_PRESETS, regionAt, regionSizeClass,
  resizeRegion, zoomAbout, type Handle, type Point, type Region,
} from "./splitGeometry";

export interface SplitRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface SplitModalProps {
  isOpen: boolean;
  imageUrl: string;
  isDark?: boolean;
  onClose(): void;
  onConfirm(rects: SplitRect[]): void | Promise<void>;
}

// The chosen preset outlives the dialog for the rest of the page's life.
let rememberedPreset = 0;
const WHEEL_SETTLE_MS = 120;

type Action =
  | { kind: "draw"; start: Point }
  | { kind: "move"; index: number; start: Point; origin: Region }
  | { kind: "resize"; index: number; handle: Handle; origin: Region };

interface View {
  zoom: number;
  pan: Point;
}

const HANDLE_POS: Record<Handle, string> = {
  nw: "left-0 top-0 -translate-x-1/2 -translate-y-1/2 cursor-nwse-resize",
  ne: "right-0 top-0 translate-x-1/2 -translate-y-1/2 cursor-nesw-resize",
  sw: "left-0 bottom-0 -translate-x-1/2 translate-y-1/2 cursor-nesw-resize",
  se: "right-0 bottom-0 translate-x-1/2 translate-y-1/2 cursor-nwse-resize",
  n: "left-1/2 top-0 -translate-x-1/2 -translate-y-1/2 cursor-ns-resize",
  s: "left-1/2 bottom-0 -translate-x-1/2 translate-y-1/2 cursor-ns-resize",
  w: "left-0 top-1/2 -translate-x-1/2 -translate-y-1/2 cursor-ew-resize",
  e: "right-0 top-1/2 translate-x-1/2 -translate-y-1/2 cursor-ew-resize",
};

export default function SplitModal({ isOpen, imageUrl, isDark = false, onClose, onConfirm }: SplitModalProps) {
  const [src, setSrc] = useState<string | null>(null);
  const [natural, setNatural] = useState<{ W: number; H: number } | null>(null);
  const [area, setArea] = useState({ width: 0, height: 0 });
  const [regions, setRegions] = useState<Region[]>([]);
  const [selected, setSelected] = useState<number | null>(null);
  const [pending, setPending] = useState<Region | null>(null);
  const [preset, setPreset] = useState(rememberedPreset);
  const [view, setView] = useState<View>({ zoom: 1, pan: { x: 0, y: 0 } });
  const [confirming, setConfirming] = useState(false);
  const areaRef = useRef<HTMLDivElement | null>(null);
  const layerRef = useRef<HTMLDivElement | null>(null);
  const viewRef = useRef<View>(view);
  const action = useRef<Action | null>(null);
  const panStart = useRef<{ client: Point; pan: Point } | null>(null);
  const frameReq = useRef<number | null>(null);
  const wheelTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // Opening or a new picture starts over.
  useEffect(() => {
    if (!isOpen) return;
    setRegions([]);
    setSelected(null);
    setPending(null);
    setNatural(null);
    const fresh = { zoom: 1, pan: { x: 0, y: 0 } };
    viewRef.current = fresh;
    setView(fresh);
    setPreset(rememberedPreset);
    let live = true;
    if (!isContentRef(imageUrl)) setSrc(imageUrl);
    else setSrc(null);
    resolveImageUrlForDisplay(imageUrl)
      .then((url) => live && setSrc(url || imageUrl))
      .catch((e: unknown) => {
        console.warn("[SplitModal] 图片地址解析失败:", e);
        if (live) setSrc(imageUrl);
      });
    return () => {
      live = false;
    };
  }, [isOpen, imageUrl]);

  useLayoutEffect(() => {
    const el = areaRef.current;
    if (!isOpen || !el) return;
    const measure = () => setArea({ width: el.clientWidth, height: el.clientHeight });
    measure();
    const id = requestAnimationFrame(measure);
    window.addEventListener("resize", measure);
    return () => {
      cancelAnimationFrame(id);
      window.removeEventListener("resize", measure);
    };
  }, [isOpen, natural]);

  useEffect(() => () => {
    if (frameReq.current !== null) cancelAnimationFrame(frameReq.current);
    if (wheelTimer.current) clearTimeout(wheelTimer.current);
  }, []);

  const frame = natural ? imageFrame(area.width, area.height, natural.W, natural.H) : null;

  const applyView = useCallback(() => {
    const el = layerRef.current;
    const { zoom, pan } = viewRef.current;
    if (el) el.style.transform = `translate(${pan.x}px, ${pan.y}px) scale(${zoom})`;
  }, []);
  const scheduleView = () => {
    if (frameReq.current !== null) return;
    frameReq.current = requestAnimationFrame(() => {
      frameReq.current = null;
      applyView();
    });
  };

  // Escape closes, except while confirming.
  useEffect(() => {
    if (!isOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !confirming) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [isOpen, confirming, onClose]);

  // A middle release anywhere ends panning.
  useEffect(() => {
    const onUp = (e: MouseEvent) => {
      if (e.button === 1 && panStart.current) endPan();
    };
    window.addEventListener("mouseup", onUp);
    return () => window.removeEventListener("mouseup", onUp);
  });

  // The wheel must be able to stop the page from scrolling, so it is not a passive listener.
  useEffect(() => {
    const el = areaRef.current;
    if (!isOpen || !el || !frame) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const rect = el.getBoundingClientRect();
      const c = { x: e.clientX - rect.left - frame.left, y: e.clientY - rect.top - frame.top };
      const next = zoomAbout(viewRef.current.zoom, viewRef.current.pan, e.deltaY, c);
      if (next.zoom === viewRef.current.zoom) return;
      viewRef.current = next;
      applyView();
      if (wheelTimer.current) clearTimeout(wheelTimer.current);
      wheelTimer.current = setTimeout(() => setView(viewRef.current), WHEEL_SETTLE_MS);
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [isOpen, frame?.left, frame?.top, frame?.width, frame?.height, applyView]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!isOpen) return null;

  const toPixel = (e: { clientX: number; clientY: number }): Point | null => {
    const el = areaRef.current;
    if (!el || !frame || !natural) return null;
    const rect = el.getBoundingClientRect();
    return pointerToPixel({ x: e.clientX - rect.left, y: e.clientY - rect.top }, frame, viewRef.current.pan, viewRef.current.zoom, natural.W, natural.H);
  };
  const ratio = RATIO_PRESETS[preset]?.value ?? null;

  function endPan() {
    panStart.current = null;
    setView(viewRef.current);
  }

  const onMouseDown = (e: ReactMouseEvent) => {
    if (e.button === 1) {
      e.preventDefault();
      panStart.current = { client: { x: e.clientX, y: e.clientY }, pan: viewRef.current.pan };
      return;
    }
    if (e.button !== 0 || !natural) return;
    const p = toPixel(e);
    if (!p) return;
    const current = selected !== null ? regions[selected] : undefined;
    const handle = current ? handleAt(current, p) : null;
    if (current && handle && selected !== null) {
      action.current = { kind: "resize", index: selected, handle, origin: current };
      setPending(current);
      return;
    }
    const hit = regionAt(regions, p);
    if (hit >= 0) {
      setSelected(hit);
      action.current = { kind: "move", index: hit, start: p, origin: regions[hit]! };
      setPending(regions[hit]!);
      return;
    }
    setSelected(null);
    action.current = { kind: "draw", start: p };
    setPending({ x: p.x, y: p.y, w: 0, h: 0 });
  };

  const onMouseMove = (e: ReactMouseEvent) => {
    if (panStart.current) {
      const s = panStart.current;
      viewRef.current = { ...viewRef.current, pan: { x: s.pan.x + e.clientX - s.client.x, y: s.pan.y + e.clientY - s.client.y } };
      scheduleView();
      return;
    }
    const a = action.current;
    if (!a || !natural) return;
    const el = areaRef.current;
    if (!el || !frame) return;
    // Off the picture the pointer still counts, clamped by the rules below.
    const rect = el.getBoundingClientRect();
    const { zoom, pan } = viewRef.current;
    const p = {
      x: ((e.clientX - rect.left - frame.left - pan.x) / zoom / frame.width) * natural.W,
      y: ((e.clientY - rect.top - frame.top - pan.y) / zoom / frame.height) * natural.H,
    };
    if (a.kind === "draw") setPending(drawRegion(a.start, { x: Math.max(0, p.x), y: Math.max(0, p.y) }, ratio, natural.W, natural.H));
    else if (a.kind === "move") setPending(moveRegion(a.origin, p.x - a.start.x, p.y - a.start.y, natural.W, natural.H));
    else setPending(resizeRegion(a.origin, a.handle, p, ratio, natural.W, natural.H));
  };

  const finish = () => {
    const a = action.current;
    action.current = null;
    const r = pending;
    setPending(null);
    if (!a || !r || !natural) return;
    if (a.kind === "draw") {
      const kept = finishDrawing(r, natural.W, natural.H);
      if (!kept) return;
      setRegions((list) => [...list, kept]);
      setSelected(regions.length);
      return;
    }
    setRegions((list) => list.map((old, i) => (i === a.index ? r : old)));
  };

  const onMouseUp = (e: ReactMouseEvent) => {
    if (e.button === 1) {
      if (panStart.current) endPan();
      return;
    }
    finish();
  };
  const onMouseLeave = () => {
    if (panStart.current) endPan();
    if (action.current?.kind === "draw") finish();
  };

  const remove = (i: number) => {
    const next = deleteRegion(regions, selected, i);
    setRegions(next.regions);
    setSelected(next.selected);
  };
  const choosePreset = (i: number) => {
    rememberedPreset = i;
    setPreset(i);
  };
  const confirm = async () => {
    if (!regions.length || confirming) return;
    setConfirming(true);
    try {
      await onConfirm(regions.map((r) => ({ x: r.x, y: r.y, width: r.w, height: r.h })));
      onClose();
    } catch (e: unknown) {
      console.error("[SplitModal] 拆切失败:", e);
    } finally {
      setConfirming(false);
    }
  };
  const closeUnlessBusy = () => {
    if (!confirming) onClose();
  };

  const shown = action.current && pending ? { index: action.current.kind === "draw" ? -1 : action.current.index, rect: pending } : null;
  const panel = isDark ? "bg-zinc-900 text-zinc-100 border-zinc-700" : "bg-white text-zinc-800 border-zinc-200";
  const pct = (r: Region) =>
    natural ? { left: `${(r.x / natural.W) * 100}%`, top: `${(r.y / natural.H) * 100}%`, width: `${(r.w / natural.W) * 100}%`, height: `${(r.h / natural.H) * 100}%` } : {};
  const areaHeight = "max(320px, min(60vh, calc(90vh - 220px)))";

  return (
    <div className="fixed inset-0 z-[1000] flex items-center justify-center bg-black/60" data-testid="split-modal" onMouseDown={(e) => e.target === e.currentTarget && closeUnlessBusy()}>
      <div className={`flex w-[90vw] max-w-[1000px] max-h-[90vh] flex-col rounded-xl border shadow-2xl ${panel}`} onMouseDown={(e) => e.stopPropagation()}>
        <div className="flex items-center justify-between px-4 py-2">
          <span className="text-sm font-medium">自由拆切</span>
          <button type="button" title="关闭" aria-label="关闭" onClick={closeUnlessBusy}>✕</button>
        </div>
        <div className="flex gap-3 px-4">
          <div
            ref={areaRef}
            data-testid="split-area"
            className="relative flex-1 overflow-hidden rounded bg-black/20 select-none"
            style={{ height: areaHeight }}
            onMouseDown={onMouseDown}
            onMouseMove={onMouseMove}
            onMouseUp={onMouseUp}
            onMouseLeave={onMouseLeave}
            onContextMenu={(e) => e.preventDefault()}
          >
            {!src && <div className="absolute inset-0 flex items-center justify-center text-sm opacity-70">加载中...</div>}
            {src && !natural && (
              <img src={src} alt="" className="invisible absolute" onLoad={(e) => setNatural({ W: e.currentTarget.naturalWidth, H: e.currentTarget.naturalHeight })} onError={() => console.warn("[SplitModal] 图片加载失败")} />
            )}
            {src && natural && frame && (
              <div className="absolute" style={{ left: frame.left, top: frame.top, width: frame.width, height: frame.height }}>
                <div
                  ref={layerRef}
                  data-testid="split-layer"
                  className="absolute inset-0 origin-top-left"
                  style={{ transform: `translate(${view.pan.x}px, ${view.pan.y}px) scale(${view.zoom})` }}
                >
                  <img src={src} alt="" draggable={false} className="pointer-events-none h-full w-full" />
                  {regions.map((stored, i) => {
                    const r = shown?.index === i ? shown.rect : stored;
                    const size = regionSizeClass(r, natural.W, natural.H);
                    const isSel = selected === i;
                    const dot = size === 2 ? "h-1.5 w-1.5" : size === 1 ? "h-2 w-2" : "h-3 w-3";
                    const handles: Handle[] = size ? ["nw", "ne", "sw", "se"] : ["nw", "ne", "sw", "se", "n", "s", "w", "e"];
                    return (
                      <div key={i} data-testid="split-region" className={`absolute border-2 ${isSel ? "border-green-500" : "border-white"}`} style={pct(r)}>
                        <span className={`absolute left-0 top-0 bg-black/60 px-1 text-white ${size ? "text-[9px]" : "text-xs"}`}>{i + 1}</span>
                        <button
                          type="button"
                          title="删除"
                          className={`absolute right-0 top-0 bg-red-500 leading-none text-white ${size ? "px-0.5 text-[9px]" : "px-1 text-xs"}`}
                          onMouseDown={(e) => e.stopPropagation()}
                          onClick={() => remove(i)}
                        >
                          ×
                        </button>
                        {isSel && shown?.index !== i && handles.map((h) => <span key={h} className={`absolute rounded-full border border-green-600 bg-white ${dot} ${HANDLE_POS[h]}`} />)}
                      </div>
                    );
                  })}
                  {shown?.index === -1 && shown.rect.w >= 2 && shown.rect.h >= 2 && (
                    <div data-testid="split-pending" className="absolute border-2 border-dashed border-yellow-400" style={pct(shown.rect)} />
                  )}
                </div>
              </div>
            )}
          </div>
          <div className="flex w-[160px] flex-col text-xs">
            <div className="mb-1 font-medium">已选区域 ({regions.length})</div>
            <div className="flex-1 overflow-auto">
              {regions.length === 0 ? (
                <div className="opacity-60">在图片上拖拽绘制区域</div>
              ) : (
                regions.map((r, i) => (
                  <div key={i} className={`flex items-center justify-between rounded px-1 py-0.5 ${selected === i ? "bg-green-500/20" : ""}`}>
                    <button type="button" className="flex-1 text-left" onClick={() => setSelected(i)}>#{i + 1} {r.w}×{r.h}</button>
                    <button type="button" title="删除" onClick={() => remove(i)}>×</button>
                  </div>
                ))
              )}
            </div>
            {regions.length > 0 && <div className="mt-1 opacity-60">点击选中 · 拖拽调整</div>}
          </div>
        </div>
        <div className="flex flex-wrap items-center gap-2 px-4 py-3 text-xs">
          <span>比例：</span>
          {RATIO_PRESETS.map((p, i) => (
            <button
              key={p.label}
              type="button"
              title={presetTip(p)}
              aria-pressed={preset === i}
              className={`rounded border px-2 py-0.5 ${preset === i ? "border-green-500 text-green-500" : "border-zinc-400"}`}
              onClick={() => choosePreset(i)}
            >
              {p.label}
            </button>
          ))}
          <div className="flex-1" />
          <button type="button" className="rounded border border-zinc-400 px-3 py-1" onClick={closeUnlessBusy}>取消</button>
          <button type="button" className="rounded bg-green-600 px-3 py-1 text-white disabled:opacity-50" disabled={!regions.length || confirming} onClick={() => void confirm()}>
            确认拆切 ({regions.length} 张)
          </button>
        </div>
      </div>
    </div>
  );
}
