// The style assistant (a description in, a tag out) and the style manager (built-ins shown, custom
// tags edited). Each closes on its backdrop; its fields go with it.
import { useState } from "react";
import { Loader2 } from "lucide-react";
import { Modal } from "../../ui/Modal";
import type { GeneratedStyle, ScriptWriter, StyleTag } from "../../nodes/story/scriptWriter/types";
import { toneOf } from "./bits";
import type { StyleTarget } from "./panelTypes";

const ASSISTANT = {
  concept: { title: "AI 概念图风格助手", text: "描述你想要的概念图风格，AI 会帮你生成对应的提示词标签。" },
  extraction: { title: "AI 风格助手", text: "描述你想要的视觉风格，AI 会帮你生成对应的提示词标签。" },
} as const;

const DESCRIPTION_EXAMPLE = "例如：手绘水彩动画风格，温暖柔和的自然光，清新治愈\n或：霓虹灯下的赛博朋克都市，雨夜，高对比冷暖色调";

interface DialogProps {
  sw: ScriptWriter;
  target: StyleTarget;
  isDark: boolean;
  onClose(): void;
}

export function StyleAssistantDialog({ sw, target, isDark, onClose, onAdopt }: DialogProps & { onAdopt(tag: StyleTag): void }) {
  const tone = toneOf(isDark);
  const [description, setDescription] = useState("");
  const [result, setResult] = useState<GeneratedStyle | null>(null);
  const [running, setRunning] = useState(false);
  const run = async () => {
    setRunning(true);
    try {
      setResult(await sw.generateStyleWithAI(description.trim()));
    } finally {
      setRunning(false);
    }
  };
  return (
    <Modal isOpen onClose={onClose} title={ASSISTANT[target].title} theme={isDark ? "dark" : "light"}>
      <div className="space-y-2 text-xs">
        <p className={tone.muted}>{ASSISTANT[target].text}</p>
        <textarea rows={3} className={`w-full rounded border p-2 ${tone.field}`} placeholder={DESCRIPTION_EXAMPLE} value={description} onChange={(e) => setDescription(e.target.value)} />
        <button
          type="button"
          disabled={running || !description.trim()}
          className={`flex items-center gap-1 rounded px-3 py-1 disabled:opacity-50 ${tone.accent}`}
          onClick={() => void run().catch((e: unknown) => console.error("[ScriptWriter] 风格生成失败:", e))}
        >
          {running ? <><Loader2 size={12} className="animate-spin" />生成中...</> : "生成风格"}
        </button>
        {result && (
          <div className={`space-y-1 rounded border p-2 ${tone.card}`}>
            <div className="font-medium">{result.label}</div>
            <div className="whitespace-pre-wrap">{result.prompt}</div>
            <button
              type="button"
              className={`rounded px-2 py-0.5 ${tone.accent}`}
              onClick={() => {
                onAdopt(sw.addCustomStyle(result.label, result.prompt));
                onClose();
              }}
            >
              添加到我的风格
            </button>
          </div>
        )}
      </div>
    </Modal>
  );
}

const MANAGER = {
  concept: {
    title: "管理概念图风格标签", note: "您可以自定义概念图风格标签。内置风格不可编辑，自定义风格可编辑和删除。",
    addTitle: "+ 新增自定义风格", label: "风格名称（中文）", labelHint: "", prompt: "英文风格提示词", promptHint: "",
  },
  extraction: {
    title: "管理风格标签", note: "您可以自定义风格标签。标签名称将显示在选择器中，提示词内容将在 AI 提取时注入到生成风格中。",
    addTitle: "", label: "标签名称", labelHint: "如: 赛博朋克", prompt: "注入的提示词内容", promptHint: "English style prompt...",
  },
} as const;

export function StyleManagerDialog({ sw, target, isDark, onClose }: DialogProps) {
  const tone = toneOf(isDark);
  const words = MANAGER[target];
  const [label, setLabel] = useState("");
  const [prompt, setPrompt] = useState("");
  const [editing, setEditing] = useState<{ id: string; label: string; prompt: string } | null>(null);
  const field = `w-full rounded border px-2 py-1 ${tone.field}`;
  return (
    <Modal isOpen onClose={onClose} title={words.title} theme={isDark ? "dark" : "light"}>
      <div className="space-y-2 text-xs">
        <p className={tone.muted}>{words.note}</p>
        {sw.allStyles.filter((s) => s.builtIn).map((s) => (
          <div key={s.id} className={`rounded border p-1.5 ${tone.card}`}>
            <div className="font-medium">{s.label} <span className="rounded bg-zinc-500/30 px-1 text-[10px]">内置</span></div>
            <div className={`text-[11px] ${tone.muted}`}>{s.prompt}</div>
          </div>
        ))}
        {sw.customStyles.map((s) =>
          editing?.id === s.id ? (
            <div key={s.id} className={`space-y-1 rounded border p-1.5 ${tone.card}`}>
              <label className="block">标签名称<input className={field} value={editing.label} onChange={(e) => setEditing({ ...editing, label: e.target.value })} /></label>
              <label className="block">注入的提示词内容<textarea rows={2} className={field} value={editing.prompt} onChange={(e) => setEditing({ ...editing, prompt: e.target.value })} /></label>
              <div className="flex gap-1">
                <button type="button" className={`rounded px-2 py-0.5 ${tone.button}`} onClick={() => setEditing(null)}>取消</button>
                <button
                  type="button"
                  className={`rounded px-2 py-0.5 ${tone.accent}`}
                  onClick={() => {
                    if (editing.label.trim() && editing.prompt.trim()) sw.updateCustomStyle(s.id, editing.label.trim(), editing.prompt.trim());
                    setEditing(null);
                  }}
                >
                  保存
                </button>
              </div>
            </div>
          ) : (
            <div key={s.id} data-testid="custom-style" className={`rounded border p-1.5 ${tone.card}`}>
              <div className="flex items-center gap-1">
                <span className="flex-1 font-medium">{s.label}</span>
                <button type="button" className={`rounded px-1.5 ${tone.button}`} onClick={() => setEditing({ id: s.id, label: s.label, prompt: s.prompt })}>编辑</button>
                <button type="button" className="rounded px-1.5 text-red-500 hover:bg-red-500/20" onClick={() => sw.removeCustomStyle(s.id)}>删除</button>
              </div>
              <div className={`text-[11px] ${tone.muted}`}>{s.prompt}</div>
            </div>
          ),
        )}
        <div className={`space-y-1 rounded border p-1.5 ${tone.card}`}>
          {words.addTitle && <div className="font-medium">{words.addTitle}</div>}
          <label className="block">{words.label}<input className={field} placeholder={words.labelHint} value={label} onChange={(e) => setLabel(e.target.value)} /></label>
          <label className="block">{words.prompt}<textarea rows={2} className={field} placeholder={words.promptHint} value={prompt} onChange={(e) => setPrompt(e.target.value)} /></label>
          <button
            type="button"
            disabled={!label.trim() || !prompt.trim()}
            className={`rounded px-2 py-0.5 disabled:opacity-50 ${tone.accent}`}
            onClick={() => {
              sw.addCustomStyle(label.trim(), prompt.trim());
              setLabel("");
              setPrompt("");
            }}
          >
            添加自定义风格
          </button>
        </div>
        {target === "extraction" && (
          <button type="button" className={`rounded px-3 py-1 ${tone.button}`} onClick={onClose}>关闭</button>
        )}
      </div>
    </Modal>
  );
}
