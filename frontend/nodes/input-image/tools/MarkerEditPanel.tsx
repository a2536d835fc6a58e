// The marker's description at three levels, typed by hand or filled in by a vision chat model.
import { Loader2, X } from "lucide-react";
import { useEffect, useRef, useState, type ChangeEvent } from "react";
import type { ModelConfig } from "../../../common/modelConfig";
import { useApiConfigs } from "../../../generation/apiConfigStore";
import { atLevel, withLevelText, type LevelTexts } from "./markers";
import { describeMarker } from "./markerAnalysis";
import type { MarkerEditPanelProps, MarkerLevel, MarkerRecord } from "./toolProps";

const TAG = "[MarkerEditPanel]";
/** While an input method composes, saves wait this long after the last change. */
export const IME_SAVE_DELAY_MS = 80;

const LEVELS: readonly { level: MarkerLevel; button: string; field: string; placeholder: string }[] = [
  { level: "main", button: "整体", field: "整体层级", placeholder: "例如：平衡车、汽车、建筑物..." },
  { level: "part", button: "部件", field: "部件层级", placeholder: "例如：座椅、车轮、窗户..." },
  { level: "detail", button: "细节", field: "细节层级", placeholder: "例如：红色锚点图案、金属螺丝..." },
];

const textsOf = (m: MarkerRecord): LevelTexts => ({ main: m.mainLabel ?? "", part: m.partLabel ?? "", detail: m.detailLabel ?? "" });

const modelLabel = (c: ModelConfig) => c.modelName || c.provider || c.id;

function say(message: string) {
  if (typeof window !== "undefined" && typeof window.alert === "function") window.alert(message);
}

// A level choice is saved whole through onSave (with the unsaved field texts), so the level and radius hooks go unused.
export interface MarkerEditorProps extends Omit<MarkerEditPanelProps, "apiConfigs" | "globalApiKey" | "onRadiusChange" | "onLevelChange"> {
  apiConfigs: readonly ModelConfig[];
  globalApiKey: string;
}

/** The panel with its model list given; the default export reads the stored configuration. */
export function MarkerEditor({ marker: opened, markers, imageUrl, isDark, apiConfigs, globalApiKey, onSave, onClose }: MarkerEditorProps) {
  // The node's list is the live record (a drag moves the point while the panel is open).
  const marker = markers?.find((m) => m.id === opened.id) ?? opened;
  const gone = !!markers && !markers.some((m) => m.id === opened.id);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  useEffect(() => {
    if (gone) closeRef.current();
  }, [gone]);
  const chatModels = apiConfigs.filter((c) => c.type === "Chat");
  const [modelId, setModelId] = useState(chatModels[0]?.id ?? "");
  const [busy, setBusy] = useState(false);
  const [texts, setTexts] = useState<LevelTexts>(() => textsOf(marker));
  const level: MarkerLevel = marker.activeLevel ?? "detail";

  // The fields follow the marker when it changes elsewhere (an analysis, another save).
  const markerRef = useRef(marker);
  markerRef.current = marker;
  const { mainLabel, partLabel, detailLabel } = marker;
  useEffect(() => setTexts({ main: mainLabel ?? "", part: partLabel ?? "", detail: detailLabel ?? "" }), [marker.id, mainLabel, partLabel, detailLabel]);
  useEffect(() => {
    if (!modelId && chatModels[0]) setModelId(chatModels[0].id);
  }, [modelId, chatModels]);

  const composing = useRef(false);
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (pending.current) clearTimeout(pending.current);
  }, []);

  const saveText = (lv: MarkerLevel, text: string) => onSave(withLevelText(markerRef.current, lv, text));
  const onField = (lv: MarkerLevel) => (e: ChangeEvent<HTMLInputElement>) => {
    const text = e.currentTarget.value;
    setTexts((t) => ({ ...t, [lv]: text }));
    if (pending.current) clearTimeout(pending.current);
    pending.current = null;
    if (!composing.current) return saveText(lv, text);
    pending.current = setTimeout(() => {
      pending.current = null;
      saveText(lv, text);
    }, IME_SAVE_DELAY_MS);
  };
  const settle = (lv: MarkerLevel, text: string) => {
    composing.current = false;
    if (pending.current) clearTimeout(pending.current);
    pending.current = null;
    if (text !== (textsOf(markerRef.current)[lv])) saveText(lv, text);
  };

  const saveAndClose = () => {
    onSave(atLevel(markerRef.current, level, texts));
    onClose();
  };

  const analyse = async () => {
    if (!imageUrl) return say("无法分析：图片 URL 未提供");
    if (!modelId) return say("请选择一个 Chat 模型");
    const model = apiConfigs.find((c) => c.id === modelId);
    if (!model) return say("未找到选中的模型配置");
    const before = markerRef.current;
    setBusy(true);
    onSave({ ...before, isAnalyzing: true });
    try {
      const d = await describeMarker({ marker: before, imageUrl, model, globalApiKey });
      const now = markerRef.current;
      onSave({ ...atLevel(now, now.activeLevel ?? "detail", d), isAnalyzing: false });
    } catch (e) {
      const message = e instanceof Error ? e.message : String(e);
      console.error(`${TAG} 分析失败:`, message);
      onSave({ ...markerRef.current, isAnalyzing: before.isAnalyzing ?? false });
      say(`AI 分析失败：${message}`);
    } finally {
      setBusy(false);
    }
  };

  const index = (markers ?? [marker]).findIndex((m) => m.id === marker.id);
  const tone = isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-200 bg-white text-zinc-800";
  const field = isDark ? "border-zinc-700 bg-zinc-800" : "border-zinc-300 bg-white";
  const soft = isDark ? "text-zinc-400" : "text-zinc-500";
  return (
    <div
      className={`w-[320px] rounded-xl border p-3 text-xs shadow-xl ${tone}`}
      data-testid="marker-edit-panel"
      onMouseDown={(e) => e.stopPropagation()}
      onPointerDown={(e) => e.stopPropagation()}
      onWheel={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) saveAndClose();
        else if (e.key === "Escape") onClose();
      }}
    >
      <div className="mb-3 flex items-center gap-2">
        <span className="flex h-5 min-w-5 items-center justify-center rounded-full bg-blue-500 px-1 text-[10px] font-bold text-white">{index >= 0 ? index + 1 : "?"}</span>
        <span className="flex-1 text-sm font-semibold">标记编辑</span>
        <button type="button" aria-label="关闭" title="关闭" className="rounded p-1 hover:bg-zinc-500/20" onClick={onClose}>
          <X className="h-4 w-4" />
        </button>
      </div>

      <div className={`mb-3 rounded-lg border p-2 ${isDark ? "border-zinc-700" : "border-zinc-200"}`}>
        <div className="mb-1.5 font-medium">🤖 AI 智能分析</div>
        <div className="flex gap-1.5">
          <select aria-label="Chat 模型" className={`min-w-0 flex-1 rounded border px-1 py-1 ${field}`} value={modelId} onChange={(e) => setModelId(e.currentTarget.value)}>
            {chatModels.length === 0 ? <option value="">未配置 Chat 模型</option> : chatModels.map((c) => <option key={c.id} value={c.id}>{modelLabel(c)}</option>)}
          </select>
          <button
            type="button"
            disabled={busy || !modelId || !imageUrl}
            className="flex items-center gap-1 rounded bg-blue-500 px-2 py-1 text-white hover:bg-blue-600 disabled:opacity-50"
            onClick={() => void analyse()}
          >
            {busy && <Loader2 className="h-3 w-3 animate-spin" />}
            {busy ? "分析中..." : "开始分析"}
          </button>
        </div>
        <p className={`mt-1.5 text-[11px] ${soft}`}>使用 AI 自动识别标记点的内容（整体/部件/细节）</p>
      </div>

      <div className="mb-1">标记层级 {marker.isAnalyzing && <span className={soft}>（分析中...）</span>}</div>
      <div className="mb-3 flex gap-1">
        {LEVELS.map((l) => (
          <button
            key={l.level}
            type="button"
            disabled={marker.isAnalyzing === true}
            data-active={l.level === level ? "true" : "false"}
            className={`flex-1 rounded px-2 py-1 disabled:opacity-50 ${l.level === level ? "bg-blue-500 text-white" : isDark ? "bg-zinc-800" : "bg-zinc-100"}`}
            onClick={() => onSave(atLevel(markerRef.current, l.level, texts))}
          >
            {l.button}
          </button>
        ))}
      </div>

      {LEVELS.map((l) => (
        <label key={l.level} className="mb-2 block">
          <span className="mb-0.5 block">{l.field}</span>
          <input
            type="text"
            className={`w-full rounded border px-2 py-1 ${field}`}
            value={texts[l.level]}
            placeholder={l.placeholder}
            onChange={onField(l.level)}
            onCompositionStart={() => (composing.current = true)}
            onCompositionEnd={(e) => settle(l.level, e.currentTarget.value)}
            onBlur={(e) => settle(l.level, e.currentTarget.value)}
          />
        </label>
      ))}
      <p className={`mb-3 text-[11px] ${soft}`}>💡 提示：修改后会实时保存，切换层级按钮可查看不同层级的标签</p>

      <div className="flex gap-2">
        <button type="button" className="flex-1 rounded bg-blue-500 px-2 py-1.5 text-white hover:bg-blue-600" onClick={saveAndClose}>
          ✓ 保存 (Ctrl+Enter)
        </button>
        <button type="button" className={`flex-1 rounded px-2 py-1.5 ${isDark ? "bg-zinc-800" : "bg-zinc-100"}`} onClick={onClose}>
          ✕ 取消 (Esc)
        </button>
      </div>
    </div>
  );
}

export default function MarkerEditPanel(props: MarkerEditPanelProps) {
  const stored = useApiConfigs();
  return <MarkerEditor {...props} apiConfigs={props.apiConfigs ?? stored.configs} globalApiKey={props.globalApiKey ?? stored.globalApiKey} />;
}
