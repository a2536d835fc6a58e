// The text node's run: the request built from its instruction and connected media, the streamed
// answer read and cleaned. Everything but the request itself is pure.
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { portOf } from "../../canvas/connections";
import { postChat, type ChatTarget } from "../../chat/chatRequest";
import { chatMessageText, CHAT_IDLE_LIMIT_MS, IDLE_TIMEOUT_MESSAGE, readChatStream, textNodeIncrement } from "../../chat/chatStream";
import { blobToDataUrl } from "../../media/blobs";
import { cleanTextAnswer } from "./textCleanup";

export type TextMediaKind = "image" | "video" | "audio";

/** A connected item as the node sees it: where it points and what loading made of it. */
export interface TextRunItem {
  url: string;
  type: TextMediaKind;
  /** The displayable and sendable content; null while none. */
  content: string | null;
  isLoading: boolean;
  hasError: boolean;
}

export interface ImagePart {
  type: "image_url";
  image_url: { url: string; detail: "high" };
}

/** How long the run waits for a byte (before the headers too); tests shorten it. */
export const textRunTiming = { idleMs: CHAT_IDLE_LIMIT_MS };

export const NOTHING_TO_RUN = "请输入文字或连接图片/视频";
export const STILL_LOADING = "内容正在加载中，请稍候...";
export const NO_KEY = "请先配置 API Key";
export const EMPTY_ANSWER = "AI 未返回有效内容";
export const RUN_FAILED = "AI 分析失败: ";
export const UNKNOWN_ERROR = "未知错误";
export const UPSTREAM_PLACEHOLDER = "文字由上游节点提供";

const VIDEO_TASK = "请基于这段视频，分析其内容、风格和节奏，生成适合AI绘画/视频的提示词或场景描述。";
const IMAGE_TASK = "请基于这张图片，生成一个适合AI绘画的详细提示词（Prompt）。要求：保留图片的核心视觉元素、风格、氛围，输出格式为单段连贯的提示词文本。";

export const TEXT_NODE_SYSTEM_PROMPT = [
  "你是一名专业的提示词工程师和创意总监。你的工作是执行用户的指令，把用户提供的图片或视频当作参考素材来完成任务。",
  "",
  "【核心原则】",
  "1. 用户的指令拥有最高优先级，一切输出都以完成指令为目标。",
  "2. 图片和视频只是参考素材，不是需要你分析的对象。",
  "3. 输出必须能直接用于AI图片或视频生成。",
  "",
  "【禁止行为】",
  "1. 禁止在用户没有要求时描述图片内容。",
  "2. 禁止使用“好的，这是...”之类的解释性开场白。",
  "3. 禁止逐张罗列图片。",
  "4. 禁止偏离用户的指令。",
  "",
  "【必须做到】",
  "1. 用户要求提示词时，直接输出提示词。",
  "2. 用户要求融合多张图片时，把各图的元素合并成一个整体。",
  "3. 用户要求规划时，输出场景方案。",
  "4. 严格遵守用户要求的格式，例如字数或段落数。",
  "5. 除非用户要求英文，否则用中文回答。",
  "",
  "记住：这是一项创意指令任务，而不是一份图片分析报告。",
].join("\n");

const UPSTREAM_TYPES = new Set(["text-node", "custom-agent", "novel-input"]);
const str = (v: unknown): string => (typeof v === "string" ? v : "");

/** The text a text-like source gives: the first non-empty of its text members, trimmed. */
function sourceText(n: NodeRecord): string {
  const s = n.settings;
  return [str(s.text), n.prompt, n.content, str(s.outputContent), str(s.novelContent)].find((t) => t !== "")?.trim() ?? "";
}

/** The text of the text-like sources on the default port, and how many gave some. */
export function upstreamText(nodeId: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): { text: string; count: number } {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const texts: string[] = [];
  for (const c of connections) {
    if (c.to !== nodeId || portOf(c) !== "default") continue;
    const source = byId.get(c.from);
    if (!source || !UPSTREAM_TYPES.has(source.type)) continue;
    const text = sourceText(source);
    if (text) texts.push(text);
  }
  return { text: texts.join("\n\n"), count: texts.length };
}

/** The URLs one source supplies, as the "×" of the media strip finds its supplier. */
export function suppliedUrls(source: NodeRecord): string[] {
  if (source.type === "preview") {
    const url = source.selectedPreviewImage || source.previewMjImages?.[0] || source.content;
    return url ? [url] : [];
  }
  if (source.type === "input-image" || source.type === "video-input" || source.type === "rh-app") {
    if (source.content) return [source.content];
    const generated = Array.isArray(source.settings.generatedImages) ? (source.settings.generatedImages as unknown[]) : [];
    return generated.map((g) => str((g as { fullUrl?: unknown } | null)?.fullUrl)).filter((u) => u !== "");
  }
  return source.content ? [source.content] : [];
}

/** The connections left after "×" on `url`: every one from its suppliers into this node goes. */
export function withoutSupplierOf(
  url: string, nodeId: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[],
): ConnectionRecord[] {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const suppliers = new Set<string>();
  for (const c of connections) {
    if (c.to !== nodeId || portOf(c) !== "default") continue;
    const source = byId.get(c.from);
    if (source && suppliedUrls(source).includes(url)) suppliers.add(source.id);
  }
  return connections.filter((c) => !(c.to === nodeId && suppliers.has(c.from)));
}

/** The URL order after dragging the item at `from` onto the one at `to`. */
export function movedOrder(urls: readonly string[], from: number, to: number): string[] {
  const next = [...urls];
  const [moved] = next.splice(from, 1);
  if (moved === undefined) return next;
  next.splice(to, 0, moved);
  return next;
}

export const isUsable = (item: TextRunItem): boolean => !!item.url && !!item.content && !item.isLoading && !item.hasError;

const isHttp = (url: string) => /^https?:\/\//i.test(url);

/** The part one item becomes, or null when its URL cannot be sent. */
export function mediaPart(type: TextMediaKind, url: string): ImagePart | null {
  const lower = url.toLowerCase();
  const sendable = type === "video"
    ? lower.startsWith("data:video/") || isHttp(url) || lower.includes(".mp4") || lower.includes(".webm")
    : lower.startsWith("data:image/") || isHttp(url);
  return sendable ? { type: "image_url", image_url: { url, detail: "high" } } : null;
}

/** The text part: the task framed for the media, or the bare instruction without any. */
export function taskText(instruction: string, usable: readonly Pick<TextRunItem, "type">[]): string {
  const task = instruction.trim();
  if (usable.length === 0) return task || "请输入你的需求";
  const hasVideo = usable.some((i) => i.type === "video");
  const asked = task || (hasVideo ? VIDEO_TASK : IMAGE_TASK);
  const what = hasVideo ? "参考图片/视频" : "张参考图片";
  return `【任务】\n${asked}\n\n【说明】上方已提供 ${usable.length} ${what}，请严格按照任务要求完成，直接输出结果，不要描述媒体内容。`;
}

export function chatBody(model: string, parts: readonly ImagePart[], text: string): Record<string, unknown> {
  const content = parts.length ? [...parts, { type: "text", text }] : text;
  return {
    model,
    messages: [{ role: "system", content: TEXT_NODE_SYSTEM_PROMPT }, { role: "user", content }],
    max_tokens: 16000,
    temperature: 0.7,
    stream: true,
  };
}

/** A run that ends with an alert of its own text rather than "AI 分析失败: …". */
export class TextRunStop extends Error {}

/** The parts of the usable items in their order; a "blob:" URL is read into a data URL first. */
export async function mediaParts(usable: readonly TextRunItem[]): Promise<ImagePart[]> {
  const parts: ImagePart[] = [];
  for (const [index, item] of usable.entries()) {
    let url = item.content ?? "";
    if (url.startsWith("blob:")) {
      try {
        const res = await fetch(url);
        if (!res.ok) throw new Error(String(res.status));
        url = await blobToDataUrl(await res.blob());
      } catch (e) {
        console.warn("读取连接的媒体失败:", e);
        throw new TextRunStop(`${item.type === "video" ? "视频" : "图片"}${index + 1}转换失败，请重新连接`);
      }
    }
    const part = mediaPart(item.type, url);
    if (part) parts.push(part);
    else console.warn("跳过无法发送的媒体地址:", url.slice(0, 80));
  }
  return parts;
}

/** Posts the body; no headers within the idle limit fails with "响应超时". */
async function postWithin(target: ChatTarget, body: Record<string, unknown>, idleMs: number): Promise<Response> {
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, idleMs);
  try {
    return await postChat(target, body, controller.signal);
  } catch (e) {
    throw timedOut ? new Error(IDLE_TIMEOUT_MESSAGE) : e;
  } finally {
    clearTimeout(timer);
  }
}

/** Sends the request and reads the answer; resolves to the cleaned answer. */
export async function requestTextAnswer(
  target: ChatTarget, body: Record<string, unknown>, onText: (text: string) => void,
): Promise<string> {
  const { idleMs } = textRunTiming;
  const response = await postWithin(target, body, idleMs);
  if (!response.ok) {
    response.body?.cancel().catch(() => undefined); // the status is the failure; the body adds nothing
    throw new Error(`API 请求失败: ${response.status}`);
  }
  const read = await readChatStream(response, { bareJson: true, pick: textNodeIncrement, onPiece: (_, text) => onText(text), idleMs });
  let answer = read.text;
  if (!read.gotIncrement && read.raw.trim()) {
    try {
      answer = chatMessageText(JSON.parse(read.raw));
    } catch {
      answer = ""; // neither stream nor JSON: no answer
    }
  }
  if (!answer.trim()) throw new Error(EMPTY_ANSWER);
  return cleanTextAnswer(answer);
}
