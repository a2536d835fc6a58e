// "分发替换": a chat model rewrites every cell of the chart after one instruction, answering a JSON
// array of the same length whose elements keep their form.
import { chatTargetOf, postChat, type ChatTarget } from "../../chat/chatRequest";
import { deltaContent, readChatStream } from "../../chat/chatStream";
import type { ModelConfig } from "../../common/modelConfig";
import { replyText } from "../story/extractionRequest";

export const DEFAULT_CHART_CHAT_MODEL = "gemini-3-pro-preview";
export const REWRITE_TIMEOUT_MS = 90_000;

export const REWRITE_SYSTEM_PROMPT = [
  "你是一个分镜文本替换助手。",
  "用户会给出一条替换指令，以及一个 JSON 数组，数组按顺序列出各宫格的原始内容（每个元素是 JSON 对象的文本或纯文本）。",
  "请按照指令处理每个元素：对于 JSON 对象，修改其中的文本字段（如 prompt、description_zh、description_en 等）；对于纯文本，直接替换其中的内容。",
  "保持原有的结构和格式不变。",
  "只返回一个 JSON 数组，长度和顺序与输入完全一致，每个元素保持原来的形式（JSON 对象仍为对象，纯文本仍为字符串），不要输出任何其他文字。",
].join("\n");

/** A refusal before any request: the message is the whole alert. */
export class RewriteStop extends Error {}

/** The Chat entries as the chat choice lists them: value `modelName` else `id`, label `provider` else `id`. */
export function chatChoices(apiConfigs: readonly ModelConfig[]): Array<{ value: string; label: string }> {
  return apiConfigs.filter((c) => c.type === "Chat").map((c) => ({ value: c.modelName || c.id, label: c.provider || c.id }));
}

/** The Chat entry of the choice (by `id` or `modelName`), else the first Chat entry. */
export function chartChatEntry(apiConfigs: readonly ModelConfig[], choice: string): ModelConfig | undefined {
  const chats = apiConfigs.filter((c) => c.type === "Chat");
  return chats.find((c) => c.id === choice || c.modelName === choice) ?? chats[0];
}

export function rewriteUserMessage(instruction: string, prompts: readonly string[]): string {
  return `替换指令：${instruction}\n\n待处理的宫格内容（JSON 数组，按顺序）：\n${JSON.stringify(prompts)}`;
}

/** The array of an answer, without a surrounding code fence; a span that does not parse throws the parser's message. */
export function parseRewriteAnswer(text: string): unknown[] {
  const bare = text.trim().replace(/^```(?:json)?\s*/i, "").replace(/\s*```$/, "");
  const start = bare.indexOf("[");
  const end = bare.lastIndexOf("]");
  if (start < 0 || end <= start) throw new Error("模型未返回有效的 JSON 数组");
  const parsed: unknown = JSON.parse(bare.slice(start, end + 1));
  if (!Array.isArray(parsed)) throw new Error("模型未返回有效的 JSON 数组");
  return parsed;
}

export interface RewriteRequest {
  instruction: string;
  prompts: readonly string[];
  apiConfigs: readonly ModelConfig[];
  globalApiKey: string;
  choice: string;
  timeoutMs?: number;
}

/** Where the rewrite goes; refuses with the alert text when something is missing. */
export function rewriteTarget({ instruction, prompts, apiConfigs, globalApiKey, choice }: RewriteRequest): { target: ChatTarget; model: string } {
  if (!instruction.trim()) throw new RewriteStop("请先填写分发替换指令");
  const entry = chartChatEntry(apiConfigs, choice);
  if (!entry) throw new RewriteStop("请先配置 Chat API");
  const target = chatTargetOf(entry, globalApiKey);
  if (!target.apiKey) throw new RewriteStop("请先配置 API Key");
  if (!prompts.some((p) => p.trim())) throw new RewriteStop("宫格中没有可替换的内容");
  return { target, model: entry.modelName || DEFAULT_CHART_CHAT_MODEL };
}

/** Sends the rewrite and answers the parsed array; every failure throws its message. */
export async function requestRewrite(request: RewriteRequest): Promise<unknown[]> {
  const { target, model } = rewriteTarget(request);
  const body = {
    model,
    messages: [{ role: "system", content: REWRITE_SYSTEM_PROMPT }, { role: "user", content: rewriteUserMessage(request.instruction, request.prompts) }],
    max_tokens: 32000,
    temperature: 0.3,
    stream: false,
  };
  const limit = request.timeoutMs ?? REWRITE_TIMEOUT_MS;
  const abort = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    abort.abort();
  }, limit);
  try {
    const response = await postChat(target, body, abort.signal);
    if (!response.ok) throw new Error(`API 请求失败: ${response.status} - ${await response.text()}`);
    // A relay may stream even when asked not to: its pieces count, else the body is one object.
    const { text, raw, gotIncrement } = await readChatStream(response, { pick: deltaContent, signal: abort.signal });
    let answer = text;
    if (!gotIncrement) {
      try {
        answer = replyText(JSON.parse(raw));
      } catch {
        answer = raw;
      }
    }
    return parseRewriteAnswer(answer);
  } catch (e) {
    if (timedOut) throw new Error(`请求超时（${Math.round(limit / 1000)}秒）`, { cause: e });
    throw e;
  } finally {
    clearTimeout(timer);
  }
}
