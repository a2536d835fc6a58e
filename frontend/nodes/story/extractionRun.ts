// The extraction run and the scene enhancement: store writes around one chat reply each. The busy
// marks clear on every way out, so a failed or stalled reply never locks the node.
import type { NodeRecord } from "../../common/records";
import type { EditorStore } from "../../editor/store";
import { apiConfigStore, type ApiConfigStore } from "../../generation/apiConfigStore";
import { chatTarget, firstChatModelId } from "../../chat/chatRequest";
import { effectivePrompt } from "./descriptionPrompt";
import { EXTRACTION_DEFAULT_MODEL, extractionBody, extractionChains, parseAnalysis } from "./extractionChains";
import { chatReply, modelNameOf } from "./extractionRequest";

export interface StoryRunDeps {
  store: EditorStore;
  nodeId: string;
  alert(message: string): void;
  configs?: ApiConfigStore;
  /** Shorter in tests. */
  idleMs?: number;
  /** Progress step interval. */
  tickMs?: number;
}

const errorText = (e: unknown, none: string) => (e instanceof Error && e.message ? e.message : typeof e === "string" && e ? e : none);

function nodeOf(store: EditorStore, id: string): NodeRecord | undefined {
  return store.getState().nodes.find((n) => n.id === id);
}

export async function runExtraction({ store, nodeId, alert, configs = apiConfigStore, idleMs, tickMs = 500 }: StoryRunDeps): Promise<void> {
  const node = nodeOf(store, nodeId);
  if (!node || node.settings.isAnalyzing === true) return;
  const content = node.content || (typeof node.settings.content === "string" ? node.settings.content : "");
  if (!content) {
    alert("没有找到小说内容，请先连接小说输入节点");
    return;
  }
  const patch = (p: Record<string, unknown>) => store.getState().updateNodeSettings(nodeId, p);
  patch({ isAnalyzing: true, progress: 0 });
  let progress = 0;
  const ticker = setInterval(() => {
    progress = Math.min(90, progress + 10);
    patch({ progress });
  }, tickMs);
  try {
    const modelId = (typeof node.settings.model === "string" && node.settings.model) || firstChatModelId(configs);
    const target = modelId ? chatTarget(modelId, configs) : null;
    if (!target?.apiKey) throw new Error("请先配置 API Key");
    const answer = await chatReply(target, extractionBody(modelNameOf(modelId, EXTRACTION_DEFAULT_MODEL, configs), content), { idleMs });
    clearInterval(ticker);
    const results = parseAnalysis(answer);
    patch({ isAnalyzing: false, progress: 100, analysisResults: results });
    const now = nodeOf(store, nodeId) ?? node;
    const { nodes, connections } = store.getState();
    const chains = extractionChains(now, results, { nodes, connections });
    if (chains.nodes.length > 0) {
      store.getState().appendNodes(chains.nodes);
      store.getState().setConnections((list) => [...list, ...chains.connections]);
    }
  } catch (e) {
    clearInterval(ticker);
    patch({ isAnalyzing: false, progress: 0 });
    alert(`分析失败: ${errorText(e, "未知错误")}`);
  }
}

export const ENHANCE_SYSTEM_PROMPT =
  "你是一个场景描述增强专家。请根据用户提供的场景描述，增加更多细节，包括环境氛围、光线、材质、色彩、空间布局等，但必须确保不包含任何人物、角色、字符。输出应详细且生动，只包含场景特征描述。";

export async function runSceneEnhancement({ store, nodeId, alert, configs = apiConfigStore, idleMs }: StoryRunDeps): Promise<void> {
  const node = nodeOf(store, nodeId);
  if (!node || node.settings.isEnhancing === true) return;
  const prompt = effectivePrompt(node.type, node.settings);
  if (!prompt) return alert("请先输入提示词");
  const modelId = (typeof node.settings.chatModel === "string" && node.settings.chatModel) || firstChatModelId(configs);
  if (!modelId) return alert("请先选择大模型");
  if (!configs.getConfigById(modelId)) return alert("未找到大模型配置");
  const target = chatTarget(modelId, configs);
  if (!target?.apiKey) return alert("请先配置API Key");
  const patch = (p: Record<string, unknown>) => store.getState().updateNodeSettings(nodeId, p);
  patch({ isEnhancing: true });
  try {
    const body = {
      model: modelNameOf(modelId, "gpt-4o", configs),
      temperature: 0.7,
      messages: [{ role: "system", content: ENHANCE_SYSTEM_PROMPT }, { role: "user", content: prompt }],
    };
    const answer = await chatReply(target, body, { idleMs });
    patch({ isEnhancing: false, prompt: answer.trim() || prompt });
  } catch (e) {
    console.error("[DescriptionNode] 增强场景描述失败:", e);
    patch({ isEnhancing: false });
    alert("增强场景描述失败，请重试");
  }
}
