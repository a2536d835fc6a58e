// Describes a marker with a vision chat model: what the whole picture shows, the part under the
// point and the detail at it. The key goes only into the request's header, never into a message.
import type { ModelConfig } from "../../../common/modelConfig";
import { chatTargetOf, postChat } from "../../../chat/chatRequest";
import { blobToDataUrl } from "../../../media/blobs";
import type { MarkerRecord } from "./toolProps";

const TAG = "[MarkerEditPanel]";
export const DEFAULT_ANALYSIS_MODEL = "gemini-3-pro-preview";

export function analysisPrompt(x: number, y: number): string {
  return [
    `请分析图片中坐标 (${x.toFixed(1)}%, ${y.toFixed(1)}%) 位置的内容。`,
    "请从以下三个层级进行识别：",
    "1. 整体层级：整张图片的主体是什么（例如：平衡车、汽车、建筑物、人物）",
    "2. 部件层级：标记点所在的部件是什么（例如：座椅、车轮、窗户、衣袖）",
    "3. 细节层级：标记点位置的具体细节是什么（例如：红色锚点图案、金属螺丝、纽扣）",
    "",
    "请以 JSON 格式返回，格式如下：",
    '{"main": "整体描述", "part": "部件描述", "detail": "细节描述"}',
  ].join("\n");
}

export interface MarkerDescription {
  main: string;
  part: string;
  detail: string;
}

/** The span from the first "{" to the last "}" read as the three levels; prose around it is fine. */
export function parseDescription(answer: string, mainLabel: string | undefined): MarkerDescription {
  const start = answer.indexOf("{");
  const end = answer.lastIndexOf("}");
  if (start >= 0 && end > start) {
    try {
      const v = JSON.parse(answer.slice(start, end + 1)) as Record<string, unknown>;
      const text = (k: string) => (typeof v[k] === "string" ? (v[k] as string) : v[k] == null ? "" : String(v[k]));
      return { main: text("main"), part: text("part"), detail: text("detail") };
    } catch (e) {
      console.warn(`${TAG} JSON 解析失败，使用默认值:`, e);
    }
  } else {
    console.warn(`${TAG} JSON 解析失败，使用默认值:`, "no JSON object in the answer");
  }
  return { main: mainLabel || "图片", part: "部件", detail: answer.slice(0, 50) };
}

const at = (v: unknown, ...path: (string | number)[]): unknown =>
  path.reduce<unknown>((o, k) => (o && typeof o === "object" ? (o as Record<string | number, unknown>)[k] : undefined), v);

/** The answer text of a chat reply in the shapes relays use. */
export function answerText(reply: unknown): string {
  for (const v of [at(reply, "choices", 0, "message", "content"), at(reply, "content"), at(reply, "data", "choices", 0, "message", "content")]) {
    if (typeof v === "string" && v) return v;
  }
  return "";
}

async function asDataUrl(url: string): Promise<string> {
  if (url.startsWith("data:")) return url;
  try {
    const res = await fetch(url);
    if (!res.ok) throw new Error(`HTTP ${res.status}`);
    return await blobToDataUrl(await res.blob());
  } catch (e) {
    console.warn(`${TAG} 图片转 base64 失败，使用原始 URL:`, e instanceof Error ? e.message : e);
    return url;
  }
}

/** A message that can be shown: the key, should a server echo it, is blanked out. */
function scrub(message: string, key: string): string {
  return key ? message.split(key).join("***") : message;
}

export interface AnalysisRequest {
  marker: MarkerRecord;
  imageUrl: string;
  model: ModelConfig;
  globalApiKey: string;
  signal?: AbortSignal;
}

/** Asks the model; throws an Error whose message is fit for the user. */
export async function describeMarker({ marker, imageUrl, model, globalApiKey, signal }: AnalysisRequest): Promise<MarkerDescription> {
  const target = chatTargetOf(model, globalApiKey);
  const key = target.apiKey;
  if (!key) throw new Error("请先配置 API Key");
  const image = await asDataUrl(imageUrl);
  const body = {
    model: model.modelName || DEFAULT_ANALYSIS_MODEL,
    messages: [{ role: "user", content: [{ type: "image_url", image_url: { url: image } }, { type: "text", text: analysisPrompt(marker.x, marker.y) }] }],
    stream: false,
  };
  try {
    const res = await postChat(target, body, signal);
    const text = await res.text();
    if (!res.ok) throw new Error(text || `API 错误: ${res.status}`);
    let reply: unknown;
    try {
      reply = JSON.parse(text);
    } catch {
      throw new Error("API 返回空内容");
    }
    const answer = answerText(reply);
    if (!answer) throw new Error("API 返回空内容");
    return parseDescription(answer, marker.mainLabel);
  } catch (e) {
    throw new Error(scrub(e instanceof Error ? e.message : String(e), key), { cause: e });
  }
}
