// The one reader of streamed chat answers ("data: " event lines, optionally bare JSON lines). Each
// caller brings its own picker for the increment of one parsed object; the reader only splits,
// filters and parses.

export interface ChatStreamOptions {
  /** Lines beginning "{" (without "data: ") are parsed as whole objects too. */
  bareJson?: boolean;
  /** The text one parsed object adds to the answer; empty adds nothing. */
  pick(object: unknown): string;
  /** Each non-empty piece, with the answer so far. */
  onPiece?(piece: string, text: string): void;
  signal?: AbortSignal;
  /** No byte for this long fails the read with "响应超时". */
  idleMs?: number;
}

export interface ChatStreamResult {
  /** The pieces joined. */
  text: string;
  /** The whole body as received, for callers that fall back to a plain JSON reply. */
  raw: string;
  /** Whether any line gave a piece. */
  gotIncrement: boolean;
}

export const CHAT_IDLE_LIMIT_MS = 180_000;
export const IDLE_TIMEOUT_MESSAGE = "响应超时";

const DATA_PREFIX = /^data:\s?/;

/** The JSON payload of one trimmed line, or undefined when the line carries none. */
function payloadOf(line: string, bareJson: boolean): string | undefined {
  if (!line || line === "[DONE]") return undefined;
  if (DATA_PREFIX.test(line)) {
    const rest = line.replace(DATA_PREFIX, "").trim();
    return rest && rest !== "[DONE]" ? rest : undefined;
  }
  return bareJson && line.startsWith("{") ? line : undefined;
}

function abortError(): DOMException {
  return new DOMException("The operation was aborted.", "AbortError");
}

export async function readChatStream(response: Response, options: ChatStreamOptions): Promise<ChatStreamResult> {
  const { bareJson = false, pick, onPiece, signal, idleMs = CHAT_IDLE_LIMIT_MS } = options;
  let text = "";
  let raw = "";
  let gotIncrement = false;
  const take = (line: string) => {
    const payload = payloadOf(line.trim(), bareJson);
    if (payload === undefined) return;
    let object: unknown;
    try {
      object = JSON.parse(payload);
    } catch {
      // Not JSON: no piece, but worth a trace when an answer comes out short.
      console.warn("[chatStream] 跳过无法解析的行:", payload.slice(0, 200));
      return;
    }
    const piece = pick(object);
    if (!piece) return;
    gotIncrement = true;
    text += piece;
    onPiece?.(piece, text);
  };

  if (!response.body) {
    raw = await response.text();
    for (const line of raw.split("\n")) take(line);
    return { text, raw, gotIncrement };
  }
  if (signal?.aborted) throw abortError();
  const reader = response.body.getReader();
  const decoder = new TextDecoder("utf-8");
  let pending = "";
  // One watch for the whole read rather than a timer and a race per read: small reads stay cheap.
  // A failure cancels the reader, which ends the pending read; the loop then throws it.
  let failure: Error | undefined;
  const fail = (error: Error) => {
    if (failure) return;
    failure = error;
    reader.cancel(error).catch(() => undefined); // the read fails with `failure` either way
  };
  let lastByteAt = Date.now();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const watch = () => {
    const left = lastByteAt + idleMs - Date.now();
    if (left <= 0) fail(new Error(IDLE_TIMEOUT_MESSAGE));
    else timer = setTimeout(watch, left);
  };
  timer = setTimeout(watch, idleMs);
  const onAbort = () => fail(abortError());
  signal?.addEventListener("abort", onAbort, { once: true });
  try {
    for (;;) {
      // The listener stays on for the whole read, so an abort from a piece's own handler counts too.
      if (failure) throw failure;
      const { done, value } = await reader.read();
      if (failure) throw failure;
      lastByteAt = Date.now();
      const chunk = done ? decoder.decode() : decoder.decode(value, { stream: true });
      raw += chunk;
      // Only a chunk with a line break ends lines; a long line in small reads is not split again each time.
      const lastBreak = chunk.lastIndexOf("\n");
      if (lastBreak < 0) {
        pending += chunk;
      } else {
        const lines = (pending + chunk.slice(0, lastBreak)).split("\n");
        pending = chunk.slice(lastBreak + 1);
        for (const line of lines) take(line);
      }
      if (done) break;
    }
  } catch (e) {
    reader.cancel().catch(() => undefined); // the read already failed; the cancel's own outcome adds nothing
    throw e;
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", onAbort);
  }
  take(pending);
  return { text, raw, gotIncrement };
}

/** Text of a value that may be a text, a list of parts or missing. */
export function contentText(value: unknown): string {
  if (typeof value === "string") return value;
  if (!Array.isArray(value)) return "";
  return value
    .map((part: unknown) => {
      if (typeof part === "string") return part;
      if (part && typeof part === "object") {
        const p = part as { text?: unknown; content?: unknown };
        return typeof p.text === "string" ? p.text : typeof p.content === "string" ? p.content : "";
      }
      return "";
    })
    .join("");
}

const rec = (v: unknown): Record<string, unknown> => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const firstChoice = (o: unknown) => rec(Array.isArray(rec(o).choices) ? (rec(o).choices as unknown[])[0] : undefined);
const firstText = (...values: unknown[]) => {
  for (const v of values) {
    const t = contentText(v);
    if (t) return t;
  }
  return "";
};

/** The answer of a reply that is one JSON object (no stream). */
export function chatMessageText(object: unknown): string {
  const message = rec(object).message;
  return firstText(
    rec(firstChoice(object).message).content,
    typeof message === "string" ? message : rec(message).content,
    rec(firstChoice(rec(object).data).message).content,
  );
}

/** The text node's increment: delta content, choice text, object content, delta text, then reasoning; else the message text. */
export function textNodeIncrement(object: unknown): string {
  const choice = firstChoice(object);
  const delta = rec(choice.delta ?? rec(object).delta);
  const own = firstText(delta.content, choice.text, rec(object).content, delta.text) || contentText(delta.reasoning_content);
  return own || chatMessageText(object);
}

/** Delta content, choice text, object delta content, object content. */
export function deltaContent(object: unknown): string {
  const choice = firstChoice(object);
  return firstText(rec(choice.delta).content, choice.text, rec(rec(object).delta).content, rec(object).content);
}

/** Delta content, choice message content, object delta content, object content. */
export function agentDelta(object: unknown): string {
  const choice = firstChoice(object);
  return firstText(rec(choice.delta).content, rec(choice.message).content, rec(rec(object).delta).content, rec(object).content);
}

function cutBetween(text: string, open: string, close: string): unknown {
  const start = text.indexOf(open);
  const end = text.lastIndexOf(close);
  if (start < 0 || end <= start) return null;
  try {
    return JSON.parse(text.slice(start, end + 1));
  } catch {
    return null;
  }
}

/** The JSON object between the first "{" and the last "}", parsed as it stands; null when there is none. */
export function cutJsonObject(text: string): Record<string, unknown> | null {
  const v = cutBetween(text, "{", "}");
  return v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

/** The JSON array between the first "[" and the last "]", parsed as it stands; null when there is none. */
export function cutJsonArray(text: string): unknown[] | null {
  const v = cutBetween(text, "[", "]");
  return Array.isArray(v) ? v : null;
}
