// The agent's three chat requests: run (replaces the output), continue (appends to it) and
// rewrite (paraphrases it). They read the node from the store and report into the run state,
// so they work the same whether the body is shown or the run came from a group.
import { chatTarget, chatTargetOf, postChat, type ChatTarget } from "../../chat/chatRequest";
import { agentDelta, chatMessageText, readChatStream } from "../../chat/chatStream";
import type { NodeRecord } from "../../common/records";
import type { EditorStore } from "../../editor/store";
import { inputQueriesOf } from "../../editor/inputQueries";
import { apiConfigStore, type ApiConfigStore } from "../../generation/apiConfigStore";
import { blobToDataUrl } from "../../media/blobs";
import { compressImageForAPI } from "../../media/compressors";
import { contentStore, extractId, isContentRef } from "../../media/contentStore";
import { estimatePayloadSize, truncatePrompt } from "../../media/mediaHelpers";
import { beginAgentRun, borrowAgentTexts, endAgentRun, isAgentBusy as isBusyNow, showAgentText, type AgentRunKind } from "./agentRuns";
import { assembleAgentPrompt, NOTHING_TO_SEND, pushAgentOutput } from "./inputs";

export const DEFAULT_AGENT_MODEL = "gemini-3-pro";
export const NO_KEY = "请先配置 API Key";
export const EMPTY_ANSWER = "AI 未返回有效内容";
export const NOTHING_TO_CONTINUE = "请先生成内容后再续写";
export const NOTHING_TO_REWRITE = "请先生成内容";
export const RUN_FAILED = "生成失败: ";
export const CONTINUE_FAILED = "继续生成失败: ";
export const REWRITE_FAILED = "改写失败: ";
export const UNKNOWN_ERROR = "未知错误";
export const RATE_LIMITED = "API 请求频率过高，请稍后重试";
export const NETWORK_FAILED = "网络连接失败（请求内容可能过大）。";
export const DEFAULT_USER_TEXT = "请分析提供的内容并生成执行方案。";

export const RUN_IMAGE_LIMITS = { target: 1_572_864, max: 3_145_728, side: 1920 } as const;
export const CONTINUE_IMAGE_LIMITS = { target: 204_800, max: 307_200, side: 1920 } as const;
export const USER_TEXT_LIMITS = { max: 50_000, head: 35_000, tail: 10_000 } as const;
const MAX_TOKENS = 16000;
const TEMPERATURE = 0.7;
// Longest a timer can wait: the requests have no time limit of their own, "取消" ends them.
const NO_IDLE_LIMIT_MS = 2_147_483_647;

const CONTINUE_INSTRUCTIONS = [
  "【续写指令】",
  "你上一次的回答因长度限制被截断了。用户已经提供了完整的上下文（元提示词、用户需求和参考图片）以及目前已生成的部分。",
  "请从「当前已生成内容」的末尾处无缝继续，完成剩余内容。",
  "",
  "规则：",
  "1. 不要重复已生成的内容，直接从中断处接着写。",
  "2. 保持原有格式：如果是 JSON 就继续输出 JSON，如果是文本就继续输出文本。",
  "3. 保持原有的风格和语气。",
  "4. 完成所有未完成的部分，包括缺失的字段和 JSON 的闭合括号。",
  "5. 遵守元提示词、用户需求和参考图片中的所有要求。",
  "",
  "如果已生成内容是不完整的 JSON：补全缺失的值，补上所有闭合的花括号和方括号，按照元提示词中的结构输出有效的 JSON。",
  "如果已生成内容是文本：写完当前的句子或段落，保持连贯，把内容写完整。",
].join("\n");

const REWRITE_SYSTEM = [
  "你是一位专业的改写专家。请改写用户提供的内容，遵守以下规则：",
  "1. 保留原文的核心意思和关键信息。",
  "2. 改变用词、句式和结构，换一种表达方式。",
  "3. 专业文本（如分镜脚本、技术文档）保持专业性。",
  "4. 保留表格、列表、编号等格式。",
  "5. 篇幅与原文大致相同。",
  "6. 中文表达自然流畅。",
  "",
  "技巧：使用同义词替换、句式变换，在逻辑允许时调整语序，适当增加描写细节。",
  "不要添加或删减信息。",
].join("\n");
const REWRITE_ASK = "请改写以下内容，保持相同意思但换一种表达方式：";

export interface AgentRequestDeps {
  store: EditorStore;
  nodeId: string;
  configs?: ApiConfigStore;
  alert?(message: string): void;
}

export interface ImagePart {
  type: "image_url";
  image_url: { url: string; detail: "low" | "high" };
}
type ContentPart = ImagePart | { type: "text"; text: string };
type Message = { role: "system" | "user"; content: string | ContentPart[] };

export interface AgentMediaItem {
  url: string;
  type: "image" | "video";
  /** The sendable form (a data, blob or web URL); null when it could not be resolved. */
  content: string | null;
}

/** A stop with its own alert text, not a failure of the request. */
class AgentStop extends Error {}

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const messageOf = (e: unknown): string => (e instanceof Error ? e.message : typeof e === "string" ? e : "");
const isAbort = (e: unknown, signal: AbortSignal) => signal.aborted || (e instanceof DOMException && e.name === "AbortError");

export const isGpt5 = (model: string): boolean => model.startsWith("gpt-5");

/** The single-message text of a gpt-5 model. */
export const singleMessageText = (system: string, user: string): string => `[指令要求]\n${system}\n\n[用户输入]\n${user}`;

/** The lines after a 413 or a failed connection. */
export function payloadSuggestion(imageCount: number): string {
  return ["建议：", `1. 减少连接的图片数量（当前 ${imageCount} 张，建议减少至 1-2 张）`, "2. 缩短元提示词或用户需求", "3. 检查网络连接是否正常"].join("\n");
}

/** The error text of an unsuccessful run answer. */
export function runStatusError(status: number, responseText: string, bodyBytes: number, imageCount: number): string {
  if (status === 413) return `请求内容过大 (${(bodyBytes / 1_048_576).toFixed(2)}MB)，已超过服务器限制。\n\n${payloadSuggestion(imageCount)}`;
  if (status === 429) return RATE_LIMITED;
  return `API 请求失败: ${status}${responseText ? ` - ${responseText.slice(0, 200)}` : ""}`;
}

const NETWORK_MARKS = ["Failed to fetch", "ERR_CONNECTION", "NetworkError"];
const isNetworkFailure = (message: string) => NETWORK_MARKS.some((m) => message.includes(m));

/** The text part of a run: the media note, the cut user text, or the default ask. */
export function runUserText(user: string, images: number, videos: number): string {
  const note = images + videos > 0 ? `[参考媒体已提供: ${images} 张图片${videos > 0 ? `, ${videos} 个视频` : ""}]\n\n` : "";
  return (note + user.trim()).trim() || DEFAULT_USER_TEXT;
}

/** The messages of a run or continue: the system text apart, or one user message for gpt-5 models. */
export function agentMessages(model: string, system: string, user: string, media: readonly ImagePart[], partText = user): Message[] {
  if (isGpt5(model)) {
    const text = singleMessageText(system, user);
    return [{ role: "user", content: media.length ? [...media, { type: "text", text }] : text }];
  }
  return [
    { role: "system", content: system },
    { role: "user", content: media.length ? [...media, { type: "text", text: partText }] : user },
  ];
}

export function cutUserText(text: string): string {
  return truncatePrompt(text, USER_TEXT_LIMITS.max, USER_TEXT_LIMITS.head, USER_TEXT_LIMITS.tail).text;
}

export const imageDetail = (usable: number): "low" | "high" => (usable > 4 ? "low" : "high");

/** The media items of the node's media port, resolved to sendable URLs. */
export async function resolveAgentMedia(store: EditorStore, nodeId: string): Promise<AgentMediaItem[]> {
  const { nodes, connections } = store.getState();
  const items = inputQueriesOf(nodes, connections).getOrderedInputItems(nodeId).filter((i) => i.type === "image" || i.type === "video");
  return Promise.all(
    items.map(async (item): Promise<AgentMediaItem> => {
      const type = item.type as "image" | "video";
      if (!isContentRef(item.url)) return { url: item.url, type, content: item.url || null };
      try {
        return { url: item.url, type, content: await contentStore.get(extractId(item.url)) };
      } catch (e) {
        console.warn("[CustomAgentNode] 读取媒体失败:", e);
        return { url: item.url, type, content: null };
      }
    }),
  );
}

async function readBlobUrl(url: string): Promise<string> {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  return blobToDataUrl(await res.blob());
}

const isWebUrl = (url: string) => url.startsWith("http://") || url.startsWith("https://");

async function imageUrl(url: string, limits: { target: number; max: number; side: number }): Promise<string> {
  if (isWebUrl(url)) return url;
  const data = url.startsWith("blob:") ? await readBlobUrl(url) : url;
  return compressImageForAPI(data, limits.target, limits.max, limits.side);
}

/** The image parts of a run: unusable ones skipped, any failure stops the run. */
async function runImageParts(items: readonly AgentMediaItem[]): Promise<ImagePart[]> {
  const usable = items.filter((i) => {
    if (i.content) return true;
    console.warn("[CustomAgentNode] 跳过无法读取的图片:", i.url.slice(0, 80));
    return false;
  });
  const detail = imageDetail(usable.length);
  const parts: ImagePart[] = [];
  for (const [index, item] of usable.entries()) {
    try {
      parts.push({ type: "image_url", image_url: { url: await imageUrl(item.content!, RUN_IMAGE_LIMITS), detail } });
    } catch (e) {
      console.error("[CustomAgentNode] 图片处理失败:", e);
      throw new AgentStop(`图片${index + 1}处理失败，请重新连接图片`);
    }
  }
  return parts;
}

async function videoParts(items: readonly AgentMediaItem[]): Promise<ImagePart[]> {
  const parts: ImagePart[] = [];
  for (const [index, item] of items.entries()) {
    if (!item.content) {
      console.warn("[CustomAgentNode] 跳过无法读取的视频:", item.url.slice(0, 80));
      continue;
    }
    try {
      const url = item.content.startsWith("blob:") ? await readBlobUrl(item.content) : item.content;
      parts.push({ type: "image_url", image_url: { url, detail: "high" } });
    } catch (e) {
      console.error("[CustomAgentNode] 视频处理失败:", e);
      throw new AgentStop(`视频${index + 1}处理失败，请重新连接视频`);
    }
  }
  return parts;
}

/** Continue's images: smaller, and one that fails is left out. */
async function continueImageParts(items: readonly AgentMediaItem[]): Promise<ImagePart[]> {
  const usable = items.filter((i) => i.content);
  const detail = imageDetail(usable.length);
  const parts: ImagePart[] = [];
  for (const item of usable) {
    try {
      parts.push({ type: "image_url", image_url: { url: await imageUrl(item.content!, CONTINUE_IMAGE_LIMITS), detail } });
    } catch (e) {
      console.warn("[CustomAgentNode] 续写时跳过处理失败的图片:", e);
    }
  }
  return parts;
}

// --- Shared steps -------------------------------------------------------------------------------

const nodeOf = (deps: AgentRequestDeps): NodeRecord | undefined => deps.store.getState().nodes.find((n) => n.id === deps.nodeId);

/** The node's own texts: the shown body's text areas (flushed), else the settings. */
function ownTexts(deps: AgentRequestDeps, node: NodeRecord) {
  return borrowAgentTexts(deps.nodeId) ?? {
    systemPrompt: str(node.settings.systemPrompt), userPrompt: str(node.settings.userPrompt), output: str(node.settings.outputContent),
  };
}

function targetFor(deps: AgentRequestDeps, modelId: string): ChatTarget {
  const configs = deps.configs ?? apiConfigStore;
  // A stage whose entry is gone still goes out under its own id, with the global key and the relay.
  return chatTarget(modelId, configs) ?? chatTargetOf({ id: modelId, provider: "", modelName: "", type: "Chat", key: "", url: "" }, configs.getGlobalApiKey());
}

const stageModel = (node: NodeRecord, stage: 1 | 2) => str(node.settings[stage === 1 ? "modelStage1" : "modelStage2"]) || DEFAULT_AGENT_MODEL;

async function post(target: ChatTarget, body: Record<string, unknown>, signal: AbortSignal): Promise<Response> {
  try {
    return await postChat(target, body, signal);
  } catch (e) {
    if (isAbort(e, signal)) throw e;
    // fetch fails with a TypeError only when no answer came at all; engines word it differently.
    if (e instanceof TypeError && !isNetworkFailure(e.message)) throw new TypeError(`Failed to fetch (${e.message})`, { cause: e });
    throw e;
  }
}

const readOptions = (signal: AbortSignal, bareJson: boolean, onText: (text: string) => void) => ({
  bareJson, pick: agentDelta, signal, idleMs: NO_IDLE_LIMIT_MS, onPiece: (_piece: string, text: string) => onText(text),
});

/** Stores the answer on the node and, for run and continue, into the text nodes it feeds. */
function storeAnswer(deps: AgentRequestDeps, answer: string, previous: string, push: boolean): void {
  const { nodes, connections, setNodes } = deps.store.getState();
  const own = nodes.find((n) => n.id === deps.nodeId);
  if (!own) return;
  const s = own.settings;
  // Run and continue also store the models they were made with; a rewrite only replaces the text.
  const settings = push ? { ...s, outputContent: answer, modelStage1: stageModel(own, 1), modelStage2: stageModel(own, 2) } : { ...s, outputContent: answer };
  const withOwn = nodes.map((n) => (n.id === deps.nodeId ? { ...n, settings } : n));
  setNodes(push ? pushAgentOutput(deps.nodeId, answer, previous, withOwn, connections) : withOwn);
}

async function guarded(
  deps: AgentRequestDeps, kind: AgentRunKind, failedPrefix: string, work: (signal: AbortSignal) => Promise<void>, onEnd?: () => void,
): Promise<void> {
  const alert = deps.alert ?? ((m: string) => window.alert(m));
  const signal = beginAgentRun(deps.nodeId, kind);
  if (!signal) return;
  let keepText = true;
  try {
    await work(signal);
    keepText = false;
  } catch (e) {
    if (isAbort(e, signal)) return;
    if (e instanceof AgentStop) {
      alert(e.message);
      return;
    }
    console.error(`[CustomAgentNode] ${kind} 失败:`, e);
    alert(failedPrefix + (messageOf(e) || UNKNOWN_ERROR));
  } finally {
    onEnd?.();
    endAgentRun(deps.nodeId, keepText);
  }
}

// --- The three requests -------------------------------------------------------------------------

export async function runAgent(deps: AgentRequestDeps): Promise<void> {
  const alert = deps.alert ?? ((m: string) => window.alert(m));
  const node = nodeOf(deps);
  if (!node || isBusyNow(deps.nodeId)) return;
  const own = ownTexts(deps, node);
  const { nodes, connections } = deps.store.getState();
  const prompt = assembleAgentPrompt(deps.nodeId, own, nodes, connections);
  if (!prompt.system && !prompt.user) return alert(NOTHING_TO_SEND);
  const target = targetFor(deps, stageModel(node, 1));
  if (!target.apiKey) return alert(NO_KEY);
  const previous = str(node.settings.outputContent);
  const setRunning = (on: boolean) => deps.store.getState().updateNodeSettings(deps.nodeId, { _agentRunning: on });
  let imageCount = 0;
  await guarded(deps, "run", RUN_FAILED, async (signal) => {
    setRunning(true);
    // Resolution is awaited here, so no image is still loading when the parts are made.
    const media = await resolveAgentMedia(deps.store, deps.nodeId);
    const images = await runImageParts(media.filter((m) => m.type === "image"));
    const videos = await videoParts(media.filter((m) => m.type === "video"));
    imageCount = images.length;
    const user = cutUserText(prompt.user);
    const parts = [...images, ...videos];
    const body = {
      model: target.model,
      messages: agentMessages(target.model, prompt.system, user, parts, runUserText(user, images.length, videos.length)),
      max_tokens: MAX_TOKENS, temperature: TEMPERATURE, stream: true,
    };
    let response: Response;
    try {
      response = await post(target, body, signal);
    } catch (e) {
      if (!isAbort(e, signal) && isNetworkFailure(messageOf(e))) throw new Error(`${NETWORK_FAILED}\n\n${payloadSuggestion(imageCount)}`, { cause: e });
      throw e;
    }
    if (!response.ok) {
      const text = await response.text().catch(() => "");
      throw new Error(runStatusError(response.status, text, estimatePayloadSize(body), imageCount));
    }
    const answer = await readAnswer(response, signal, true, (text) => showAgentText(deps.nodeId, text));
    if (!answer) throw new Error(EMPTY_ANSWER);
    storeAnswer(deps, answer, previous, true);
  }, () => setRunning(false));
}

export async function continueAgent(deps: AgentRequestDeps): Promise<void> {
  const alert = deps.alert ?? ((m: string) => window.alert(m));
  const node = nodeOf(deps);
  if (!node || isBusyNow(deps.nodeId)) return;
  const own = ownTexts(deps, node);
  const current = own.output;
  if (!current.trim()) return alert(NOTHING_TO_CONTINUE);
  const target = targetFor(deps, stageModel(node, 1));
  if (!target.apiKey) return alert(NO_KEY);
  const { nodes, connections } = deps.store.getState();
  const prompt = assembleAgentPrompt(deps.nodeId, own, nodes, connections);
  const previous = str(node.settings.outputContent);
  await guarded(deps, "continue", CONTINUE_FAILED, async (signal) => {
    const media = await resolveAgentMedia(deps.store, deps.nodeId);
    const images = await continueImageParts(media.filter((m) => m.type === "image"));
    const system = `${prompt.system}\n\n---\n\n${CONTINUE_INSTRUCTIONS}`;
    const user = `${prompt.user ? `[用户需求]\n${prompt.user}\n\n` : ""}[当前已生成内容（请从此处继续完成）]\n\n${current.trim()}`;
    const messages: Message[] = isGpt5(target.model)
      ? [{ role: "user", content: images.length ? [...images, { type: "text", text: `[指令要求]\n${system}\n\n${user}` }] : `[指令要求]\n${system}\n\n${user}` }]
      : agentMessages(target.model, system, user, images);
    const body = { model: target.model, messages, max_tokens: MAX_TOKENS, temperature: TEMPERATURE, stream: true };
    showAgentText(deps.nodeId, current);
    const response = await post(target, body, signal);
    if (!response.ok) {
      response.body?.cancel().catch(() => undefined); // the status is the whole failure
      throw new Error(`API 请求失败: ${response.status}`);
    }
    const read = await readChatStream(response, readOptions(signal, false, (text) => showAgentText(deps.nodeId, current + text)));
    if (!read.text) throw new Error(EMPTY_ANSWER);
    storeAnswer(deps, current + read.text, previous, true);
  });
}

export async function rewriteAgent(deps: AgentRequestDeps): Promise<void> {
  const alert = deps.alert ?? ((m: string) => window.alert(m));
  const node = nodeOf(deps);
  if (!node || isBusyNow(deps.nodeId)) return;
  const output = ownTexts(deps, node).output;
  if (!output.trim()) return alert(NOTHING_TO_REWRITE);
  const target = targetFor(deps, stageModel(node, 2));
  if (!target.apiKey) return alert(NO_KEY);
  await guarded(deps, "rewrite", REWRITE_FAILED, async (signal) => {
    const user = `${REWRITE_ASK}\n\n${output}`;
    const body = { model: target.model, messages: agentMessages(target.model, REWRITE_SYSTEM, user, []), max_tokens: MAX_TOKENS, temperature: TEMPERATURE };
    const response = await post(target, body, signal);
    if (!response.ok) {
      response.body?.cancel().catch(() => undefined); // the status is the whole failure
      throw new Error(`API 请求失败: ${response.status}`);
    }
    const answer = chatMessageText(await response.json());
    if (!answer) throw new Error(EMPTY_ANSWER);
    storeAnswer(deps, answer, output, false);
  });
}

/** Stream pieces (event lines, and bare JSON lines for a run); a body that is one JSON reply works too. */
async function readAnswer(response: Response, signal: AbortSignal, bareJson: boolean, onText: (text: string) => void): Promise<string> {
  if (!response.body) return chatMessageText(await response.json());
  const read = await readChatStream(response, readOptions(signal, bareJson, onText));
  if (read.gotIncrement || !read.raw.trim().startsWith("{")) return read.text;
  try {
    return chatMessageText(JSON.parse(read.raw));
  } catch {
    return read.text; // neither a stream nor one JSON reply: nothing usable
  }
}
