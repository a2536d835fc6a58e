// The expand dialog: how far to widen the picture, in which ratio and resolution, with which
// image model. The run itself is the engine's; this dialog starts it and reports its outcome.
import { useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import type { ModelConfig } from "../common/modelConfig";
import type { RunExpandImage } from "../editor/nodeComponentProps";
import { getRatioOptions, getResolutionOptions } from "../generation/modelFamilies";
import { contentStore, extractId, isContentRef } from "../media/contentStore";
import { thumbnailStore } from "../media/thumbnailStore";
import { AdaptiveImageView } from "./AdaptiveImageView";
import {
  DEFAULT_EXPAND_PROMPT, displayShrink, dragScales, keepOption, listExpandModels, modelOptionLabel, optionsConfig, previewBase, type DragStart, type Side,
} from "./expandGeometry";

export interface ExpandModalProps {
  isOpen: boolean;
  imageUrl: string;
  imageConfigs: readonly ModelConfig[];
  isDark?: boolean;
  showJimengModels?: boolean;
  onClose(): void;
  onStart(modelName: string, modelLabel: string): void;
  onSuccess(urls: string[], modelName: string, modelLabel: string): void;
  onError(message: string): void;
  runExpandImage: RunExpandImage;
}

const SCALE_PRESETS = [1.5, 2, 3];
const HANDLE = 14;
const NO_MODEL = "请先配置图片生成模型（设置 → API 配置 → 图片）";

export default function ExpandModal(props: ExpandModalProps) {
  const { isOpen, imageUrl, imageConfigs, isDark = false, showJimengModels = true, onClose, onStart, onSuccess, onError, runExpandImage } = props;
  const [scaleW, setScaleW] = useState(1.5);
  const [scaleH, setScaleH] = useState(1.5);
  const [prompt, setPrompt] = useState("");
  const [chosenId, setChosenId] = useState("");
  const [ratio, setRatio] = useState("Auto");
  const [resolution, setResolution] = useState("2K");
  const [dropdown, setDropdown] = useState<"ratio" | "resolution" | null>(null);
  const [generating, setGenerating] = useState(false);
  const [error, setError] = useState("");
  const [natural, setNatural] = useState<{ w: number; h: number } | null>(null);
  const [fullImage, setFullImage] = useState<string | null>(null);
  const [previewImage, setPreviewImage] = useState<string | null>(null);
  const drag = useRef<DragStart | null>(null);
  const pendingScales = useRef<{ scaleW: number; scaleH: number } | null>(null);
  const frameReq = useRef<number | null>(null);
  const justDragged = useRef(false);
  const frameRef = useRef<HTMLDivElement | null>(null);

  const models = useMemo(() => listExpandModels(imageConfigs, showJimengModels), [imageConfigs, showJimengModels]);
  const currentId = chosenId || models[0]?.id || "";
  const optionsFor = optionsConfig(currentId, models, imageConfigs);
  const optionsName = optionsFor ? optionsFor.modelName || optionsFor.id : "";
  const ratioOptions = useMemo(() => (optionsName ? getRatioOptions(optionsName) : []), [optionsName]);
  const resolutionOptions = useMemo(() => (optionsName ? getResolutionOptions(optionsName) : []), [optionsName]);

  useEffect(() => {
    setRatio((r) => keepOption(r, ratioOptions, "Auto"));
    setResolution((r) => keepOption(r, resolutionOptions, "2K"));
  }, [ratioOptions, resolutionOptions]);

  useEffect(() => {
    if (chosenId && !models.some((m) => m.id === chosenId)) setChosenId(models[0]?.id ?? "");
  }, [chosenId, models]);

  // The picture is read only while the dialog is open.
  useEffect(() => {
    if (!isOpen) {
      setFullImage(null);
      setPreviewImage(null);
      setNatural(null);
      return;
    }
    let live = true;
    void (async () => {
      let full: unknown = imageUrl;
      let preview: string | null = null;
      if (isContentRef(imageUrl)) {
        const id = extractId(imageUrl);
        full = await contentStore.get(id).catch((e: unknown) => e);
        if (typeof full !== "string") {
          console.warn("[ExpandModal] content_ref 解析失败:", full ?? imageUrl);
          full = null;
        }
        preview = await thumbnailStore.getPreview(id).catch(() => null);
      }
      if (!live) return;
      const loaded = typeof full === "string" ? full : null;
      setFullImage(loaded);
      setPreviewImage(preview ?? loaded ?? imageUrl);
    })();
    return () => {
      live = false;
    };
  }, [isOpen, imageUrl]);

  useEffect(() => () => {
    if (frameReq.current !== null) cancelAnimationFrame(frameReq.current);
  }, []);

  const base = natural ? previewBase(natural.w, natural.h) : null;

  useEffect(() => {
    const apply = () => {
      const next = pendingScales.current;
      if (!next) return;
      setScaleW(next.scaleW);
      setScaleH(next.scaleH);
    };
    const onMove = (e: MouseEvent) => {
      const start = drag.current;
      if (!start) return;
      pendingScales.current = dragScales(start, { x: e.clientX, y: e.clientY });
      if (frameReq.current !== null) return;
      frameReq.current = requestAnimationFrame(() => {
        frameReq.current = null;
        apply();
      });
    };
    const onUp = () => {
      if (!drag.current) return;
      drag.current = null;
      if (frameReq.current !== null) cancelAnimationFrame(frameReq.current);
      frameReq.current = null;
      apply();
      pendingScales.current = null;
      // The release's click must not reach the backdrop.
      justDragged.current = true;
      setTimeout(() => {
        justDragged.current = false;
      }, 0);
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
    return () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
    };
  }, []);

  if (!isOpen) return null;

  const startDrag = (side: Side) => (e: ReactMouseEvent) => {
    e.stopPropagation();
    e.preventDefault();
    const el = frameRef.current;
    if (!el || !base) return;
    const rect = el.getBoundingClientRect();
    drag.current = { side, pointer: { x: e.clientX, y: e.clientY }, scaleW, scaleH, shown: { width: rect.width, height: rect.height }, base };
  };

  const generate = () => {
    const config = models.find((m) => m.id === currentId) ?? models[0];
    if (!config) {
      setError(NO_MODEL);
      return;
    }
    setError("");
    setGenerating(true);
    const name = config.modelName || config.id;
    const label = config.provider || config.modelName || config.id;
    onStart(name, label);
    onClose();
    const text = prompt.trim() || DEFAULT_EXPAND_PROMPT;
    runExpandImage(fullImage ?? imageUrl, ratio, text, config, 1.5, scaleW, scaleH, resolution)
      .then((urls) => (urls && urls.length ? onSuccess(urls, name, label) : onError("扩图未返回结果")))
      .catch((e: unknown) => onError(e instanceof Error && e.message ? e.message : "扩图失败"))
      .finally(() => setGenerating(false));
  };

  const closeFromBackdrop = (e: ReactMouseEvent) => {
    if (e.target !== e.currentTarget || drag.current || justDragged.current) return;
    onClose();
  };

  const panel = isDark ? "bg-zinc-900 text-zinc-100 border-zinc-700" : "bg-white text-zinc-800 border-zinc-200";
  const chip = (on: boolean) => `rounded border px-2 py-0.5 ${on ? "border-blue-500 text-blue-500" : "border-zinc-400"}`;
  const frameW = base ? base.width * scaleW : 0;
  const frameH = base ? base.height * scaleH : 0;
  const g = base ? displayShrink(frameW, frameH) : 1;
  const handleStyle = (left: string, top: string) => ({ left, top, width: HANDLE, height: HANDLE, marginLeft: -HANDLE / 2, marginTop: -HANDLE / 2 });

  return (
    <div className="fixed inset-0 z-[1000] flex items-center justify-center bg-black/60" data-testid="expand-modal" onClick={closeFromBackdrop}>
      <div className={`w-[480px] max-w-[95vw] rounded-xl border p-4 shadow-2xl ${panel}`}>
        <div className="mb-3 flex items-center justify-between">
          <span className="text-sm font-medium">智能扩图</span>
          <button type="button" title="关闭" aria-label="关闭" onClick={onClose}>✕</button>
        </div>
        {fullImage && !natural && (
          <img
            src={fullImage}
            alt=""
            crossOrigin="anonymous"
            data-testid="expand-measure"
            className="invisible absolute h-0 w-0"
            onLoad={(e) => {
              const { naturalWidth: w, naturalHeight: h } = e.currentTarget;
              if (w > 0 && h > 0) setNatural({ w, h });
            }}
            onError={() => console.warn("[ExpandModal] 预览加载失败")}
          />
        )}
        <div className="flex h-[320px] items-center justify-center">
          {!base ? (
            <span className="text-sm opacity-70">加载预览中…</span>
          ) : (
            <div
              ref={frameRef}
              data-testid="expand-frame"
              className="relative border border-dashed border-white"
              style={{
                width: frameW * g, height: frameH * g,
                backgroundImage: "conic-gradient(#999 25%, #ddd 0 50%, #999 0 75%, #ddd 0)", backgroundSize: "20px 20px",
              }}
            >
              <div className="absolute" style={{ width: base.width * g, height: base.height * g, left: ((frameW - base.width) / 2) * g, top: ((frameH - base.height) / 2) * g }}>
                <AdaptiveImageView src={previewImage} displayWidth={base.width * g} displayHeight={base.height * g} zoom={1} className="h-full w-full" isDark={isDark} />
              </div>
              {(["left", "right", "top", "bottom"] as const).map((side) => (
                <span
                  key={side}
                  data-testid={`expand-handle-${side}`}
                  className={`absolute rounded-full border-2 border-white bg-blue-500 ${side === "left" || side === "right" ? "cursor-ew-resize" : "cursor-ns-resize"}`}
                  style={side === "left" ? handleStyle("0%", "50%") : side === "right" ? handleStyle("100%", "50%") : side === "top" ? handleStyle("50%", "0%") : handleStyle("50%", "100%")}
                  onMouseDown={startDrag(side)}
                />
              ))}
            </div>
          )}
        </div>
        <div className="mt-3 flex flex-col gap-2 text-xs">
          <div className="flex items-center gap-2">
            <span>倍率：</span>
            {SCALE_PRESETS.map((s) => (
              <button key={s} type="button" className={chip(scaleW === s && scaleH === s)} onClick={() => { setScaleW(s); setScaleH(s); }}>{s}x</button>
            ))}
            <span className="opacity-60">{scaleW.toFixed(1)} × {scaleH.toFixed(1)}</span>
          </div>
          <div className="relative flex items-center gap-2">
            <span>比例：</span>
            <button type="button" className={chip(false)} onClick={() => setDropdown((d) => (d === "ratio" ? null : "ratio"))}>{ratio}</button>
            {resolutionOptions.length > 0 && (
              <>
                <span>分辨率：</span>
                <button type="button" className={chip(false)} onClick={() => setDropdown((d) => (d === "resolution" ? null : "resolution"))}>{resolution}</button>
              </>
            )}
            {dropdown && (
              <div role="listbox" className={`absolute left-10 top-6 z-10 rounded border py-1 shadow ${panel}`}>
                {(dropdown === "ratio" ? ratioOptions : resolutionOptions).map((o) => (
                  <button
                    key={o}
                    type="button"
                    role="option"
                    aria-selected={o === (dropdown === "ratio" ? ratio : resolution)}
                    className="block w-full px-3 py-0.5 text-left hover:bg-blue-500/20"
                    onClick={() => { (dropdown === "ratio" ? setRatio : setResolution)(o); setDropdown(null); }}
                  >
                    {o}
                  </button>
                ))}
              </div>
            )}
          </div>
          <label className="flex flex-col gap-1">
            <span>扩图描述（可选）</span>
            <textarea rows={2} className={`rounded border p-1 ${panel}`} placeholder={`不填将使用：${DEFAULT_EXPAND_PROMPT}`} value={prompt} onChange={(e) => setPrompt(e.target.value)} />
          </label>
          {models.length > 0 && (
            <label className="flex items-center gap-2">
              <span>使用模型</span>
              <select className={`flex-1 rounded border p-1 ${panel}`} value={currentId} onChange={(e) => setChosenId(e.target.value)}>
                {models.map((m) => <option key={m.id} value={m.id}>{modelOptionLabel(m)}</option>)}
              </select>
            </label>
          )}
          {error && <div className="text-red-500">{error}</div>}
        </div>
        <div className="mt-3 flex justify-end gap-2 text-sm">
          <button type="button" className="rounded border border-zinc-400 px-3 py-1" onClick={onClose}>取消</button>
          <button type="button" className="rounded bg-blue-600 px-3 py-1 text-white disabled:opacity-50" disabled={generating || models.length === 0} onClick={generate}>
            {generating ? "生成中…" : "生成"}
          </button>
        </div>
      </div>
    </div>
  );
}
