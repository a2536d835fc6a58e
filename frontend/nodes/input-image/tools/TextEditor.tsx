// The node's text editor: a chat model reads the picture's words, the user picks regions, types the
// new wording and adjusts each box; the result is the list of replacements image generation reads.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { ChatTarget } from "../../../chat/chatRequest";
import type { ModelConfig } from "../../../common/modelConfig";
import {
  buildTextEditData, clampZoom, fitZoom, moveBox, readTextEditState, resizeBox, rotationTo, selectionOf, toggleRegion, withNewText,
  type DetectedTextRegion, type Handle, type RotatedBox, type SelectedTextRegion, type TextEditState,
} from "./textEditModel";
import { imageBase64, recognitionTarget, recognizeText, RecognitionPrecondition } from "./textRecognition";
import type { TextEditorProps } from "./toolProps";

const TAG = "[TextEdit]";
const FOCUS_DELAY_MS = 150;
const CLICK_AFTER_DRAG_MS = 100;
const FIT_RETRIES_MS = [80, 160, 240, 320];

export interface TextEditProps {
  imageContent: string;
  imageMimeType: string;
  isDark: boolean;
  apiConfigs: readonly ModelConfig[];
  globalApiKey: string;
  onClose(): void;
  onGenerated(data: string): void;
  savedState?: unknown;
  onStateChange?(state: TextEditState): void;
}

type Gesture = { x: number; y: number; moved?: boolean } & (
  | { kind: "move" | "rotate"; id: string; start: RotatedBox }
  | { kind: "resize"; id: string; handle: Handle; start: RotatedBox }
  | { kind: "pan"; panX: number; panY: number }
);

const modelLabel = (c: ModelConfig) => c.provider || c.modelName || c.id;
const pct = (v: number) => `${v * 100}%`;

export function TextEdit({ imageContent, imageMimeType, isDark, apiConfigs, globalApiKey, onClose, onGenerated, savedState, onStateChange }: TextEditProps) {
  const chatModels = useMemo(() => apiConfigs.filter((c) => c.type === "Chat"), [apiConfigs]);
  const [initial] = useState(() => readTextEditState(savedState));
  const [detected, setDetected] = useState<DetectedTextRegion[]>(initial.detectedRegions);
  const [selected, setSelected] = useState<SelectedTextRegion[]>(initial.selectedRegions);
  const [modelId, setModelId] = useState(initial.selectedLLMModel || chatModels[0]?.id || "");
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState("");
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const [hovered, setHovered] = useState<number | null>(null);
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const [liveBox, setLiveBox] = useState<{ id: string; box: RotatedBox } | null>(null);

  const rootRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<HTMLDivElement>(null);
  const imageRef = useRef<HTMLImageElement>(null);
  const gesture = useRef<Gesture | null>(null);
  const frame = useRef(0);
  const lastRelease = useRef(0);
  const timers = useRef<number[]>([]);

  useEffect(() => () => timers.current.forEach((t) => window.clearTimeout(t)), []);
  const later = (fn: () => void, ms: number) => timers.current.push(window.setTimeout(fn, ms));

  const reportState = useRef(onStateChange);
  reportState.current = onStateChange;
  useEffect(() => {
    reportState.current?.({ detectedRegions: detected, selectedRegions: selected, selectedLLMModel: modelId });
  }, [detected, selected, modelId]);

  // The canvas under the tool must never zoom or pan from a wheel turned over it.
  useEffect(() => {
    const root = rootRef.current;
    const view = viewRef.current;
    if (!root || !view) return;
    const stop = (e: WheelEvent) => e.stopPropagation();
    const zoomWheel = (e: WheelEvent) => {
      e.preventDefault();
      setZoom((z) => clampZoom(Math.round((z + (e.deltaY > 0 ? -0.1 : 0.1)) * 100) / 100));
    };
    root.addEventListener("wheel", stop);
    view.addEventListener("wheel", zoomWheel, { passive: false });
    return () => {
      root.removeEventListener("wheel", stop);
      view.removeEventListener("wheel", zoomWheel);
    };
  }, []);

  const fitToView = useCallback(() => {
    const tryFit = (attempt: number) => {
      const view = viewRef.current;
      const image = imageRef.current;
      if (!view || !image) return;
      if (view.clientWidth <= 0 || view.clientHeight <= 0) {
        if (attempt < FIT_RETRIES_MS.length) later(() => tryFit(attempt + 1), FIT_RETRIES_MS[attempt] ?? 0);
        return;
      }
      const z = fitZoom(view.clientWidth, view.clientHeight, image.naturalWidth, image.naturalHeight);
      if (z !== null) setZoom(z);
    };
    tryFit(0);
  }, []);

  const focusRegion = (id: string) => {
    setFocusedId(id);
    later(() => {
      document.getElementById(`text-edit-entry-${id}`)?.scrollIntoView({ block: "nearest" });
      const input = document.getElementById(`text-edit-input-${id}`) as HTMLInputElement | null;
      input?.focus();
      input?.select();
    }, FOCUS_DELAY_MS);
  };

  const pickDetected = (index: number) => {
    const [next, added] = toggleRegion(selected, detected, index, Date.now());
    setSelected(next);
    if (added) focusRegion(added.id);
    else setFocusedId(null);
  };

  const updateRegion = (id: string, change: (r: SelectedTextRegion) => SelectedTextRegion) =>
    setSelected((list) => list.map((r) => (r.id === id ? change(r) : r)));

  const startGesture = (e: ReactPointerEvent, next: Gesture) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    e.preventDefault();
    gesture.current = next;
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
  };

  /** The gesture's box with the pointer at (clientX, clientY); null for a pan or an image without size. */
  const boxAt = (g: Gesture, clientX: number, clientY: number): RotatedBox | null => {
    if (g.kind === "pan") return null;
    const rect = imageRef.current?.getBoundingClientRect();
    if (!rect || rect.width <= 0 || rect.height <= 0) return null;
    const dx = (clientX - g.x) / rect.width;
    const dy = (clientY - g.y) / rect.height;
    if (g.kind === "move") return moveBox(g.start, dx, dy);
    if (g.kind === "resize") return resizeBox(g.start, g.handle, dx, dy);
    const cx = rect.left + (g.start.x + g.start.width / 2) * rect.width;
    const cy = rect.top + (g.start.y + g.start.height / 2) * rect.height;
    return { ...g.start, rotation: rotationTo(cx, cy, clientX, clientY) };
  };

  const onPointerMove = (e: ReactPointerEvent) => {
    const g = gesture.current;
    if (!g) return;
    g.moved = true;
    const { clientX, clientY } = e;
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => {
      if (g.kind === "pan") return setPan({ x: g.panX + clientX - g.x, y: g.panY + clientY - g.y });
      const box = boxAt(g, clientX, clientY);
      if (box) setLiveBox({ id: g.id, box });
    });
  };

  const onPointerUp = (e: ReactPointerEvent) => {
    const g = gesture.current;
    if (!g) return;
    gesture.current = null;
    cancelAnimationFrame(frame.current);
    if (!g.moved) return;
    if (g.kind === "pan") return setPan({ x: g.panX + e.clientX - g.x, y: g.panY + e.clientY - g.y });
    const box = boxAt(g, e.clientX, e.clientY);
    setLiveBox(null);
    if (!box) return;
    // Only a release that changed the box swallows the click that follows it.
    lastRelease.current = Date.now();
    updateRegion(g.id, (r) => ({ ...r, bbox: box }));
  };

  const recognize = async () => {
    let target: ChatTarget;
    let base64: string;
    try {
      target = recognitionTarget(apiConfigs, modelId, globalApiKey);
      base64 = await imageBase64(imageContent);
      if (!base64) throw new RecognitionPrecondition("无法获取图片数据");
    } catch (e) {
      if (e instanceof RecognitionPrecondition) window.alert(e.message);
      else window.alert(`识别失败: ${e instanceof Error && e.message ? e.message : "未知错误"}`);
      return;
    }
    setBusy(true);
    setStatus("正在识别文字...");
    try {
      const regions = await recognizeText(target, base64, imageMimeType);
      if (!regions.length) {
        window.alert("未识别到文字区域");
        return;
      }
      setDetected(regions);
      window.alert(`识别完成！共识别到 ${regions.length} 个文字区域`);
    } catch (e) {
      const message = e instanceof Error && e.message ? e.message : "未知错误";
      console.error(`${TAG} 识别失败:`, message);
      window.alert(`识别失败: ${message}`);
    } finally {
      setBusy(false);
      setStatus("");
    }
  };

  const anyModified = selected.some((s) => s.isModified);
  const output = () => {
    const data = buildTextEditData(imageContent, selected);
    if (!data) return window.alert("请先修改文字内容");
    onGenerated(data);
    window.alert("文字修改数据已准备好，请连接到AI绘画节点生成图片");
    onClose();
  };

  useLayoutEffect(() => {
    if (focusedId && !selected.some((s) => s.id === focusedId)) setFocusedId(null);
  }, [focusedId, selected]);

  const panel = isDark ? "bg-zinc-900 text-zinc-100 border-zinc-700" : "bg-white text-zinc-900 border-zinc-200";
  const muted = isDark ? "text-zinc-400" : "text-zinc-500";
  const button = "rounded px-2 py-1 text-xs border " + (isDark ? "border-zinc-600 hover:bg-zinc-800" : "border-zinc-300 hover:bg-zinc-100");

  return (
    <div
      ref={rootRef}
      data-testid="text-edit"
      className={`absolute inset-0 z-30 flex flex-col overflow-y-auto border ${panel}`}
      // Presses, clicks and double clicks here are the editor's own: no node drag, lightbox or menu.
      onMouseDown={(e) => e.stopPropagation()}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onContextMenu={(e) => e.stopPropagation()}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
    >
      <div className="flex items-center justify-between border-b border-inherit px-3 py-2">
        <span className="text-sm font-semibold">文字编辑</span>
        <button type="button" className={button} onClick={onClose}>
          关闭
        </button>
      </div>

      <div
        ref={viewRef}
        data-testid="text-edit-view"
        className="relative shrink-0 overflow-hidden bg-black/40"
        style={{ minHeight: 280, maxHeight: "52vh", height: "52vh" }}
        onPointerDown={(e) => startGesture(e, { kind: "pan", x: e.clientX, y: e.clientY, panX: pan.x, panY: pan.y })}
      >
        <div className="absolute inset-0 flex items-center justify-center" style={{ transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom})` }}>
          <div className="relative max-h-full max-w-full">
            <img ref={imageRef} src={imageContent} alt="" draggable={false} className="block max-h-full max-w-full select-none" onLoad={fitToView} />
            {detected.map((region, index) => {
              if (selectionOf(selected, region.bbox)) return null;
              const hot = hovered === index;
              return (
                <div
                  key={`d${index}`}
                  data-testid="text-edit-detected"
                  className={`absolute cursor-pointer border-2 ${hot ? "border-white bg-white/20" : "border-red-500 bg-red-500/15"}`}
                  style={{ left: pct(region.bbox.x), top: pct(region.bbox.y), width: pct(region.bbox.width), height: pct(region.bbox.height), minWidth: 40, minHeight: 30 }}
                  onMouseEnter={() => setHovered(index)}
                  onMouseLeave={() => setHovered((h) => (h === index ? null : h))}
                  onPointerDown={(e) => {
                    if (e.button !== 0) return;
                    e.stopPropagation();
                    pickDetected(index);
                  }}
                >
                  <span className="absolute -left-1 -top-3 rounded-full bg-red-500 px-1 text-[10px] text-white">{index + 1}</span>
                  {hot && <span className="absolute bottom-full left-0 mb-1 whitespace-nowrap rounded bg-black/80 px-1 text-[10px] text-white">{region.text}</span>}
                </div>
              );
            })}
            {selected.map((region) => {
              const box = liveBox?.id === region.id ? liveBox.box : region.bbox;
              const focused = region.id === focusedId;
              const colour = focused ? "border-amber-400 bg-amber-400/15" : "border-green-500 bg-green-500/15";
              return (
                <div
                  key={region.id}
                  data-testid="text-edit-selected"
                  className={`absolute cursor-move border-2 ${colour}`}
                  style={{ left: pct(box.x), top: pct(box.y), width: pct(box.width), height: pct(box.height), transform: `rotate(${box.rotation ?? 0}deg)` }}
                  onPointerDown={(e) => startGesture(e, { kind: "move", id: region.id, start: box, x: e.clientX, y: e.clientY })}
                  onClick={(e) => {
                    e.stopPropagation();
                    if (Date.now() - lastRelease.current < CLICK_AFTER_DRAG_MS) return;
                    if (focused) setFocusedId(null);
                    else focusRegion(region.id);
                  }}
                >
                  <span className={`absolute -left-1 -top-3 rounded-full px-1 text-[10px] text-white ${focused ? "bg-amber-500" : "bg-green-600"}`}>{region.displayId}</span>
                  <span className="pointer-events-none absolute inset-0 overflow-hidden text-[10px] leading-tight text-white drop-shadow">{region.newText || region.originalText}</span>
                  {(["nw", "ne", "sw", "se"] as const).map((h) => (
                    <span
                      key={h}
                      className="absolute h-2 w-2 border border-white bg-green-600"
                      style={{ [h[0] === "n" ? "top" : "bottom"]: -4, [h[1] === "w" ? "left" : "right"]: -4, cursor: `${h}-resize` }}
                      onPointerDown={(e) => startGesture(e, { kind: "resize", id: region.id, handle: h, start: box, x: e.clientX, y: e.clientY })}
                    />
                  ))}
                  <span
                    title="拖动旋转"
                    className="absolute left-1/2 -top-5 h-3 w-3 -translate-x-1/2 cursor-grab rounded-full border border-white bg-amber-500"
                    onPointerDown={(e) => startGesture(e, { kind: "rotate", id: region.id, start: box, x: e.clientX, y: e.clientY })}
                  />
                </div>
              );
            })}
          </div>
        </div>
      </div>
      <div className={`flex items-center gap-2 px-3 py-1 text-xs ${muted}`}>
        <span>图片缩放: {Math.round(zoom * 100)}% (滚轮缩放，左键拖动)</span>
        <button type="button" className={button} onClick={() => setZoom((z) => clampZoom(z - 0.25))}>
          -
        </button>
        <button type="button" className={button} onClick={() => setZoom((z) => clampZoom(z + 0.25))}>
          +
        </button>
        <button
          type="button"
          className={button}
          onClick={() => {
            setZoom(1);
            setPan({ x: 0, y: 0 });
          }}
        >
          重置
        </button>
      </div>

      <div className="flex flex-col gap-2 px-3 py-2">
        <div className="text-xs font-semibold">已选中的文字 ({selected.length})</div>
        {selected.length === 0 && <div className={`text-xs ${muted}`}>{detected.length ? "点击图片选择要修改的文字" : "请先识别文字"}</div>}
        {selected.map((region) => (
          <div key={region.id} id={`text-edit-entry-${region.id}`} data-testid="text-edit-entry" className={`rounded border p-2 text-xs ${region.id === focusedId ? "border-amber-400" : "border-inherit"}`}>
            <div className="flex items-center justify-between">
              <span>
                #{region.displayId} 原文: {region.originalText}
              </span>
              {region.isModified && <span className="text-green-500">✓ 已修改</span>}
            </div>
            <input
              id={`text-edit-input-${region.id}`}
              className="mt-1 w-full rounded border border-inherit bg-transparent px-1 py-0.5"
              placeholder="输入新文字"
              value={region.newText}
              onFocus={() => setFocusedId(region.id)}
              onChange={(e) => updateRegion(region.id, (r) => withNewText(r, e.target.value))}
            />
            <label className="mt-1 flex items-center gap-2">
              旋转:
              <input type="range" min={-180} max={180} value={region.bbox.rotation ?? 0} onChange={(e) => updateRegion(region.id, (r) => ({ ...r, bbox: { ...r.bbox, rotation: Number(e.target.value) } }))} />
              <input
                type="number"
                min={-180}
                max={180}
                className="w-14 rounded border border-inherit bg-transparent px-1"
                value={region.bbox.rotation ?? 0}
                onChange={(e) => {
                  const v = Number(e.target.value);
                  if (Number.isFinite(v)) updateRegion(region.id, (r) => ({ ...r, bbox: { ...r.bbox, rotation: Math.max(-180, Math.min(180, v)) } }));
                }}
              />
            </label>
          </div>
        ))}
      </div>

      <div className="flex flex-col gap-1 px-3 py-2 text-xs">
        <div className="font-semibold">模型配置</div>
        <label className="flex flex-col gap-1">
          Chat 模型（用于文字识别）
          <select className="rounded border border-inherit bg-transparent px-1 py-0.5" value={modelId} onChange={(e) => setModelId(e.target.value)}>
            {chatModels.length === 0 ? (
              <option value="">请先在设置中配置 Chat 模型</option>
            ) : (
              <>
                {!chatModels.some((c) => c.id === modelId) && <option value="">请选择模型</option>}
                {chatModels.map((c) => (
                  <option key={c.id} value={c.id}>
                    {modelLabel(c)}
                  </option>
                ))}
              </>
            )}
          </select>
        </label>
        {chatModels.length === 0 && <div className="text-amber-500">⚠️ 请先在"模型接口配置"中添加至少一个 Chat 模型（如 Gemini、GPT-4o、Claude 等）</div>}
      </div>

      <div className="flex gap-2 px-3 pb-3">
        <button type="button" className={button} disabled={busy} onClick={() => void recognize()}>
          {busy ? (
            <span className="flex items-center gap-1">
              <span className="h-3 w-3 animate-spin rounded-full border-2 border-current border-t-transparent" />
              {status || "正在识别..."}
            </span>
          ) : detected.length ? (
            "重新识别文字"
          ) : (
            "开始识别文字"
          )}
        </button>
        <button type="button" className={button} disabled={!anyModified} onClick={output}>
          输出修改数据
        </button>
      </div>
    </div>
  );
}

/** The node's mount point: its props in the node's words. */
export default function TextEditor({ imageUrl, mimeType, state, isDark, apiConfigs, globalApiKey, onStateChange, onResult, onClose }: TextEditorProps) {
  return (
    <TextEdit
      imageContent={imageUrl}
      imageMimeType={mimeType}
      isDark={isDark}
      apiConfigs={apiConfigs}
      globalApiKey={globalApiKey}
      savedState={state}
      onStateChange={onStateChange}
      onGenerated={onResult}
      onClose={onClose}
    />
  );
}
