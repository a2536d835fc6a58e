// The generation node's family rules that are pure: prompt markers, the Kling O1 link cut, the
// Kling v3 width, the "ow" field, Sora character mentions and the prompt library entries.
import type { ConnectionRecord, NodeRecord } from "../../../common/records";
import type { PromptTemplate } from "../../../editor/types";

export const KLING_O1_CUT_ALERT = '可灵 O1 模型不支持多图引用，已自动断开图片输入节点连接。\n\n请使用"上传图片"按钮单独上传图片。';
export const KLING_V3_MIN_WIDTH = 440;

/** Drops every marker of the kind, folds white space, then appends one marker per item. */
export function rewriteKlingMarkers(prompt: string, kind: "image" | "element", count: number): string {
  const marker = new RegExp(`<<<${kind}_\\d+>>>`, "g");
  const base = prompt.replace(marker, "").replace(/\s+/g, " ").trim();
  const markers = Array.from({ length: count }, (_, i) => `<<<${kind}_${i + 1}>>>`);
  return [base, ...markers].filter((part) => part !== "").join(" ");
}

/** Appends the video marker unless the prompt has it. */
export function withVideoMarker(prompt: string): string {
  const marker = "<<<video_1>>>";
  if (prompt.includes(marker)) return prompt;
  return prompt === "" ? marker : `${prompt} ${marker}`;
}

const CUT_PORTS = ["image", "start-frame", "end-frame", "reference-image", "input-image"];

/** The connections a switch to Kling O1 removes: image sources on image ports. */
export function klingO1CutLinks(nodeId: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): ConnectionRecord[] {
  const types = new Map(nodes.map((n) => [n.id, n.type]));
  return connections.filter((c) => {
    if (c.to !== nodeId) return false;
    const source = types.get(c.from);
    if (source !== "input-image" && source !== "preview") return false;
    return c.inputType === undefined || CUT_PORTS.includes(c.inputType);
  });
}

/** The width a Kling v3 node is widened to, or null when it is wide enough. */
export function klingV3Width(width: number | undefined): number | null {
  const w = typeof width === "number" && Number.isFinite(width) ? width : 320;
  return w < KLING_V3_MIN_WIDTH ? KLING_V3_MIN_WIDTH : null;
}

/** The typed "ow" text as `mjOw`: undefined removes it. */
export function parseOw(text: string): number | undefined {
  const n = Number.parseInt(text, 10);
  if (!Number.isFinite(n) || n < 1) return undefined;
  return Math.min(n, 1000);
}

// Names are matched as literal text: a name is never turned into a pattern.
export const mentionsCharacter = (prompt: string, name: string): boolean => name !== "" && prompt.includes(`@${name}`);

export function appendCharacter(prompt: string, name: string): string {
  return `${prompt} @${name} `;
}

const isBlank = (ch: string | undefined): boolean => ch !== undefined && /\s/.test(ch);

/** Every "@<name>" with the white space around it becomes one blank; the result is trimmed. */
export function removeCharacter(prompt: string, name: string): string {
  const needle = `@${name}`;
  if (name === "") return prompt;
  let out = "";
  let i = 0;
  for (;;) {
    const at = prompt.indexOf(needle, i);
    if (at < 0) break;
    let start = at;
    while (start > i && isBlank(prompt[start - 1])) start--;
    let end = at + needle.length;
    while (isBlank(prompt[end])) end++;
    out += `${prompt.slice(i, start)} `;
    i = end;
  }
  return (out + prompt.slice(i)).trim();
}

export const SORA_PAGE = 5;

export function nextCharacterPage(start: number, total: number): number {
  const next = start + SORA_PAGE;
  return next >= total ? 0 : next;
}

export const PROMPT_LIBRARY_INVALID = "请输入名称和提示词内容";

/** Adds (put first) or updates an entry; a string is the alert for an empty field. */
export function savePromptLibraryEntry(
  library: readonly PromptTemplate[], form: { name: string; prompt: string }, editingId: string | null, now: number,
): PromptTemplate[] | string {
  const name = form.name.trim();
  const prompt = form.prompt.trim();
  if (!name || !prompt) return PROMPT_LIBRARY_INVALID;
  if (editingId !== null) return library.map((e) => (e.id === editingId ? { ...e, name, prompt } : e));
  return [{ id: `custom-${now}`, name, prompt }, ...library];
}
