// What the dialog shows for a failed request or answer: one ordered table on the lower-cased
// message, and the key never echoed back.

interface Row {
  matches(lower: string): boolean;
  text: string | null;
}

const has = (...parts: string[]) => (lower: string) => parts.some((p) => lower.includes(p));

/** Checked in order; the first match decides. A null text shows the message itself. */
const ROWS: readonly Row[] = [
  { matches: (m) => m === "" || m === "[object object]", text: "请求失败，请检查网络或到设置中确认该模型的 API 地址与 Key 后重试。" },
  { matches: has("err_connection_closed", "connection closed", "failed to fetch", "network"), text: "当前模型接口连接失败，请检查网络或到设置中确认该模型的 API 地址与 Key 是否正确。" },
  { matches: has("401", "unauthorized"), text: "API Key 无效或已过期，请在设置中检查该模型的 Key。" },
  { matches: has("404", "not found"), text: "当前模型接口地址不可用，请在设置中检查该模型的 API 地址。" },
  { matches: has("timeout", "timed out"), text: "请求超时，请稍后重试或更换模型。" },
  { matches: has("返回格式", "parse", "json"), text: "模型返回格式有误，请重试或精简 Skill 内容后再生成。" },
  { matches: has("step", "node", "workflow", "create"), text: "创建工作流时出错，请重试。若仍失败可尝试精简 Skill 内容或更换模型。" },
  { matches: (m) => m.length > 120, text: "请求失败，请检查网络或该模型的 API 设置后重试。" },
];

export function describeWorkflowError(message: string): string {
  const lower = message.toLowerCase();
  const row = ROWS.find((r) => r.matches(lower));
  return row?.text ?? message;
}

/** The text with every occurrence of the key replaced by "***". */
export function maskKey(text: string, key: string): string {
  return key ? text.split(key).join("***") : text;
}

/** A thrown value's message, "" when it has none. */
export function errorMessageOf(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === "string" ? e : String(e ?? "");
}
