// Reading the words of a picture with a vision chat model: where the request goes, its body, and
// the regions in the answer. Failures are thrown with the text the editor shows.
import { chatTargetOf, postChat, type ChatTarget } from "../../../chat/chatRequest";
import type { ModelConfig } from "../../../common/modelConfig";
import { blobToDataUrl } from "../../../media/blobs";
import { OCR_PROMPT, parseOcrAnswer, type DetectedTextRegion } from "./textEditModel";

/** A check the user must fix before recognition can start; shown as it stands. */
export class RecognitionPrecondition extends Error {}

/** The picture's bytes as base64: the data URL's own text, else the fetched bytes. */
export async function imageBase64(content: string): Promise<string> {
  if (content.startsWith("data:")) {
    const comma = content.indexOf(",");
    if (comma < 0) throw new Error("无效的 data URL 格式");
    return content.slice(comma + 1);
  }
  try {
    const response = await fetch(content);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    const dataUrl = await blobToDataUrl(await response.blob());
    const comma = dataUrl.indexOf(",");
    if (comma < 0) throw new Error("无法转换 blob 为 base64");
    return dataUrl.slice(comma + 1);
  } catch (e) {
    throw new Error(`读取 blob URL 失败: ${e instanceof Error ? e.message : String(e)}`, { cause: e });
  }
}

/** Where the chosen chat model's request goes: its own base, else the default relay. */
export function recognitionTarget(configs: readonly ModelConfig[], modelId: string, globalApiKey: string): ChatTarget {
  const config = configs.find((c) => c.id === modelId);
  if (!config) throw new RecognitionPrecondition("请先选择 Chat 模型");
  const target = chatTargetOf(config, globalApiKey);
  if (!target.apiKey) throw new RecognitionPrecondition("请先配置 API Key");
  return { ...target, model: config.modelName };
}

export function recognitionBody(model: string, base64: string, mimeType: string): Record<string, unknown> {
  return {
    model,
    messages: [
      {
        role: "user",
        content: [
          { type: "text", text: OCR_PROMPT },
          { type: "image_url", image_url: { url: `data:${mimeType || "image/png"};base64,${base64}` } },
        ],
      },
    ],
    max_tokens: 16000,
    temperature: 0.3,
    response_format: { type: "json_object" },
  };
}

/** Posts the picture and reads the regions of the answer (possibly none). */
export async function recognizeText(target: ChatTarget, base64: string, mimeType: string): Promise<DetectedTextRegion[]> {
  const response = await postChat(target, recognitionBody(target.model, base64, mimeType));
  if (!response.ok) throw new Error(`文字识别失败 (${response.status}): ${await response.text()}`);
  const answer = (await response.json()) as { choices?: { message?: { content?: unknown } }[] };
  const content = answer?.choices?.[0]?.message?.content;
  if (typeof content !== "string" || !content) throw new Error("LLM未返回识别结果");
  let regions: DetectedTextRegion[] | null;
  try {
    regions = parseOcrAnswer(content);
  } catch {
    regions = null;
  }
  if (!regions) throw new Error("无法解析识别结果");
  return regions;
}
