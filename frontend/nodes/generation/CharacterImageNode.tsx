// The character and scene picture nodes: a chat model cleans the prompt, then the engine draws it.
import type { NodeBodyProps } from "../../canvas/nodeBodies";
import { DEFAULT_RATIOS, MJ_VERSION_OPTIONS } from "../../generation/catalog";
import { FamilyBlocksAboveView as MidjourneyBlocks } from "./controls/FamilyBlocks";
import { isMidjourneyModel, kindOfType } from "./characterScene";
import { runCharacterImage } from "./characterSceneRuns";
import { EMPTY_RESULT, ProgressBar, ReferenceBadge, Section, SelectField, str, tone, UpstreamBadge, useCharacterSceneNode } from "./characterSceneParts";

const BATCH_MODELS = new Set(["nano-banana", "nano-banana-2", "gpt-image", "gpt-image-1.5", "flux-kontext", "z-image-turbo", "z-image-official"]);
const BATCH_OPTIONS = [{ value: "1", label: "1张 (默认)" }, { value: "2", label: "2张" }, { value: "4", label: "4张 (2x2)" }, { value: "9", label: "9张 (3x3)" }];

/** The catalog's label, with " Official" on the bytedance entries that are not the API ones. */
export function imageModelLabel(label: string): string {
  return (label.startsWith("Seedream") || label.startsWith("Seedance")) && !label.includes("API") ? `${label} Official` : label;
}

/** Several stored pictures, else the single one. */
export function resultPictures(settings: Readonly<Record<string, unknown>>, content: string): string[] {
  const many = Array.isArray(settings.imageUrls) ? settings.imageUrls.filter((u): u is string => typeof u === "string" && u !== "") : [];
  if (many.length > 0) return many;
  const one = str(settings.imageUrl) || content;
  return one ? [one] : [];
}

export function CharacterImageNode({ node: framed, isDark }: NodeBodyProps) {
  const { node = framed, services, store, patch, runServices } = useCharacterSceneNode(framed.id);
  const t = tone(isDark);
  const s = node.settings;
  const scene = kindOfType(node.type) === "scene";
  const apiConfigs = services?.apiConfigs ?? [];
  const model = str(s.model) || "qwen-image-edit";
  const mj = isMidjourneyModel(model);
  const pictures = resultPictures(s, node.content);
  const selected = typeof s.selectedImageIndex === "number" ? s.selectedImageIndex : null;
  const refs = Array.isArray(s.referenceImages) ? s.referenceImages.filter((r): r is string => typeof r === "string" && r !== "") : [];
  const generating = node.isGenerating === true;
  const error = str(s.error) || node.errorMsg;
  const generate = services?.generate;

  const sendToCanvas = (picture: string) => {
    if (!services) return;
    const id = services.generateId();
    store.getState().setNodes((list) => [
      ...list, { id, type: "input-image", x: node.x + node.width + 50, y: node.y, width: 400, height: 300, content: picture, prompt: "", settings: {}, nodeName: "" },
    ]);
  };

  const run = () => {
    if (!generate) return;
    runCharacterImage({ ...runServices(), generate }).catch((e: unknown) => console.error("[CharacterImageNode] 运行失败:", e));
  };

  return (
    <Section>
      <div className="text-sm font-medium">{scene ? "生成场景图片" : "生成角色图片"}</div>
      <SelectField
        isDark={isDark} label={scene ? "大模型选择（用于过滤人物、字符描述）" : "大模型选择（用于提示词过滤）"} value={str(s.chatModel)} testId="chat-model"
        options={[{ value: "", label: "选择大模型（可选）" }, ...apiConfigs.filter((c) => c.type === "Chat").map((c) => ({ value: c.id, label: c.provider }))]}
        onChange={(v) => patch({ chatModel: v })}
      />
      <SelectField
        isDark={isDark} label="选择模型" value={str(s.model)} testId="image-model"
        options={[{ value: "", label: "选择模型" }, ...apiConfigs.filter((c) => c.type === "Image").map((c) => ({ value: c.id, label: imageModelLabel(c.provider) }))]}
        onChange={(v) => patch({ model: v })}
      />
      <SelectField isDark={isDark} label="比例" value={str(s.ratio) || "Auto"} options={DEFAULT_RATIOS.map((r) => ({ value: r, label: r }))} onChange={(v) => patch({ ratio: v })} />
      {BATCH_MODELS.has(model) && (
        <SelectField isDark={isDark} label="生成数量" value={String(s.batchSize ?? 1)} options={BATCH_OPTIONS} onChange={(v) => patch({ batchSize: Number(v) })} />
      )}
      {mj && (
        <SelectField
          isDark={isDark} label="MJ 版本" value={str(s.mjVersion) || "--v 6.1"} options={MJ_VERSION_OPTIONS.map((o) => ({ value: o.value, label: o.label }))}
          onChange={(v) => patch({ mjVersion: v })}
        />
      )}
      {mj && <MidjourneyBlocks nodeId={node.id} />}
      <label className="flex flex-col gap-1">
        <span className={t.label}>提示词</span>
        <textarea className={`min-h-16 rounded border px-2 py-1 ${t.field}`} placeholder="输入提示词..." value={str(s.prompt)} onChange={(e) => patch({ prompt: e.target.value })} />
      </label>
      <ReferenceBadge images={refs} />
      <UpstreamBadge nodeId={node.id} />
      {generating ? (
        <div className="flex flex-col gap-1">
          <span>正在生成图片...</span>
          <ProgressBar percent={node.progress ?? 0} />
          <span>{`${node.progress ?? 0}% 完成`}</span>
        </div>
      ) : pictures.length === 0 ? (
        EMPTY_RESULT
      ) : (
        <div className={pictures.length > 1 ? "grid grid-cols-2 gap-1" : ""}>
          {pictures.map((p, i) => (
            <div key={`${i}-${p.slice(0, 32)}`} className={`relative cursor-pointer rounded ${selected === i ? "ring-2 ring-blue-500" : ""}`} data-testid="result-picture">
              <img
                src={p} alt="" className="w-full rounded object-contain" draggable={false}
                onClick={() => patch({ selectedImageIndex: selected === i ? null : i })}
                onContextMenu={(e) => {
                  e.preventDefault();
                  e.stopPropagation();
                  sendToCanvas(p);
                }}
              />
              {pictures.length > 1 && <span className="absolute left-1 top-1 rounded bg-black/60 px-1 text-white">{`${i + 1}/${pictures.length}`}</span>}
              {selected === i && <span className="absolute right-1 top-1 rounded bg-blue-600 px-1 text-white">✓ 已选中</span>}
            </div>
          ))}
        </div>
      )}
      {pictures.length > 1 && <div className="text-zinc-500">💡 右键图片可发送到画布</div>}
      {error && <div className="text-red-400">{error}</div>}
      {generate && (
        <button type="button" className="rounded bg-blue-600 px-3 py-1.5 text-white disabled:opacity-50" disabled={generating} onClick={run}>
          {generating ? "生成中..." : scene ? "生成场景图片" : "生成角色图片"}
        </button>
      )}
    </Section>
  );
}
