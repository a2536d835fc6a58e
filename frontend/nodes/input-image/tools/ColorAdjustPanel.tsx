// The colour grading panel: thirteen sliders in two tabs, named presets, and the apply that
// bakes the grade into a new picture. The sliders only preview; the pixel render runs on apply.
import { useEffect, useRef, useState } from "react";
import { DETAIL_SLIDERS, isNeutral, normalizeParams, PARAM_KEYS, TONE_SLIDERS, type ColorAdjustParams, type ParamSlider } from "../colorAdjustParams";
import { addPreset, deletePreset, readPresets, type ColorAdjustPreset } from "../colorAdjustPresets";
import type { ColorAdjustPanelProps } from "./toolProps";

type Tab = "adjust" | "detail" | "scheme";
const TABS: { tab: Tab; label: string }[] = [
  { tab: "adjust", label: "调整" },
  { tab: "detail", label: "细节" },
  { tab: "scheme", label: "方案" },
];

const ZERO = normalizeParams(null);
const asRecord = (p: ColorAdjustParams) => ({ ...p }) as Record<string, unknown>;

export default function ColorAdjustPanel({ imageUrl, savedParams, isDark, onLiveChange, onApply, onClose }: ColorAdjustPanelProps) {
  const [params, setParams] = useState<ColorAdjustParams>(() => normalizeParams(savedParams));
  const [tab, setTab] = useState<Tab>("adjust");
  const [presets, setPresets] = useState<ColorAdjustPreset[]>(() => readPresets());
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const live = useRef(onLiveChange);
  live.current = onLiveChange;

  // The node previews every value, the start values included.
  useEffect(() => live.current(asRecord(params)), [params]);

  const update = (patch: Partial<ColorAdjustParams>) => setParams((p) => ({ ...p, ...patch }));
  const chooseTab = (next: Tab) => {
    setTab(next);
    setPresets(readPresets());
  };

  const apply = async () => {
    if (isNeutral(params)) return onClose(null);
    setBusy(true);
    try {
      const { applyColorAdjust } = await import("../colorAdjust");
      const dataUrl = await applyColorAdjust(imageUrl, params);
      onApply(asRecord(params), dataUrl);
      onClose(null);
    } catch (e) {
      console.error("[ColorAdjustPanel] 应用调色失败:", e);
      setBusy(false);
    }
  };

  const savePreset = () => {
    addPreset(name, params);
    setName("");
    setPresets(readPresets());
  };
  const choosePreset = (preset: ColorAdjustPreset) => {
    const merged: Record<string, unknown> = { ...params };
    for (const key of PARAM_KEYS) if (key in preset.params) merged[key] = preset.params[key];
    setParams(normalizeParams(merged));
  };

  const surface = isDark ? "bg-zinc-900 text-zinc-100 border-zinc-700" : "bg-white text-zinc-800 border-zinc-200";
  const muted = isDark ? "text-zinc-400" : "text-zinc-500";
  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();

  const sliders = (list: readonly ParamSlider[]) => (
    <div className="flex flex-col gap-2">
      {list.map(({ key, label, min }) => (
        <label key={key} className="flex flex-col gap-0.5">
          <span className="flex justify-between">
            <span>{label}</span>
            <span className={muted}>{params[key]}</span>
          </span>
          <input type="range" min={min} max={100} step={1} value={params[key]} aria-label={label} onChange={(e) => update({ [key]: Number(e.target.value) })} />
        </label>
      ))}
      <button type="button" className={`self-end rounded px-2 py-0.5 ${isDark ? "hover:bg-zinc-800" : "hover:bg-zinc-100"}`} onClick={() => setParams(ZERO)}>
        重置
      </button>
    </div>
  );

  return (
    <div
      className={`flex w-[220px] flex-col rounded-xl border text-xs shadow-xl ${surface}`}
      style={{ maxHeight: 520 }}
      data-testid="color-adjust-panel"
      onMouseDown={stop}
      onPointerDown={stop}
      onClick={stop}
      onWheel={stop}
    >
      <div className="flex items-center justify-between px-3 pt-2">
        <span className="font-medium">调色编辑</span>
        <button type="button" title="关闭" className={muted} onClick={() => onClose(asRecord(params))}>
          ✕
        </button>
      </div>
      <div className="flex gap-1 px-3 pt-2" role="tablist">
        {TABS.map(({ tab: t, label }) => (
          <button
            key={t}
            type="button"
            role="tab"
            aria-selected={tab === t}
            className={`flex-1 rounded py-1 ${tab === t ? "bg-sky-500 text-white" : isDark ? "hover:bg-zinc-800" : "hover:bg-zinc-100"}`}
            onClick={() => chooseTab(t)}
          >
            {label}
          </button>
        ))}
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-3 py-2">
        {tab === "adjust" && sliders(TONE_SLIDERS)}
        {tab === "detail" && sliders(DETAIL_SLIDERS)}
        {tab === "scheme" && (
          <div className="flex flex-col gap-2">
            <div className="flex gap-1">
              <input
                className={`min-w-0 flex-1 rounded border px-1.5 py-0.5 ${isDark ? "border-zinc-700 bg-zinc-800" : "border-zinc-300"}`}
                placeholder="方案名称（可选）"
                value={name}
                onChange={(e) => setName(e.target.value)}
              />
              <button type="button" title="保存当前调色为方案" className="rounded bg-sky-500 px-2 text-white" onClick={savePreset}>
                保存
              </button>
            </div>
            <span className={muted}>已保存的方案（点击应用）</span>
            {presets.length === 0 ? (
              <span className={muted}>暂无方案，可先调节后保存</span>
            ) : (
              <ul className="flex flex-col gap-1">
                {presets.map((preset) => (
                  <li key={preset.id} className={`flex items-center gap-1 rounded ${isDark ? "hover:bg-zinc-800" : "hover:bg-zinc-100"}`}>
                    <button type="button" className="min-w-0 flex-1 truncate px-1 py-0.5 text-left" onClick={() => choosePreset(preset)}>
                      {preset.name}
                    </button>
                    <button
                      type="button"
                      title="删除方案"
                      className={`px-1 ${muted}`}
                      onClick={() => {
                        deletePreset(preset.id);
                        setPresets(readPresets());
                      }}
                    >
                      ✕
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </div>
        )}
      </div>
      <div className="px-3 pb-3">
        <button type="button" disabled={busy} className="w-full rounded-md bg-sky-500 py-1.5 text-white hover:bg-sky-600 disabled:opacity-60" onClick={() => void apply()}>
          {busy ? "应用中..." : "应用调色"}
        </button>
      </div>
    </div>
  );
}
