// The generation engine: one hook the frame mounts once; every generating node runs through it.
import { useEffect, useMemo, useRef } from "react";
import type { NodeRecord } from "../common/records";
import type { ChartBatchRequest } from "../editor/nodeComponentProps";
import { dispatchFrameEvent } from "../editor/events";
import type { OutpaintPosition } from "../media/outpaint";
import type { ModelConfig } from "../common/modelConfig";
import { runBatch } from "./batchRun";
import { runChartBatch } from "./chartBatch";
import { runExpand } from "./expandRun";
import { installCancelPollingListener } from "./cancelPolling";
import { patchHistoryItem } from "./historyWrites";
import { followMusicContinuation } from "./musicContinuation";
import { runMusic } from "./musicRun";
import { assemblePrompt } from "./promptAssembly";
import { cleanReferences, resolveContentRefs, runBaseUrl, runFailureText, runKey } from "./runInputs";
import type { EngineContext, GenerationHookInput, RunPlan } from "./runTypes";
import { runSingle } from "./singleRun";

export type { GenerationHookInput } from "./runTypes";

export type RunExpandImage = (
  imageUrl: string, ratio: string, prompt: string, config: ModelConfig, scale?: number, scaleW?: number, scaleH?: number, resolution?: string,
  anchor?: OutpaintPosition,
) => Promise<string[] | null>;

export interface GenerationEngine {
  generate(node: NodeRecord): Promise<void>;
  generateMusic(node: NodeRecord): Promise<void>;
  /** Polls a continuation the node has submitted itself, without submitting it again. */
  continueMusic(node: NodeRecord, taskId: string): Promise<void>;
  runExpandImage: RunExpandImage;
  generateChartBatch(request: ChartBatchRequest): Promise<void>;
}

const VIDEO_TYPES = new Set(["gen-video", "generate-character-video", "generate-scene-video", "motion-control"]);

export const NOTHING_TO_GENERATE = "请输入提示词、启用角度调整功能、添加图片标记说明、使用文字编辑、设置灯光或连接 Agent 节点";
export const ANGLE_WITHOUT_PROMPT = "角度配置异常，请检查角度设置或输入提示词";
export const NO_API_KEY = "请先配置API Key";
export const QWEN_NEEDS_REFERENCE = "Qwen Image Edit（qwen-image-edit）为图生图接口，请先连接参考图片。";

const text = (value: unknown): string | undefined => (typeof value === "string" && value ? value : undefined);

/** The run's image count: `batchSize`, else the remembered `batchCount`. */
export function runImageCount(settings: NodeRecord["settings"]): number {
  const count = Number(settings.batchSize ?? settings.batchCount ?? 1);
  return Number.isFinite(count) && count > 1 ? Math.floor(count) : 1;
}

export function runModelId(node: NodeRecord): string {
  return text(node.settings.model) ?? (node.type === "gen-image" ? "qwen-image-edit" : "sora-2");
}

async function generate(ctx: EngineContext, node: NodeRecord): Promise<void> {
  if (node.type === "gen-music") return runMusic(ctx, node);
  const input = ctx.input();
  const model = runModelId(node);
  const connectedImages = input.getConnectedInputImages(node.id);
  const assembled = await assemblePrompt({ node, nodes: ctx.nodes(), connections: ctx.connections(), connectedImages, currentModel: model });
  const { prompt, angleActive, hasMarkers, hasTextEdits, hasLighting, hasAgentOutput } = assembled;
  const empty = !prompt.trim();
  if (empty && !angleActive && !hasMarkers && !hasTextEdits && !hasLighting && !hasAgentOutput) return window.alert(NOTHING_TO_GENERATE);
  if (empty && angleActive && !hasMarkers && !hasTextEdits && !hasLighting) return window.alert(ANGLE_WITHOUT_PROMPT);
  const config = input.apiConfigs.find((c) => c.id === model);
  const apiKey = runKey(config, input.globalApiKey);
  if (!apiKey) return window.alert(NO_API_KEY);

  input.updateNode(node.id, { isGenerating: true, errorMsg: undefined });
  const isVideoGeneration = VIDEO_TYPES.has(node.type);
  const isMidjourney = model.includes("mj") || model.toLowerCase().includes("midjourney");
  let plan: RunPlan | undefined;
  let runId = "";
  try {
    const ratio = text(node.settings.ratio) ?? "Auto";
    const resolution = text(node.settings.resolution) ?? "Auto";
    const baseUrl = runBaseUrl(config?.url);
    runId = input.generateId();
    let refImages = cleanReferences(connectedImages);
    if (node.type === "gen-image" && model.includes("qwen-image-edit") && refImages.length === 0) {
      window.alert(QWEN_NEEDS_REFERENCE);
      input.updateNode(node.id, { isGenerating: false, errorMsg: "需要参考图片" });
      return;
    }
    refImages = await resolveContentRefs(refImages);
    const historyPrompt = prompt || (refImages.length > 0 ? `Img2${isVideoGeneration ? "Vid" : "Img"}` : "Untitled");
    input.setHistory((list) => [{
      id: runId, url: "", type: isVideoGeneration ? "video" : "image", prompt: historyPrompt, time: new Date().toLocaleString(), status: "generating", progress: 0,
      modelName: config?.provider || model, ...(node.type === "motion-control" && { klingTaskType: "motion-control" }), sourceNodeId: node.id,
      targetPreviewId: text(node.settings._autoCreatedPreviewId), startTime: Date.now(), apiConfig: { modelId: model, baseUrl },
    }, ...list]);
    plan = {
      node, model, config, apiKey, baseUrl, runId, prompt, isVideoGeneration, isMidjourney, storyboardJsonData: assembled.storyboardJsonData,
      request: {
        node, currentModel: model, config, baseUrl, prompt, ratio, resolution, refImages, hasReferenceImage: refImages.length > 0, isVideoGeneration, isMidjourney,
        isJimeng: model.includes("jimeng"), isNanoBanana2: model.includes("nano-banana-2") || model.includes("gemini-3.1-flash-image-preview"), taskId: runId, apiKey,
        globalApiKey: input.globalApiKey,
        getConnectedImageForInput: input.getConnectedImageForInput, setHistory: input.setHistory, updateNode: input.updateNode, nodes: ctx.nodes(),
        connections: ctx.connections(), angleMetadata: assembled.angleMetadata, markerMasks: assembled.markerMasks,
      },
    };
    const count = runImageCount(node.settings);
    if (!isVideoGeneration && count > 1) await runBatch(ctx, plan, count);
    else await runSingle(ctx, plan);
  } catch (error) {
    const message = runFailureText(error, model, config?.url, plan?.endpoint);
    console.error("[Generation] 生成失败:", message);
    const latest = ctx.input();
    latest.updateNode(node.id, { isGenerating: false, errorMsg: message });
    if (runId) patchHistoryItem(latest.setHistory, runId, { status: "failed", progress: 0, errorMsg: message });
    const preview = text(node.settings._autoCreatedPreviewId);
    if (preview) dispatchFrameEvent("previewGenerateFailed", { previewNodeId: preview });
  }
}

export function useGeneration(input: GenerationHookInput): GenerationEngine {
  const inputRef = useRef(input);
  // Results land after renders: they read the document through this, never a start snapshot.
  inputRef.current = input;
  useEffect(() => installCancelPollingListener(), []);
  return useMemo(() => {
    const latest = () => inputRef.current.getLatest?.();
    const nodes = () => latest()?.nodes ?? inputRef.current.nodes;
    const ctx: EngineContext = {
      input: () => inputRef.current,
      nodes,
      connections: () => latest()?.connections ?? inputRef.current.connections,
      nodesRef: {
        get current() {
          return nodes();
        },
      },
    };
    return {
      generate: (node) => generate(ctx, node),
      generateMusic: (node) => runMusic(ctx, node),
      continueMusic: (node, taskId) => followMusicContinuation(ctx, node, taskId),
      runExpandImage: (...args) => runExpand(ctx, ...args),
      generateChartBatch: (request) => runChartBatch(ctx, request),
    };
  }, []);
}
