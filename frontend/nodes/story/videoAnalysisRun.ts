// The whole-video analysis of a video analysis node and the storyboard made from its result.
// Runs outside React: it reads and writes the document through the editor store.
import { createInputQueries } from "../../canvas/inputs";
import type { ConnectionRecord, NodeRecord } from "../../canvas/types";
import { chatTarget, postChat, type ChatTarget } from "../../chat/chatRequest";
import type { ModelConfig } from "../../common/modelConfig";
import type { EditorStore } from "../../editor/store";
import { apiConfigStore, type ApiConfigStore } from "../../generation/apiConfigStore";
import { VideoUploader } from "../../generation/uploads";
import { blobToDataUrl } from "../../media/blobs";
import { resolveMediaBlob } from "../../media/mediaReferences";
import { uniqueNodeId } from "./storyIds";
import {
  analysisAnswerText, analysisBody, analysisConfig, analysisModelId, draftShotsFromAnalysis, imageInputHoldsVideo, parseAnalysisAnswer,
  type AnalysisResult,
} from "./videoAnalysis";

export const ANALYSIS_TIMEOUT_MS = 600_000;
export const NO_VIDEO_SOURCE = "请先连接一个包含视频的视频输入节点或图片输入节点";
export const IMAGE_WITHOUT_VIDEO = "连接的图片输入节点不包含视频内容";
export const NO_KEY = "请先在 API 设置中配置 Key";
export const ANALYSIS_TIMEOUT = "请求超时（10分钟），视频分析可能需要更长时间，请稍后重试";
export const EMPTY_ANSWER = "API 返回内容为空，请检查模型是否支持视频分析功能";
/** The storyboard follows a successful run after this wait. */
export const STORYBOARD_DELAY_MS = 100;

export interface VideoAnalysisDeps {
  store: EditorStore;
  /** The model entries as the API settings hold them. */
  apiConfigs: () => readonly ModelConfig[];
  /** Where the chosen entry's base and key are read; the app's own unless a test gives another. */
  configStore?: ApiConfigStore;
  openSettings: () => void;
  alert?: (text: string) => void;
  now?: () => number;
  timeoutMs?: number;
}

const messageOf = (e: unknown): string => (e instanceof Error ? e.message : typeof e === "string" ? e : "");

/** The video as the model should receive it: an uploaded URL, else the video inline. */
async function videoUrlFor(content: string, fileName: string, apiKey: string, baseUrl: string): Promise<string> {
  const needsUpload = content.startsWith("blob:") || /^https?:\/\//.test(content) || content.startsWith("data:video");
  if (!needsUpload) return content;
  let blob: Blob;
  try {
    blob = await resolveMediaBlob(content, { compressForApi: false });
  } catch (e) {
    throw new Error(`视频处理失败: ${messageOf(e) || "未知错误"}`, { cause: e });
  }
  const file = new File([blob], fileName || "video.mp4", { type: blob.type || "video/mp4" });
  try {
    return await VideoUploader(file, apiKey, baseUrl);
  } catch (e) {
    console.warn("[useVideoAnalysis] 视频上传失败，改用内联数据:", e);
    if (content.startsWith("data:")) return content;
    try {
      return await blobToDataUrl(blob);
    } catch (err) {
      throw new Error(`视频处理失败: ${messageOf(err) || "未知错误"}`, { cause: err });
    }
  }
}

async function requestAnswer(target: ChatTarget, body: Record<string, unknown>, timeoutMs: number): Promise<string> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  let response: Response;
  try {
    response = await postChat(target, body, controller.signal);
  } catch (e) {
    clearTimeout(timer);
    throw new Error(controller.signal.aborted ? ANALYSIS_TIMEOUT : `网络请求失败: ${messageOf(e)}`, { cause: e });
  }
  try {
    if (!response.ok) {
      const text = await response.text().catch((e: unknown) => (console.warn("[useVideoAnalysis] 读取错误响应失败:", e), ""));
      throw new Error(text || (response.statusText ? `HTTP ${response.status} ${response.statusText}` : `API Error: ${response.status}`));
    }
    const reply: unknown = await response.json();
    return analysisAnswerText(reply);
  } catch (e) {
    if (controller.signal.aborted) throw new Error(ANALYSIS_TIMEOUT, { cause: e });
    throw e;
  } finally {
    clearTimeout(timer);
  }
}

export function createVideoAnalysis(deps: VideoAnalysisDeps) {
  const { store, configStore = apiConfigStore } = deps;
  const alert = deps.alert ?? ((text: string) => window.alert(text));
  const now = deps.now ?? Date.now;
  const nodeOf = (id: string): NodeRecord | undefined => store.getState().nodes.find((n) => n.id === id);
  const patch = (id: string, change: Partial<NodeRecord>, settings?: Record<string, unknown>) => {
    const node = nodeOf(id);
    if (!node) return;
    store.getState().updateNode(id, settings ? { ...change, settings: { ...node.settings, ...settings } } : change);
  };

  function createStoryboardFromAnalysisResult(nodeId: string, results: readonly AnalysisResult[]): void {
    const source = nodeOf(nodeId);
    if (!source || results.length === 0) return;
    const at = now();
    const { nodes, connections } = store.getState();
    const id = uniqueNodeId("node-storyboard-", new Set(nodes.map((n) => n.id)), at);
    const board: NodeRecord = {
      id, type: "storyboard-node", x: source.x + source.width + 100, y: source.y, width: 600, height: 500, content: "", prompt: "", nodeName: "分镜节点",
      settings: { projectTitle: "AI 拆解结果", shots: draftShotsFromAnalysis(results, at) },
    };
    const link: ConnectionRecord = { id: uniqueNodeId("conn-", new Set(connections.map((c) => c.id)), at), from: nodeId, to: id };
    store.getState().setNodes((prev) => [...prev, board]);
    store.getState().setConnections((prev) => [...prev, link]);
  }

  async function handleAutoVideoAnalysis(nodeId: string): Promise<void> {
    const node = nodeOf(nodeId);
    if (node?.type !== "video-analyze") return;
    patch(nodeId, { isGenerating: true, errorMsg: "" }, { voiceoverResults: [], analysisResults: [] });
    const stop = (errorMsg?: string) => patch(nodeId, { isGenerating: false, ...(errorMsg === undefined ? {} : { errorMsg }) });
    try {
      const { nodes, connections } = store.getState();
      const source = createInputQueries(connections, new Map(nodes.map((n) => [n.id, n]))).getConnectedVideoInputNode(nodeId);
      if (!source?.content) {
        alert(NO_VIDEO_SOURCE);
        return stop(NO_VIDEO_SOURCE);
      }
      if (source.type === "input-image" && source.settings.mediaType !== "video" && !imageInputHoldsVideo(source.content)) {
        alert(IMAGE_WITHOUT_VIDEO);
        return stop();
      }
      const config = analysisConfig(deps.apiConfigs(), analysisModelId(node.settings));
      const target = config ? chatTarget(config.id, configStore) : null;
      if (!target?.apiKey) {
        alert(NO_KEY);
        deps.openSettings();
        return stop();
      }
      const model = config?.modelName || config?.id || "gemini-3-pro-preview";
      let videoUrl: string;
      try {
        videoUrl = await videoUrlFor(source.content, source.videoFileName ?? "", target.apiKey, target.baseUrl);
      } catch (e) {
        const message = messageOf(e) || "视频处理失败: 未知错误";
        alert(message);
        return stop(message);
      }
      const body = analysisBody(model, videoUrl, node.settings.customAnalysisPrompt);
      const answer = await requestAnswer(target, body, deps.timeoutMs ?? ANALYSIS_TIMEOUT_MS);
      if (!answer.trim()) throw new Error(EMPTY_ANSWER);
      const { results, voiceover } = parseAnalysisAnswer(answer);
      patch(nodeId, { isGenerating: false, analysisResults: results }, { voiceoverResults: voiceover, analysisResults: results });
      if (results.length > 0) setTimeout(() => createStoryboardFromAnalysisResult(nodeId, results), STORYBOARD_DELAY_MS);
    } catch (e) {
      console.error("[useVideoAnalysis] 视频分析失败:", e);
      stop(messageOf(e) || "未知错误");
    }
  }

  return { handleAutoVideoAnalysis, createStoryboardFromAnalysisResult };
}

export type VideoAnalysis = ReturnType<typeof createVideoAnalysis>;
