// Turning a Skill's text into a workflow through a streamed chat completion: the first answer, its
// continuation when it was cut off, and the smart conversion of any text into the schema.
import { deltaContent, IDLE_TIMEOUT_MESSAGE, readChatStream } from "../../chat/chatStream";
import { CHAT_COMPLETIONS_PATH } from "../../chat/chatRequest";
import { maskKey } from "./errors";
import { closeOpenBrackets, parseSkillWorkflow, type ParsedSkillWorkflow } from "./parse";
import { WORKFLOW_CONTINUE_PROMPT, WORKFLOW_PARSER_PROMPT, WORKFLOW_REPAIR_PROMPT } from "./prompts";

/** A stream with no byte for this long is given up. */
export const WORKFLOW_IDLE_MS = 120_000;
export const REPAIR_INPUT_LIMIT = 120_000;
const FIRST_MAX_TOKENS = 16384;
const CONTINUE_MAX_TOKENS = 8192;

export interface StreamOptions {
  signal?: AbortSignal;
  /** Tests shorten the inactivity limit. */
  idleMs?: number;
}

export interface ConverterRequest extends StreamOptions {
  apiKey: string;
  baseUrl: string;
  model: string;
  /** The whole text shown so far, after every piece. */
  onStreamChunk?: (text: string) => void;
}

type Message = { role: "system" | "user" | "assistant"; content: string };

/** A stop asked for by the caller (a DOMException, which need not be an Error here). */
export const isAbort = (e: unknown): boolean => !!e && typeof e === "object" && (e as { name?: unknown }).name === "AbortError";

const completionsUrl = (baseUrl: string) => baseUrl.replace(/\/+$/, "") + CHAT_COMPLETIONS_PATH;

/** POSTs the body streamed and answers the whole text; a failed reply's text has the key masked. */
export async function streamChatCompletion(
  url: string, key: string, body: Record<string, unknown>, onChunk?: (text: string) => void, { signal, idleMs = WORKFLOW_IDLE_MS }: StreamOptions = {},
): Promise<string> {
  try {
    const response = await fetch(url, {
      method: "POST",
      headers: { Authorization: `Bearer ${key}`, "Content-Type": "application/json" },
      body: JSON.stringify({ ...body, stream: true }),
      signal,
    });
    if (!response.ok) {
      const text = await response.text().catch(() => "");
      // A relay may echo the key back in its error text.
      throw new Error(maskKey(text, key) || `请求失败: ${response.status}`);
    }
    if (!response.body) throw new Error("无响应体");
    const { text } = await readChatStream(response, { pick: deltaContent, onPiece: (_piece, all) => onChunk?.(all), signal, idleMs });
    return text;
  } catch (e) {
    // The reader's own text is Chinese; the dialog's table knows a time-out by these words.
    if (e instanceof Error && e.message === IDLE_TIMEOUT_MESSAGE) throw new Error(`Request timed out: no data for ${idleMs / 1000} s`, { cause: e });
    throw e;
  }
}

function request(r: ConverterRequest, messages: Message[], maxTokens: number, shownBefore = ""): Promise<string> {
  return streamChatCompletion(
    completionsUrl(r.baseUrl),
    r.apiKey,
    { model: r.model, messages, max_tokens: maxTokens },
    r.onStreamChunk && ((text) => r.onStreamChunk?.(shownBefore + text)),
    r,
  );
}

/** The workflow in the text as it stands, else with its brackets closed; null when neither parses. */
function tryParse(text: string): ParsedSkillWorkflow | null {
  try {
    return parseSkillWorkflow(text);
  } catch {
    const closed = closeOpenBrackets(text);
    if (!closed) return null;
    try {
      return parseSkillWorkflow(closed);
    } catch {
      return null;
    }
  }
}

async function continued(r: ConverterRequest & { skillText: string }, existing: string): Promise<ParsedSkillWorkflow | null> {
  const more = await request(
    r,
    [
      { role: "system", content: WORKFLOW_PARSER_PROMPT },
      { role: "user", content: r.skillText },
      { role: "assistant", content: existing },
      { role: "user", content: WORKFLOW_CONTINUE_PROMPT },
    ],
    CONTINUE_MAX_TOKENS,
    existing,
  );
  // The continuation carries on mid-token: no separator.
  return tryParse(existing + more);
}

export async function convertSkillToWorkflow(r: ConverterRequest & { skillText: string }): Promise<ParsedSkillWorkflow> {
  const first = await request(r, [{ role: "system", content: WORKFLOW_PARSER_PROMPT }, { role: "user", content: r.skillText }], FIRST_MAX_TOKENS);
  const made = tryParse(first) ?? (await continued(r, first));
  if (made) return made;
  throw new Error("返回格式无效：无法解析 JSON（可能被截断），请精简 Skill 内容后重试");
}

export async function continueSkillWorkflow(r: ConverterRequest & { skillText: string; existingContent: string }): Promise<ParsedSkillWorkflow> {
  const made = await continued(r, r.existingContent);
  if (made) return made;
  throw new Error("返回格式无效：续写后仍无法解析 JSON，可再次点击续写或精简 Skill 内容");
}

/** The model's rewrite of any text into the schema. */
export function repairWorkflowText(r: ConverterRequest & { content: string }): Promise<string> {
  return request(r, [{ role: "system", content: WORKFLOW_REPAIR_PROMPT }, { role: "user", content: r.content.slice(0, REPAIR_INPUT_LIMIT) }], FIRST_MAX_TOKENS);
}
