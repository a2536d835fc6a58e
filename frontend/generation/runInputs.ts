// The small rules every run shares: its base URL, its reference list, its key and its texts.
import type { ModelConfig } from "../common/modelConfig";
import { contentStore, extractId, isContentRef } from "../media/contentStore";
import { DEFAULT_BASE_URL } from "./endpoints";

/** The entry's URL when it is http(s), else the default relay; no trailing "/". */
export function runBaseUrl(url: string | undefined): string {
  const trimmed = (url ?? "").trim();
  const base = /^https?:\/\//i.test(trimmed) ? trimmed : DEFAULT_BASE_URL;
  return base.replace(/\/$/, "");
}

export function runKey(config: ModelConfig | undefined, globalApiKey: string): string {
  return config?.key || globalApiKey || "";
}

const EMPTY_REFS = new Set(["", "undefined", "null"]);

export function cleanReferences(refs: readonly string[]): string[] {
  return refs.filter((r) => typeof r === "string" && r !== "" && !EMPTY_REFS.has(r.trim()));
}

/** Content references become the content they name; a missing one stays as it is. */
export async function resolveContentRefs(refs: string[]): Promise<string[]> {
  if (!refs.some(isContentRef)) return refs;
  try {
    return await Promise.all(refs.map(async (ref) => {
      if (!isContentRef(ref)) return ref;
      try {
        return (await contentStore.get(extractId(ref))) ?? ref;
      } catch (error) {
        console.error("[Generation] 读取内容引用失败:", error);
        return ref;
      }
    }));
  } catch (error) {
    console.error("[Generation] 内容存储不可用，保留原始引用:", error);
    return refs;
  }
}

export const errorMessage = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/** A fetch failure gets the six lines that say where it went; anything else is its message. */
export function runFailureText(error: unknown, modelId: string, entryUrl: string | undefined, endpoint: string | undefined): string {
  const message = errorMessage(error);
  if (!message.includes("fetch")) return message;
  const page = typeof window === "undefined" ? undefined : window.location;
  return [
    `网络请求失败: ${message}`,
    `模型: ${modelId}`,
    `URL: ${entryUrl || "unknown"}`,
    `Endpoint: ${endpoint || "unknown"}`,
    `Protocol: ${page?.protocol || "unknown"}`,
    `Hostname: ${page?.hostname || "unknown"}`,
  ].join("\n");
}

/** A reply that is not OK: its JSON `error`, else its text, else the status. */
export function replyErrorText(text: string, status: number): string {
  try {
    const parsed = JSON.parse(text) as unknown;
    const error = typeof parsed === "object" && parsed !== null ? (parsed as { error?: unknown }).error : undefined;
    if (typeof error === "string") return error;
  } catch {
    // not JSON: the text itself
  }
  return text || `API请求失败: ${status}`;
}

export const HTML_REPLY_TEXT = "API 返回了 HTML 错误页面，而不是 JSON 数据。请检查 API 地址和密钥是否正确。若为打包版，请到设置中确认该模型的 API 地址与 Key 已保存。";

/** An OK reply's JSON; HTML and other text fail with what they are. */
export function parseReplyJson(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    const head = text.trim().toLowerCase();
    if (head.startsWith("<!doctype") || head.startsWith("<html")) throw new Error(HTML_REPLY_TEXT);
    throw new Error(`API 返回了无效的响应格式: ${text.slice(0, 100)}`);
  }
}

/** The request's body as sent: a form as it is, a record as JSON text. */
export const requestBody = (payload: FormData | Record<string, unknown>): BodyInit => (payload instanceof FormData ? payload : JSON.stringify(payload));
