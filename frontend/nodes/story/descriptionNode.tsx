// The character and scene description body: shapes the prompt and the reference images, then adds
// an image or video generation node for them.
import { useCallback, useRef, type ClipboardEvent, type DragEvent } from "react";
import type { NodeBodyProps } from "../../canvas/nodeBodies";
import { useEditorStore, useFrameServices } from "../../editor/context";
import { useNode } from "../../editor/useNode";
import { blobToDataUrl } from "../../media/blobs";
import { SelectField, Section, str, tone } from "../generation/characterSceneParts";
import {
  applyStyle, descriptionAction, DESCRIPTION_STYLES, effectivePrompt, filterPrompt, IMAGE_RATIOS, IMAGE_RESOLUTIONS, isCharacterNode, MAX_REFERENCE_IMAGES,
  promptForMode, REFERENCE_ACCEPT, referenceFilesToRead,
} from "./descriptionPrompt";

const images = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

export function DescriptionNode({ node: framed, isDark }: NodeBodyProps) {
  const { node = framed } = useNode(framed.id);
  const store = useEditorStore();
  const services = useFrameServices();
  const fileInput = useRef<HTMLInputElement>(null);
  const t = tone(isDark);
  const s = node.settings;
  const character = isCharacterNode(node.type);
  const what = character ? "角色" : "场景";
  const mode = s.mode === "image" ? "image" : "video";
  const prompt = effectivePrompt(node.type, s);
  const references = images(s.referenceImages);
  const imageModels = (services?.apiConfigs ?? []).filter((c) => c.type === "Image");
  const patch = useCallback((p: Record<string, unknown>) => store.getState().updateNodeSettings(node.id, p), [store, node.id]);
  const alert = (m: string) => window.alert(m);

  const switchMode = (next: "video" | "image") => {
    patch(character ? { mode: next, prompt: promptForMode(prompt, next) } : { mode: next });
  };
  const filter = () => {
    if (!prompt) return alert("请先输入提示词");
    patch({ isFiltering: true });
    try {
      patch({ prompt: filterPrompt(prompt), isFiltering: false });
    } catch (e) {
      console.error("[DescriptionNode] 过滤提示词失败:", e);
      patch({ isFiltering: false });
      alert("过滤提示词失败");
    }
  };
  const enhance = () => {
    import("./extractionRun")
      .then(({ runSceneEnhancement }) => runSceneEnhancement({ store, nodeId: node.id, alert }))
      .catch((e: unknown) => console.error("[DescriptionNode] 增强失败:", e));
  };
  const addFiles = (offered: readonly File[]) => {
    const chosen = referenceFilesToRead(offered, references.length);
    if (chosen.length === 0) return;
    Promise.all(chosen.map((file) => blobToDataUrl(file)))
      .then((urls) => {
        const current = images(store.getState().nodes.find((n) => n.id === node.id)?.settings.referenceImages);
        patch({ referenceImages: [...current, ...urls].slice(0, MAX_REFERENCE_IMAGES) });
      })
      .catch((e: unknown) => {
        console.error("[DescriptionNode] 读取参考图失败:", e);
        alert("读取参考图失败");
      });
  };
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    e.stopPropagation();
    addFiles(Array.from(e.dataTransfer.files));
  };
  const onPaste = (e: ClipboardEvent) => {
    const files = Array.from(e.clipboardData.files);
    if (files.length === 0) return;
    e.preventDefault();
    e.stopPropagation();
    addFiles(files);
  };
  const act = () => {
    const { nodes, connections } = store.getState();
    const made = descriptionAction(node, { firstImageModel: imageModels[0]?.id ?? "", existing: { nodes, connections } });
    if (!made) return alert("请输入提示词");
    store.getState().appendNodes([made.node]);
    store.getState().setConnections((list) => [...list, made.connection]);
  };

  const choice = (active: boolean) => `rounded px-2 py-1 ${active ? "bg-blue-600 text-white" : t.field}`;
  return (
    <Section>
      <div className="flex items-center gap-2">
        <span className="text-sm font-medium">{character ? "角色描述" : "场景描述"}</span>
        {character && <span className={t.label}>{`角色: ${str(s.characterName)}`}</span>}
      </div>
      <div className="flex gap-2">
        <button type="button" className={choice(mode === "video")} onClick={() => switchMode("video")} data-testid="mode-video">视频模式</button>
        <button type="button" className={choice(mode === "image")} onClick={() => switchMode("image")} data-testid="mode-image">图片模式</button>
      </div>
      <label className="flex flex-col gap-1">
        <span className={t.label}>提示词</span>
        <textarea
          className={`h-24 resize-none rounded border px-2 py-1 ${t.field}`} value={prompt} placeholder={`输入${what}描述...`}
          data-scrollable="true" data-node-id={node.id} data-node-type={node.type} data-testid="description-prompt"
          onChange={(e) => patch({ prompt: e.target.value })}
        />
      </label>
      <div className="flex gap-2">
        {!character && (
          <button type="button" className={choice(false)} disabled={s.isEnhancing === true} onClick={enhance} data-testid="enhance-button">
            {s.isEnhancing === true ? "增强中..." : "增强提示词"}
          </button>
        )}
        <button type="button" className={choice(false)} disabled={s.isFiltering === true} onClick={filter} data-testid="filter-button">
          {s.isFiltering === true ? "过滤中..." : "过滤提示词"}
        </button>
      </div>
      {mode === "video" ? (
        <>
          <div className="flex items-center gap-2">
            <span className={t.label}>时长</span>
            {(["10s", "15s"] as const).map((d) => (
              <button key={d} type="button" className={choice((str(s.duration) || "15s") === d)} onClick={() => patch({ duration: d })}>{d}</button>
            ))}
          </div>
          <SelectField
            label="风格" value={str(s.style) || "none"} isDark={isDark} testId="style-select"
            options={DESCRIPTION_STYLES.map((st) => ({ value: st.id, label: st.label }))}
            onChange={(v) => patch({ style: v, prompt: applyStyle(prompt, v) })}
          />
        </>
      ) : (
        <>
          <SelectField
            label="模型" value={str(s.imageModel)} isDark={isDark} testId="image-model"
            options={[{ value: "", label: "选择模型" }, ...imageModels.map((c) => ({ value: c.id, label: c.provider || c.id }))]}
            onChange={(v) => patch({ imageModel: v })}
          />
          <SelectField label="比例" value={str(s.imageRatio) || "16:9"} isDark={isDark} options={IMAGE_RATIOS.map((r) => ({ value: r, label: r }))} onChange={(v) => patch({ imageRatio: v })} />
          <SelectField
            label="分辨率" value={str(s.imageResolution) || "2K"} isDark={isDark} options={IMAGE_RESOLUTIONS.map((r) => ({ value: r, label: r }))}
            onChange={(v) => patch({ imageResolution: v })}
          />
        </>
      )}
      <div className="flex flex-col gap-1">
        <div className="flex items-center justify-between">
          <span className={t.label}>参考图</span>
          <button type="button" className="text-blue-400" onClick={() => fileInput.current?.click()} data-testid="add-reference">+ 添加参考图</button>
        </div>
        <input
          ref={fileInput} type="file" multiple accept={REFERENCE_ACCEPT} className="hidden" data-testid="reference-input"
          onChange={(e) => {
            addFiles(Array.from(e.target.files ?? []));
            e.target.value = "";
          }}
        />
        <div
          tabIndex={0} className={`min-h-16 rounded border border-dashed p-2 outline-none focus:border-blue-500 ${t.field}`} data-testid="reference-area"
          onClick={(e) => e.currentTarget.focus()} onDragOver={(e) => { e.preventDefault(); e.stopPropagation(); }} onDrop={onDrop} onPaste={onPaste}
        >
          {references.length === 0 ? (
            <div className="text-center text-zinc-500">拖放图片到此处、点击添加，或 Ctrl+V 粘贴</div>
          ) : (
            <div className="flex flex-wrap gap-2">
              {references.map((url, i) => (
                <div key={`${i}-${url.slice(-16)}`} className="relative h-14 w-14">
                  <img src={url} alt="" className="h-full w-full rounded object-cover" />
                  <button
                    type="button" className="absolute -right-1 -top-1 rounded-full bg-red-600 px-1 text-white" data-testid="remove-reference"
                    onClick={() => patch({ referenceImages: references.filter((_, j) => j !== i) })}
                  >
                    ×
                  </button>
                </div>
              ))}
            </div>
          )}
        </div>
      </div>
      <button type="button" className="rounded bg-blue-600 px-3 py-1.5 text-white" onClick={act} data-testid="description-action">
        {mode === "image" ? (character ? "生成角色图片" : "生成场景图片") : "生成视频"}
      </button>
    </Section>
  );
}
