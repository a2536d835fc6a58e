// Sorting a text into table columns and rows by a chat model, without rewriting the text.
import { chatTargetOf, postChat } from "../../chat/chatRequest";
import type { ModelConfig } from "../../common/modelConfig";
import { answerText, normaliseTable, type TableData } from "./tableModel";

export const NO_TEXT = "请先连接文本/Agent 节点，或粘贴要解析的内容";
export const NO_CHAT = "请先配置 Chat API";
export const NO_KEY = "请先配置 API Key";
export const PARSE_FAILED = "解析失败";
const FALLBACK_MODEL = "gemini-3-pro-preview";

export const SYSTEM_PROMPT = [
  "你是一个内容分类整理助手。",
  "关键要求：整理分类时不能改变原文里的内容，只负责归类排列，要细致保留原文所有信息。不要增删改原文，仅按类别整理。",
  "",
  "规则：",
  "1. 列名根据内容自行决定，不要固定。例如分镜脚本可以用：时间段、镜头类型、画面描述、视觉/技术要求、音效/旁白；清单可以用：序号、名称、说明。",
  "2. 每个完整条目作为一行。",
  "3. 列名使用简短的中文。",
  "4. 把原文内容完整、原样地归入对应列，不要改写、删减或补充。",
  '5. 只输出 JSON，不要输出其他内容，格式为：{"columns": ["列名1", "列名2"], "rows": [{"列名1": "值", "列名2": "值"}]}',
].join("\n");

const USER_LEAD = "请分析以下文本，提取结构化表格数据（保持原文不变，仅归类整理）：";

/** The value a Chat entry is chosen by. */
export const chatChoiceOf = (c: ModelConfig): string => c.modelName || c.id;

export function chatEntryFor(choice: string, configs: readonly ModelConfig[]): ModelConfig | undefined {
  const chats = configs.filter((c) => c.type === "Chat");
  return chats.find((c) => chatChoiceOf(c) === choice) ?? chats[0];
}

export function classificationMessages(text: string, customPrompt: string): { role: string; content: string }[] {
  const extra = customPrompt.trim();
  return [
    { role: "system", content: extra ? `${SYSTEM_PROMPT}\n\n【用户自定义指令】\n${extra}` : SYSTEM_PROMPT },
    { role: "user", content: `${USER_LEAD}\n\n${text}` },
  ];
}

export interface ClassifyRequest {
  text: string;
  choice: string;
  customPrompt: string;
  configs: readonly ModelConfig[];
  globalApiKey: string;
  signal?: AbortSignal;
}

/** The table the model made of the text; throws with the text for the node's error line. */
export async function classifyTable({ text, choice, customPrompt, configs, globalApiKey, signal }: ClassifyRequest): Promise<TableData> {
  if (!text.trim()) throw new Error(NO_TEXT);
  const entry = chatEntryFor(choice, configs);
  if (!entry) throw new Error(NO_CHAT);
  const target = chatTargetOf(entry, globalApiKey);
  if (!target.apiKey) throw new Error(NO_KEY);
  const response = await postChat(
    target,
    { model: target.model || FALLBACK_MODEL, messages: classificationMessages(text, customPrompt), max_tokens: 16000, temperature: 0.3, stream: false },
    signal,
  );
  const body = await response.text();
  if (!response.ok) throw new Error(`API 请求失败: ${response.status} - ${body}`);
  return normaliseTable(answerText(JSON.parse(body)));
}
