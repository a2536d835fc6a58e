// The character and scene video nodes: the description node's prompt made into a video.
import { useMemo } from "react";
import type { NodeBodyProps } from "../../canvas/nodeBodies";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import { kindOfType } from "./characterScene";
import { runCharacterVideo, videoPromptOf, videoReferences } from "./characterSceneRuns";
import { EMPTY_RESULT, ReferenceBadge, Section, SelectField, str, tone, UpstreamBadge, useCharacterSceneNode } from "./characterSceneParts";
import { usePortDot } from "./controls/nodeAccess";

/** The frames panel's title for a frames-capable model. */
export function framesTitle(modelId: string, isHailuo: boolean): string {
  if (isHailuo) return "Hailuo 2.0 首尾帧";
  if (modelId.includes("kling-v2-5-turbo")) return "Kling v2.5 Turbo 首尾帧";
  if (modelId.includes("kling-v3")) return "Kling v3 首尾帧";
  return "Veo 3 首尾帧";
}

function FrameRow({ nodeId, port, label, tip, image }: { nodeId: string; port: string; label: string; tip: string; image: string | null }) {
  const handlers = usePortDot(nodeId, port);
  return (
    <div className="flex items-center gap-2">
      <span className="cursor-crosshair text-blue-400" data-port={port} title={tip} {...handlers}>{`● ${label}`}</span>
      {image ? <img src={image} alt={label} className="h-8 w-8 rounded object-cover" /> : <span className="text-zinc-500">未连接</span>}
    </div>
  );
}

export function GenerateVideoNode({ node: framed, isDark }: NodeBodyProps) {
  const { node = framed, services, store, queries, patch, runServices } = useCharacterSceneNode(framed.id);
  const t = tone(isDark);
  const s = node.settings;
  const scene = kindOfType(node.type) === "scene";
  // Selected as text: a fresh list on every read would never settle.
  const { refsText, descriptionPrompt } = useStore(
    store,
    useShallow((st) => ({ refsText: videoReferences(st.nodes, st.connections, node).join("\n"), descriptionPrompt: videoPromptOf(st.nodes, st.connections, node) })),
  );
  const refs = useMemo(() => (refsText ? refsText.split("\n") : []), [refsText]);
  const model = str(s.model) || "sora-2";
  const isGrok = services?.isGrokVideoModel?.(model) ?? false;
  const isHailuo = services?.isHailuoModel?.(model) ?? false;
  const framesCapable = Boolean(services?.supportsStartEndFrames?.(model) || services?.isVeoModel?.(model));
  const durations = services?.getDurationsForModel?.(model) ?? [];
  const duration = str(s.duration) || services?.getDefaultDurationForModel?.(model) || durations[0] || "";
  const ratios = isGrok ? [...(services?.GROK_VIDEO_RATIOS ?? [])] : ["16:9", "9:16", "1:1"];
  const frames = framesCapable && s.veoFramesMode === true;
  const startImage = frames ? queries.getConnectedImageForInput(node.id, "veo_start") : null;
  const endImage = frames ? queries.getConnectedImageForInput(node.id, "veo_end") : null;
  const video = node.content || str(s.videoUrl);
  const generating = node.isGenerating === true;
  const generate = services?.generate;
  const { getDefaultDurationForModel, isGrokVideoModel } = services ?? {};

  const run = () => {
    if (!generate || !getDefaultDurationForModel || !isGrokVideoModel) return;
    runCharacterVideo({ ...runServices(), generate, getDefaultDurationForModel, isGrokVideoModel, grokRatios: services?.GROK_VIDEO_RATIOS ?? [] })
      .catch((e: unknown) => console.error("[GenerateVideoNode] 运行失败:", e));
  };

  return (
    <Section>
      <div className="text-sm font-medium">{scene ? "生成场景视频" : "生成角色视频"}</div>
      <ReferenceBadge images={refs} />
      {refs.length > 0 && (
        <div className="flex gap-1">{refs.slice(0, 4).map((r, i) => <img key={`${i}-${r.slice(0, 32)}`} src={r} alt="" className="h-10 w-10 rounded object-cover" />)}</div>
      )}
      <UpstreamBadge nodeId={node.id} />
      <SelectField
        isDark={isDark} label="选择模型" value={model} testId="video-model"
        options={(services?.apiConfigs ?? []).filter((c) => c.type === "Video").map((c) => ({ value: c.id, label: c.provider }))}
        onChange={(v) => patch({ model: v })}
      />
      {durations.length > 0 && (
        <SelectField isDark={isDark} label="时长" value={duration} options={durations.map((d) => ({ value: d, label: d.replace(/s$/, "秒") }))} onChange={(v) => patch({ duration: v })} />
      )}
      <SelectField isDark={isDark} label="比例" value={str(s.ratio) || ratios[0] || ""} options={ratios.map((r) => ({ value: r, label: r }))} onChange={(v) => patch({ ratio: v })} />
      {framesCapable && (
        <label className="flex items-center gap-2">
          <input type="checkbox" checked={s.veoFramesMode === true} onChange={(e) => patch({ veoFramesMode: e.target.checked })} />
          <span>启用首尾帧</span>
        </label>
      )}
      {frames && (
        <div className="flex flex-col gap-1 rounded border border-zinc-700 p-2" data-testid="frames-panel">
          <div className="font-medium">{framesTitle(model, isHailuo)}</div>
          <div className="text-zinc-500">第一张为首帧，第二张为尾帧（最多 2 张）</div>
          {model.includes("kling-v2-5-turbo") && (startImage || endImage) && <div className="text-amber-400">{"⚡ 使用首尾帧时将自动切换到 " + "pro" + " 模式"}</div>}
          <FrameRow nodeId={node.id} port="veo_start" label="首帧" tip="首帧输入 - 点击开始连接" image={startImage} />
          <FrameRow nodeId={node.id} port="veo_end" label="尾帧" tip="尾帧输入 - 点击开始连接" image={endImage} />
        </div>
      )}
      <textarea className={`min-h-16 rounded border px-2 py-1 ${t.field}`} placeholder="输入提示词..." value={str(s.videoPrompt) || descriptionPrompt} onChange={(e) => patch({ videoPrompt: e.target.value })} />
      {video ? <video src={video} controls className="w-full rounded" /> : EMPTY_RESULT}
      {node.errorMsg && <div className="text-red-400">{node.errorMsg}</div>}
      {generate && (
        <button type="button" className="rounded bg-blue-600 px-3 py-1.5 text-white disabled:opacity-50" disabled={generating} onClick={run}>
          {generating ? "生成中..." : "生成视频"}
        </button>
      )}
    </Section>
  );
}
