// Value and option functions the two RunningHub nodes share: ids typed by the user, the texts of
// the service's loosely shaped values, list options, secret-looking fields and result kinds.

export interface RhOption {
  index: string;
  name: string;
}

/** An input of a RunningHub app or workflow as described or derived; the key is nodeId:fieldName. */
export interface RhField {
  nodeId: string;
  fieldName: string;
  fieldValue?: unknown;
  fieldType?: string;
  fieldData?: unknown;
  description?: string;
}

export type RhMediaKind = "image" | "video" | "audio";

/** Bare digits, else the digits after `marker` ("ai-detail/" or "workflow/"), else a run of 15 or more digits, else the text. */
export function parseRhId(text: string, marker: string): string {
  const t = text.trim();
  if (/^\d+$/.test(t)) return t;
  const at = t.indexOf(marker);
  if (at !== -1) {
    const digits = /^\d+/.exec(t.slice(at + marker.length))?.[0];
    if (digits) return digits;
  }
  return /\d{15,}/.exec(t)?.[0] ?? t;
}

export const parseWebappId = (text: string): string => parseRhId(text, "ai-detail/");
export const parseWorkflowId = (text: string): string => parseRhId(text, "workflow/");

export const paramKey = (field: Pick<RhField, "nodeId" | "fieldName">): string => `${field.nodeId}:${field.fieldName}`;

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);
const present = (v: unknown): boolean => v !== undefined && v !== null;

function memberText(v: unknown): string {
  if (typeof v === "string") return v;
  if (v !== null && typeof v === "object") return "";
  return String(v);
}

function firstPresent(o: Record<string, unknown>, names: readonly string[]): unknown {
  for (const n of names) if (present(o[n])) return o[n];
  return undefined;
}

/** The text of one of the service's values: a text itself, an object's first naming member. */
export function valueText(v: unknown): string {
  if (!present(v)) return "";
  if (typeof v === "string") return v;
  if (typeof v === "object") {
    const member = firstPresent(v as Record<string, unknown>, ["index", "value", "name", "label", "text", "id"]);
    return present(member) ? memberText(member) : "";
  }
  return String(v);
}

const LIST_MEMBERS = ["options", "values", "items", "choices", "data", "list"] as const;

/** The options inside a structure: a list, a list member of an object, or an object's own keys. */
export function optionListOf(structure: unknown): unknown[] {
  if (Array.isArray(structure)) return Array.isArray(structure[0]) ? (structure[0] as unknown[]) : structure;
  if (!isObject(structure)) return [];
  for (const name of LIST_MEMBERS) if (Array.isArray(structure[name])) return structure[name] as unknown[];
  const skip = new Set<string>([...LIST_MEMBERS, "selected", "default"]);
  return Object.keys(structure)
    .filter((k) => !skip.has(k))
    .map((k) => ({ index: k, name: valueText(structure[k]) || k }));
}

export function normaliseOption(o: unknown): RhOption {
  let index: string;
  let name: string;
  if (Array.isArray(o)) {
    index = valueText(o[0]);
    name = valueText(o[1]) || index;
  } else if (isObject(o)) {
    index = valueText(firstPresent(o, ["index", "value", "id", "text", "key"]));
    name = valueText(firstPresent(o, ["name", "label", "text", "display", "index", "value"])) || index;
  } else {
    index = name = valueText(o);
  }
  return { index: index || name, name: name || index };
}

function withMissing(options: RhOption[], extra: readonly string[]): RhOption[] {
  const have = new Set(options.map((o) => o.index.toLowerCase()));
  return [...options, ...extra.filter((e) => !have.has(e.toLowerCase())).map((e) => ({ index: e, name: e }))];
}

function rawOptions(fieldData: unknown): unknown[] {
  if (typeof fieldData === "string") {
    const t = fieldData.trim();
    if (t.startsWith("[") || t.startsWith("{")) {
      const parsed: unknown = JSON.parse(t);
      const found = optionListOf(parsed);
      return found.length === 0 && Array.isArray(parsed) ? parsed : found;
    }
    if (t.includes(",")) return t.split(",").map((p) => p.trim()).filter(Boolean);
    return t ? [t] : [];
  }
  const found = optionListOf(fieldData);
  return found.length === 0 && Array.isArray(fieldData) ? fieldData : found;
}

/** The options of a LIST entry, normalised, without repeats, completed for resolution and API-kind entries. */
export function listOptions(field: Pick<RhField, "fieldData" | "fieldName" | "description">): RhOption[] {
  let raw: unknown[];
  try {
    raw = rawOptions(field.fieldData);
  } catch {
    return [];
  }
  const seen = new Set<string>();
  let options: RhOption[] = [];
  for (const o of raw.map(normaliseOption)) {
    if (!o.index && !o.name) continue;
    const k = o.index.toLowerCase();
    if (seen.has(k)) continue;
    seen.add(k);
    options.push(o);
  }
  const name = field.fieldName.toLowerCase();
  const description = (field.description ?? "").toLowerCase();
  if ((name.includes("resolution") || description.includes("分辨率")) && options.length < 4) {
    options = withMissing(options, ["1k", "2k", "4k", "8k (Official only)"]);
  }
  const apiKind = ["official", "api", "第三方"].some((w) => description.includes(w)) || name.includes("api") || name.includes("type");
  if (apiKind && options.length < 2) options = withMissing(options, ["Third-party", "Official"]);
  return options;
}

/** The default a list's `fieldData` names in its second element, or empty. */
export function listDefault(fieldData: unknown): string {
  let data = fieldData;
  if (typeof data === "string") {
    try {
      data = JSON.parse(data);
    } catch {
      return "";
    }
  }
  if (!Array.isArray(data) || data.length < 2 || !isObject(data[1])) return "";
  return valueText(firstPresent(data[1], ["default", "selected", "value"]));
}

export function isPromptLike(field: Pick<RhField, "fieldName" | "description">): boolean {
  const name = field.fieldName.toLowerCase();
  const description = (field.description ?? "").toLowerCase();
  return name.includes("prompt") || name.includes("text") || ["提示", "文本", "输入"].some((w) => description.includes(w));
}

const SECRET_WORDS = new Set(["key", "apikey", "token", "secret", "password", "passwd"]);

/** A field whose name has a word like key or token: kept in memory only, never stored or sent empty. */
export function isSecretField(fieldName: string): boolean {
  const words = fieldName.replace(/([a-z0-9])([A-Z])/g, "$1 $2").toLowerCase().split(/[^a-z0-9]+/);
  return words.some((w) => SECRET_WORDS.has(w));
}

/** The kind of an app result by the words in its URL. */
export function mediaKindOf(url: string): RhMediaKind {
  const u = url.toLowerCase();
  if ([".mp4", ".webm", ".mov", "video"].some((w) => u.includes(w))) return "video";
  if ([".mp3", ".wav", ".ogg", ".m4a", ".aac", ".flac", "audio"].some((w) => u.includes(w))) return "audio";
  return "image";
}

export const VIDEO_EXTENSIONS = [".mp4", ".webm", ".mov", ".avi", ".mkv"] as const;
export const AUDIO_EXTENSIONS = [".mp3", ".wav", ".ogg", ".m4a", ".aac", ".flac"] as const;

/** The URL's path, lower-cased and without its query or fragment. */
export function pathOf(url: string): string {
  return url.toLowerCase().split(/[?#]/)[0] ?? "";
}

/** The kind of a workflow result by the ending of its path. */
export function pathKindOf(url: string): RhMediaKind {
  const p = pathOf(url);
  if (VIDEO_EXTENSIONS.some((e) => p.endsWith(e))) return "video";
  if (AUDIO_EXTENSIONS.some((e) => p.endsWith(e))) return "audio";
  return "image";
}

export function isTextOutput(item: { fileUrl: string; fileType?: string }): boolean {
  return (item.fileType ?? "").toLowerCase() === "txt" || pathOf(item.fileUrl).endsWith(".txt");
}

/** A run's length: under a second in ms, else seconds with one decimal. */
export function formatRunDuration(ms: number): string {
  return ms < 1000 ? `${Math.round(ms)}ms` : `${(ms / 1000).toFixed(1)}s`;
}

/** An uploaded file's name as the service gives it. */
export const isUploadedName = (value: string): boolean => value.startsWith("api/") || value.startsWith("openapi/");

/** The option a LIST entry shows (and sends): its value, else the list default when offered, else the first option. */
export function listShownValue(field: Pick<RhField, "fieldData" | "fieldName" | "description">, value: string, options = listOptions(field)): string {
  if (value) return value;
  const fallback = listDefault(field.fieldData);
  return options.some((o) => o.index === fallback) ? fallback : options[0]?.index ?? "";
}
