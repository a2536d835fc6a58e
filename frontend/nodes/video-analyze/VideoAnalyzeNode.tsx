// The video analysis node: the connected video, the chat model, an optional own prompt, and the
// scene breakdown the frame's analysis writes back. Model text is shown as React text only.
import { useState, type ReactNode } from "react";
import { createNode } from "../../canvas/nodeFactory";
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import type { NodeRecord } from "../../common/records";
import { useEditor, useEditorStore, useFrameServices } from "../../editor/context";
import { useNode } from "../../editor/useNode";
import {
  analysisModelId, currentKeyframe, frameNear, isVideoSourceNode, KEYFRAME_LABELS, mjPairBoxes, sourceVideoName,
  type AnalysisKeyframe, type AnalysisResult, type VideoFrame,
} from "../story/videoAnalysis";

const PAIR_DELAY_MS = 50;
const PROMPT_PLACEHOLDER = "留空则使用默认拆解；写入详细要求则按你的要求拆解（例如：风格、镜头语言、节奏、人物情绪等）";

const list = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

function sourceOf(nodes: readonly NodeRecord[], connections: readonly { from: string; to: string }[], id: string): NodeRecord | undefined {
  for (const c of connections) {
    if (c.to !== id) continue;
    const n = nodes.find((x) => x.id === c.from);
    if (n && isVideoSourceNode(n)) return n;
  }
  return undefined;
}

function copy(text: string): void {
  navigator.clipboard.writeText(text).catch((e: unknown) => console.error("[VideoAnalyzeNode] 复制失败:", e));
}

export function VideoAnalyzeNode({ node: framed, isDark }: NodeBodyProps) {
  const { node: stored } = useNode(framed.id);
  const node = stored ?? framed;
  const id = node.id;
  const store = useEditorStore();
  const services = useFrameServices();
  const source = useEditor((s) => sourceOf(s.nodes, s.connections, id));
  const [promptOpen, setPromptOpen] = useState(false);
  const settings = node.settings;
  const results = list<AnalysisResult>(node.analysisResults);
  const expanded = list<number>(settings.expandedScenes);
  const chats = (services?.apiConfigs ?? []).filter((c) => c.type === "Chat");
  const modelId = analysisModelId(settings);

  const patchSettings = (change: Record<string, unknown>) => {
    const n = store.getState().nodes.find((x) => x.id === id);
    if (n) store.getState().updateNode(id, { settings: { ...n.settings, ...change } });
  };

  const makePair = (prompt: string) => {
    const boxes = mjPairBoxes(node);
    const newId = services?.generateId ?? (() => `node-${Date.now()}`);
    const generator = {
      ...createNode(newId(), "gen-image", boxes.generator.x, boxes.generator.y, undefined, { model: "mj-v6", prompt, ratio: "Auto", resolution: "Auto" }, store.getState().nodes),
      width: boxes.generator.width, height: boxes.generator.height, prompt,
    };
    store.getState().setNodes((prev) => [...prev, generator]);
    setTimeout(() => {
      const preview = { ...createNode(newId(), "preview", boxes.preview.x, boxes.preview.y, undefined, undefined, store.getState().nodes), width: boxes.preview.width, height: boxes.preview.height };
      store.getState().setNodes((prev) => [...prev, preview]);
      store.getState().setConnections((prev) => [...prev, { id: newId(), from: generator.id, to: preview.id }]);
    }, PAIR_DELAY_MS);
  };

  const muted = isDark ? "text-zinc-400" : "text-zinc-500";
  const box = `rounded border p-2 text-xs ${isDark ? "border-zinc-700 bg-zinc-900/60 text-zinc-200" : "border-zinc-200 bg-zinc-50 text-zinc-800"}`;
  const button = `rounded px-2 py-1 text-xs disabled:opacity-50 ${isDark ? "bg-zinc-800 hover:bg-zinc-700 text-zinc-100" : "bg-zinc-100 hover:bg-zinc-200 text-zinc-800"}`;

  if (!source) return <div className={`flex h-full items-center justify-center p-4 text-xs ${muted}`}>请连接一个视频输入节点</div>;

  const isVideoInput = source.type === "video-input";
  const frames = isVideoInput ? list<VideoFrame>(source.frames) : [];
  const keyframes = isVideoInput ? list<VideoFrame>(source.selectedKeyframes) : [];

  const tile = (type: "prev" | "current" | "next", k: AnalysisKeyframe | undefined): ReactNode => {
    const time = k?.time ?? 0;
    const hit = isVideoInput ? frameNear(time, keyframes, frames) : undefined;
    return (
      <div key={type} className="flex flex-1 flex-col items-center gap-0.5">
        {hit ? <img src={hit.url} alt="" className="aspect-video w-full rounded object-cover" draggable={false} />
          : <div className={`flex aspect-video w-full items-center justify-center rounded bg-black/30 text-[10px] ${muted}`}>{KEYFRAME_LABELS[type]}</div>}
        <span className={`text-[10px] ${muted}`}>{time.toFixed(1)}s</span>
      </div>
    );
  };

  const promptBox = (title: string, text: string, action?: ReactNode) => (
    <div className="flex flex-col gap-1">
      <div className="flex items-center justify-between">
        <span className={`text-[10px] ${muted}`}>{title}</span>
        <span className="flex gap-1">
          <button type="button" className={button} onClick={() => copy(text)}>复制</button>
          {action}
        </span>
      </div>
      <div className="whitespace-pre-wrap break-words rounded bg-black/20 p-1 text-[11px] select-text">{text}</div>
    </div>
  );

  return (
    <div className="flex h-full flex-col gap-2 overflow-y-auto p-2" data-scrollable="true" data-node-id={id} data-node-type="video-analyze">
      <div className={box}>
        <div className="font-medium">关联的视频</div>
        <div>文件名: {sourceVideoName(source)}</div>
        {isVideoInput && <div>总时长: {(source.videoMeta?.duration ?? 0).toFixed(1)}s</div>}
        {isVideoInput && <div>已选关键帧: {keyframes.length} 个</div>}
      </div>
      <label className="flex items-center gap-2 text-xs" data-model-select-area="true">
        <span>Chat模型:</span>
        <select
          className={`flex-1 rounded border px-1 py-0.5 text-xs ${isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-300 bg-white"}`}
          value={modelId} onChange={(e) => patchSettings({ chatModel: e.target.value, model: e.target.value })}
        >
          {!chats.some((c) => c.id === modelId) && <option value={modelId}>{modelId}</option>}
          {chats.map((c) => <option key={c.id} value={c.id}>{c.provider ? `${c.provider} · ${c.modelName || c.id}` : c.modelName || c.id}</option>)}
        </select>
      </label>
      <button type="button" className={`text-left text-xs ${muted}`} onClick={() => setPromptOpen((v) => !v)}>
        {promptOpen ? "▾" : "▸"} 自定义 Prompt（可选）
      </button>
      {promptOpen && (
        <textarea
          rows={3} placeholder={PROMPT_PLACEHOLDER} defaultValue={typeof settings.customAnalysisPrompt === "string" ? settings.customAnalysisPrompt : ""}
          onChange={(e) => patchSettings({ customAnalysisPrompt: e.target.value })}
          className={`rounded border p-1 text-xs ${isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-300 bg-white"}`}
          data-scrollable="true" data-node-id={id} data-node-type="video-analyze"
        />
      )}
      <button type="button" className={button} disabled={!!node.isGenerating} onClick={() => void services?.handleAutoVideoAnalysis?.(id)}>
        {node.isGenerating ? "AI 正在拆解视频中..." : "开始拆解视频"}
      </button>
      {node.errorMsg && <div className="text-xs text-red-500">{node.errorMsg}</div>}
      {results.length > 0 && (
        <div className="flex flex-col gap-1">
          <div className="text-xs font-medium">拆解提示词 ({results.length} 个场景)</div>
          {results.map((r, i) => {
            const open = expanded.includes(i);
            const byType = (t: string) => r.keyframes?.find((k) => k.type === t);
            return (
              <div key={i} className={box}>
                <button
                  type="button" className="w-full text-left font-medium"
                  onClick={() => patchSettings({ expandedScenes: open ? expanded.filter((x) => x !== i) : [...expanded, i] })}
                >
                  场景 {r.scene_index ?? i + 1} {r.time_range}
                </button>
                {open && (
                  <div className="mt-1 flex flex-col gap-2">
                    <div>{currentKeyframe(r)?.description || "无描述"}</div>
                    <div className="flex gap-1">{(["prev", "current", "next"] as const).map((t) => tile(t, byType(t)))}</div>
                    {(r.keyframes ?? []).map((k, j) => (
                      <div key={j} className="flex flex-col gap-1">
                        <div className={`text-[11px] ${muted}`}>{KEYFRAME_LABELS[k.type] ?? `帧 ${j + 1}`} ({(k.time ?? 0).toFixed(1)}s)</div>
                        {promptBox("MJ Prompt", k.mj_prompt ?? "", <button type="button" className={button} onClick={() => makePair(k.mj_prompt ?? "")}>生成</button>)}
                        {promptBox("即梦 Prompt", k.jimeng_prompt ?? "")}
                      </div>
                    ))}
                  </div>
                )}
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
