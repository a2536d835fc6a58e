// The eraser's request: the marked picture goes to an image model's edit endpoint, which removes
// the marks and fills them in; the task is polled until it names a result picture.
import type { ModelConfig } from "../../../common/modelConfig";
import { sleep } from "../../../common/sleep";
import type { HistoryUpdate } from "../../../editor/types";
import { expandPollWait, expandTaskId } from "../../../generation/expandRun";
import { saveHistoryThumbnail } from "../../../generation/historyThumbnail";
import { smartFetch } from "../../../generation/smartFetch";
import { extractResultUrls, readTaskError, readTaskStatus, statusIs } from "../../../generation/taskReplies";
import { loadImageElement } from "../../../media/imageCanvas";
import type { Rgb } from "../../../ui/brushMaskCore";

export const ERASER_MODEL_IDS = ["nano-banana", "nano-banana-2", "gemini-3.1-flash-image-preview", "gpt-image", "gpt-image-1.5"] as const;

const FIXED_NAMES: Readonly<Record<string, string>> = {
  "nano-banana": "Nano Banana",
  "nano-banana-2": "Nano Banana Pro",
  "gemini-3.1-flash-image-preview": "Nano Banana 2",
  "gpt-image": "GPT-4o Image",
  "gpt-image-1.5": "GPT Image 1.5",
};

export type MarkColorKey = "red" | "yellow" | "blue";

export const ERASER_MARK_COLORS: Readonly<Record<MarkColorKey, Rgb & { title: string }>> = {
  red: { r: 255, g: 0, b: 0, title: "红色" },
  yellow: { r: 255, g: 220, b: 0, title: "黄色" },
  blue: { r: 0, g: 120, b: 255, title: "蓝色" },
};

export const ERASER_RESOLUTIONS = ["Auto", "1K", "2K", "4K"] as const;
export type EraserResolution = (typeof ERASER_RESOLUTIONS)[number];

export const ERASER_PREFERRED_MODEL = "nano-banana-2";
const MAX_POLLS = 200;
const RESULT_LOAD_TIMEOUT_MS = 60_000;

/** The image models the eraser offers, in its own order. */
export function offeredEraserModels(apiConfigs: readonly ModelConfig[] | undefined): ModelConfig[] {
  const images = (apiConfigs ?? []).filter((c) => c.type === "Image");
  return ERASER_MODEL_IDS.flatMap((id) => images.filter((c) => c.id === id));
}

export function eraserModelName(config: Pick<ModelConfig, "id" | "provider" | "modelName">): string {
  return config.provider || config.modelName || FIXED_NAMES[config.id] || config.id;
}

/** The model chosen when the tool opens without one. */
export function defaultEraserModel(offered: readonly ModelConfig[]): string {
  return (offered.find((c) => c.id === ERASER_PREFERRED_MODEL) ?? offered[0])?.id ?? "";
}

export function buildEraserPrompt(names: readonly string[]): string {
  const kept = names.filter((n) => n.trim() !== "");
  if (kept.length <= 1) {
    const n = kept[0] ?? "红色";
    return `基于原图帮我去除${n}区域，然后自然补缺${n}区域，让整体风格保持一致，只去除涂抹区域就行，其他地方不用修改`;
  }
  return `基于原图帮我去除图中${kept.join("、")}等颜色标记区域，然后自然补缺这些标记区域，让整体风格保持一致，只去除涂抹区域就行，其他地方不用修改`;
}

export interface EraserRequest {
  /** The source node's content: the eraser needs a picture on it. */
  content: string;
  modelId: string;
  resolution: EraserResolution;
  apiConfigs: readonly ModelConfig[] | undefined;
  globalApiKey: string | undefined;
}

export interface EraserResult {
  url: string;
  width: number;
  height: number;
}

export interface EraserDeps {
  pause?: (ms: number) => Promise<void>;
  /** The natural size of the result picture; rejects when it does not load. */
  measure?: (url: string) => Promise<{ width: number; height: number }>;
}

async function measureByImage(url: string): Promise<{ width: number; height: number }> {
  const img = await loadImageElement(url, { timeoutMs: RESULT_LOAD_TIMEOUT_MS, timeoutMessage: "图片加载失败", anonymous: false });
  return { width: img.naturalWidth, height: img.naturalHeight };
}

async function resultOf(url: string, deps: EraserDeps): Promise<EraserResult> {
  let size: { width: number; height: number };
  try {
    size = await (deps.measure ?? measureByImage)(url);
  } catch {
    throw new Error("图片加载失败");
  }
  return { url, ...size };
}

async function readJson(res: Response): Promise<unknown> {
  const text = await res.text();
  try {
    return JSON.parse(text) as unknown;
  } catch {
    throw new Error(`API 返回的不是 JSON (${res.status})`);
  }
}

/** Sends the marked picture and waits for the filled-in one. The key goes only to the model's own base URL. */
export async function runEraserEdit(composite: Blob, names: readonly string[], request: EraserRequest, deps: EraserDeps = {}): Promise<EraserResult> {
  if (!request.content) throw new Error("没有图片内容");
  const config = (request.apiConfigs ?? []).find((c) => c.id === request.modelId && c.type === "Image");
  if (!config) throw new Error("未找到可用的图片模型配置");
  const key = config.key || request.globalApiKey || "";
  if (!key) throw new Error("请先配置 API Key");
  const base = (config.url ?? "").replace(/\/+$/, "");
  if (!base) throw new Error("未配置模型 API 地址");

  const form = new FormData();
  form.append("model", config.modelName || config.id);
  form.append("prompt", buildEraserPrompt(names));
  form.append("n", "1");
  form.append("response_format", "url");
  form.append("aspect_ratio", "Auto");
  if (request.resolution !== "Auto") form.append("image_size", request.resolution);
  form.append("image", composite, "composite.png");

  const headers = { Authorization: `Bearer ${key}` };
  const submitted = await smartFetch(`${base}/v1/images/edits?async=true`, { method: "POST", headers, body: form });
  if (!submitted.ok) throw new Error(`API 请求失败: ${submitted.status} - ${await submitted.text()}`);
  const reply = await readJson(submitted);
  const taskId = expandTaskId(reply);
  if (!taskId) {
    const url = extractResultUrls(reply, false, false)[0];
    if (!url) throw new Error("未获取到擦除结果");
    return resultOf(url, deps);
  }

  const pause = deps.pause ?? sleep;
  for (let k = 0; k < MAX_POLLS; k++) {
    if (k > 0) await pause(expandPollWait(k));
    const polled = await readJson(await smartFetch(`${base}/v1/images/tasks/${encodeURIComponent(taskId)}`, { method: "GET", headers }));
    const status = readTaskStatus(polled).toUpperCase();
    if (statusIs(status, "COMPLETED", "SUCCESS", "SUCCEEDED", "FINISHED", "DONE")) {
      const url = extractResultUrls(polled, false, false)[0];
      if (url) return resultOf(url, deps);
    } else if (statusIs(status, "FAILED", "ERROR")) {
      // The reader's own generic text means the reply gave no reason.
      const reason = readTaskError(polled, status);
      throw new Error(reason && reason !== `任务失败: ${status}` ? reason : "擦除任务失败");
    }
  }
  throw new Error("擦除轮询超时");
}

/** Stores a thumbnail for the new history item in the background; problems only log. */
export function scheduleHistoryThumbnailSave(historyId: string, url: string, setHistory: (update: HistoryUpdate) => void): void {
  void saveHistoryThumbnail(historyId, url, setHistory, { tag: "scheduleHistoryThumbnailSave", remoteUrl: "" });
}
