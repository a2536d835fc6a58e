// What the character and scene nodes share without React: the cleaning step, the white
// background rule, the merged prompt, the span check and the character registration.
import { portOf, DEFAULT_PORT } from "../../canvas/connections";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import type { ModelConfig } from "../../common/modelConfig";
import { tenths } from "../../common/tenths";
import { blobToDataUrl, isHttpUrl } from "../../media/blobs";
import { DEFAULT_BASE_URL } from "../../generation/endpoints";
import { smartFetch } from "../../generation/smartFetch";

export type CharacterSceneKind = "character" | "scene";

export const kindOfType = (type: string): CharacterSceneKind => (type.includes("scene") ? "scene" : "character");

export const CHARACTER_FILTER_PROMPTS = {
  midjourney: {
    scene:
      "你是一个 Midjourney 提示词专家。请将以下中文场景描述转换为简洁的英文 Midjourney 提示词。只保留关键的场景、环境、建筑、背景特征，去除所有人物、角色、对话和动作描述。输出格式：简洁的英文关键词，用逗号分隔，不要有多余的解释。",
    character:
      "你是一个 Midjourney 提示词专家。请将以下中文角色描述转换为简洁的英文 Midjourney 提示词。只保留关键的人物外貌、服装、姿态特征，去除所有剧情、动作、对话和背景信息。输出格式：简洁的英文关键词，用逗号分隔，必须包含 \"white background\"，不要有多余的解释。",
  },
  other: {
    scene:
      "你是一个场景描述优化专家。请分析以下提示词，只保留关于场景、环境、建筑、背景等场景特征的描述，去除所有人物、角色、字符、对话和动作描述。输出应简洁，只包含场景特征描述，不能包含任何人物或角色。",
    character:
      "你是一个提示词优化专家。请分析以下提示词，只保留关于人物外貌、服装、姿态等角色特征的描述，去除所有剧情、动作、对话和背景信息。输出应简洁，只包含角色特征描述，格式为\"全身视角，[人物特征描述]，站在纯白色背景前\"。必须确保背景始终是纯白色，不能有任何场景描述。",
  },
} as const;

export function isMidjourneyModel(modelId: string): boolean {
  const id = modelId.toLowerCase();
  return id.includes("mj-") || id.includes("midjourney");
}

export function filterPromptFor(modelId: string, kind: CharacterSceneKind): string {
  return CHARACTER_FILTER_PROMPTS[isMidjourneyModel(modelId) ? "midjourney" : "other"][kind];
}

const WHITE_BACKGROUNDS = ["白色背景", "纯白色背景", "white background"];

/** A character drawn by a non-Midjourney model always stands on white. */
export function withWhiteBackground(prompt: string, kind: CharacterSceneKind, modelId: string): string {
  if (kind !== "character" || isMidjourneyModel(modelId)) return prompt;
  return WHITE_BACKGROUNDS.some((w) => prompt.includes(w)) ? prompt : `${prompt}，纯白色背景`;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");

/** Default-port sources of one type feeding the node. */
function defaultSources(nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[], nodeId: string, type: string): NodeRecord[] {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  return connections
    .filter((c) => c.to === nodeId && portOf(c) === DEFAULT_PORT)
    .map((c) => byId.get(c.from))
    .filter((n): n is NodeRecord => n?.type === type);
}

export function upstreamCounts(nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[], nodeId: string): { text: number; agent: number } {
  return { text: defaultSources(nodes, connections, nodeId, "text-node").length, agent: defaultSources(nodes, connections, nodeId, "custom-agent").length };
}

/** Text nodes first, then agents; blank texts left out. */
export function upstreamText(nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[], nodeId: string): string {
  const texts = [
    ...defaultSources(nodes, connections, nodeId, "text-node").map((n) => str(n.settings.text) || n.prompt),
    ...defaultSources(nodes, connections, nodeId, "custom-agent").map((n) => str(n.settings.outputContent)),
  ];
  return texts.map((t) => str(t).trim()).filter(Boolean).join("\n\n");
}

export function mergePrompt(own: string, upstream: string): string {
  return [own.trim(), upstream].filter(Boolean).join("\n\n");
}

export function baseUrlOf(entry: Pick<ModelConfig, "url"> | undefined): string {
  return (entry?.url ?? "").trim().replace(/\/+$/, "") || DEFAULT_BASE_URL;
}

export interface CleaningInput {
  apiConfigs: readonly ModelConfig[];
  globalApiKey: string;
  chatModel: string;
  modelId: string;
  kind: CharacterSceneKind;
  prompt: string;
}

/** The cleaned prompt, or the given one when there is no chat model or the step fails. */
export async function cleanPrompt({ apiConfigs, globalApiKey, chatModel, modelId, kind, prompt }: CleaningInput): Promise<string> {
  const chats = apiConfigs.filter((c) => c.type === "Chat");
  const entry = chats.find((c) => c.id === chatModel) ?? chats[0];
  const key = entry?.key || globalApiKey;
  if (!entry || !key) return prompt;
  try {
    const reply = await smartFetch(`${baseUrlOf(entry)}/v1/chat/completions`, {
      method: "POST",
      headers: { Authorization: `Bearer ${key}`, "Content-Type": "application/json" },
      body: JSON.stringify({
        model: entry.modelName || entry.id || "gpt-4o",
        messages: [{ role: "system", content: filterPromptFor(modelId, kind) }, { role: "user", content: prompt }],
        temperature: 0.3,
      }),
    });
    if (!reply.ok) throw new Error(`HTTP ${reply.status}`);
    const data = (await reply.json()) as { choices?: { message?: { content?: unknown } }[] };
    const cleaned = str(data.choices?.[0]?.message?.content).trim();
    return cleaned || prompt;
  } catch (e) {
    console.warn("提示词处理失败，使用原始提示词:", e);
    return prompt;
  }
}

/** A span of 1 to 3 seconds, counted in whole tenths so 1.4 to 4.4 is exactly 3. */
export function spanTenths(start: number, end: number): number {
  return tenths(end) - tenths(start);
}

export function spanAccepted(start: number, end: number): boolean {
  const t = spanTenths(start, end);
  return t >= 10 && t <= 30;
}

export const spanLabel = (start: number, end: number): string => (spanTenths(start, end) / 10).toFixed(1);

/** A number field's value; unreadable input counts as 0. */
export function secondsOf(value: unknown): number {
  const n = typeof value === "number" ? value : parseFloat(String(value));
  return Number.isFinite(n) ? n : 0;
}

export function soraEntryOf(apiConfigs: readonly ModelConfig[]): ModelConfig | undefined {
  return apiConfigs.find((c) => c.type === "Video" && (c.id === "sora-2" || c.id === "sora-2-pro"));
}

// A type, not an interface: the library holds plain records.
export type CharacterEntry = {
  id: string;
  name: string;
  imageUrl: string;
  description: string;
};

export interface RegistrationInput {
  baseUrl: string;
  apiKey: string;
  videoUrl: string;
  start: number;
  end: number;
  onProgress(percent: number): void;
}

async function pictureOf(url: string): Promise<string> {
  if (!isHttpUrl(url)) return url;
  try {
    const reply = await smartFetch(url);
    if (!reply.ok) throw new Error(`HTTP ${reply.status}`);
    return await blobToDataUrl(await reply.blob());
  } catch (e) {
    console.warn("[CreateCharacter] 角色头像下载失败，保留原地址:", e);
    return url;
  }
}

/** Registers the span as a Sora character and answers its library entry. */
export async function registerCharacter({ baseUrl, apiKey, videoUrl, start, end, onProgress }: RegistrationInput): Promise<CharacterEntry> {
  onProgress(50);
  const reply = await smartFetch(`${baseUrl}/sora/v1/characters`, {
    method: "POST",
    headers: { Authorization: `Bearer ${apiKey}`, "Content-Type": "application/json" },
    body: JSON.stringify({ url: videoUrl, timestamps: `${start},${end}` }),
  });
  onProgress(90);
  if (!reply.ok) {
    const text = await reply.text().catch(() => "");
    throw new Error(`API错误 (${reply.status}): ${text || reply.statusText}`);
  }
  onProgress(100);
  let data: Record<string, unknown> = {};
  try {
    const parsed: unknown = await reply.json();
    if (parsed && typeof parsed === "object") data = parsed as Record<string, unknown>;
  } catch (e) {
    console.warn("[CreateCharacter] 返回内容不是 JSON:", e);
  }
  const id = data.id;
  const username = str(data.username);
  if ((typeof id !== "string" && typeof id !== "number") || id === "" || !username) throw new Error("返回数据缺少 id 或 username");
  return { id: String(id), name: username, imageUrl: await pictureOf(str(data.profile_picture_url)), description: str(data.permalink) };
}
