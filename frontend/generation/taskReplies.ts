// Readers of the loosely shaped replies of task-based provider APIs. They never throw: a reply of
// an unexpected shape gives an empty list, an empty status, a computed progress or the generic
// failure text.

type Obj = Record<string, unknown>;

const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null;
const isText = (v: unknown): v is string => typeof v === "string";

/** The value at a dotted path of nested objects, or undefined. */
function at(value: unknown, path: string): unknown {
  let cur = value;
  for (const key of path.split(".")) {
    if (!isObj(cur)) return undefined;
    cur = cur[key];
  }
  return cur;
}

const present = (v: unknown): boolean => v !== undefined && v !== null && v !== "";

function firstPresent(reply: unknown, paths: readonly string[]): unknown {
  for (const p of paths) {
    const v = at(reply, p);
    if (present(v)) return v;
  }
  return undefined;
}

function safeJson(value: unknown): string {
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

/** Status words compare without letter case. */
export function statusIs(value: unknown, ...words: string[]): boolean {
  return typeof value === "string" && words.some((w) => w.toUpperCase() === value.toUpperCase());
}

export function readTaskStatus(reply: unknown): string {
  const own = at(reply, "output.task_status");
  const value = own !== undefined && own !== null ? own : firstPresent(reply, ["data.task_status", "data.status", "status", "task_status"]);
  return value === undefined ? "" : String(value).toUpperCase();
}

export function readTaskProgress(reply: unknown, polls: number): number {
  const raw = at(reply, "progress") ?? at(reply, "data.progress");
  const value = isText(raw) ? parseInt(raw.replace(/%/g, ""), 10) : typeof raw === "number" ? raw : NaN;
  if (!Number.isFinite(value) || value === 0) return Math.min(10 + 2 * polls, 90);
  return value;
}

export function readTaskError(reply: unknown, status: string): string {
  const value = firstPresent(reply, ["failReason", "fail_reason", "data.failReason", "data.fail_reason", "message", "error"]);
  if (isText(value)) return value;
  if (isObj(value)) return isText(value.message) ? value.message : safeJson(value);
  return `任务失败: ${status}`;
}

const URL_KEYS = ["url", "image_url", "imageUrl", "image", "src"] as const;

/** The first web URL in the value, searched no deeper than five levels; data URLs do not count. */
export function findUrlDeep(value: unknown, depth = 0): string | undefined {
  if (depth > 5 || !isObj(value)) return undefined;
  if (Array.isArray(value)) return value.length > 0 ? findUrlDeep(value[0], depth + 1) : undefined;
  for (const key of URL_KEYS) {
    const v = value[key];
    if (isText(v) && v.startsWith("http")) return v;
  }
  // The named keys are searched too: their value may be an object holding the URL.
  for (const key of Object.keys(value)) {
    const found = findUrlDeep(value[key], depth + 1);
    if (found) return found;
  }
  return undefined;
}

/** Texts of the list, or their `url`. */
function urlsOf(list: unknown): string[] {
  if (!Array.isArray(list)) return [];
  return list.map((item) => (isText(item) ? item : at(item, "url"))).filter(isText);
}

function chatContentUrls(reply: unknown): string[] {
  const choices = at(reply, "choices") ?? at(reply, "data.choices");
  const content = Array.isArray(choices) ? at(choices[0], "message.content") : undefined;
  if (isText(content)) {
    const text = content.trim();
    return text.startsWith("http") || text.startsWith("data:") ? [text] : [];
  }
  if (!Array.isArray(content)) return [];
  const urls: unknown[] = [];
  for (const item of content) {
    if (!isObj(item)) continue;
    if (item.type === "image_url") urls.push(at(item, "image_url.url"));
    else if (item.type === "image") urls.push(item.image);
  }
  return urls.filter(isText);
}

function outputChoiceImages(reply: unknown): string[] {
  const choices = at(reply, "output.choices");
  if (!Array.isArray(choices)) return [];
  const urls: unknown[] = [];
  for (const choice of choices) {
    const content = at(choice, "message.content");
    if (!Array.isArray(content)) continue;
    for (const item of content) if (isObj(item) && item.type === "image") urls.push(item.image);
  }
  return urls.filter(isText);
}

const VIDEO_FIELDS = [
  "data.output", "output", "data.video_url", "video_url", "data.videoUrl", "videoUrl", "data.url", "url", "data.data.output", "data.data.video_url",
] as const;

function videoUrls(reply: unknown): string[] {
  const taskVideos = at(reply, "data.task_result.videos");
  const lists = [Array.isArray(taskVideos) ? taskVideos.map((v) => at(v, "url")).filter(isText) : [], urlsOf(at(reply, "videos")), urlsOf(at(reply, "videoUrls"))];
  for (const urls of lists) if (urls.some((u) => u !== "")) return urls;
  const single = at(reply, "videoUrl");
  if (isText(single) && single !== "") return [single];
  const first = firstPresent(reply, VIDEO_FIELDS);
  return isText(first) ? [first] : [];
}

function base64Mime(b64: string): string {
  if (b64.startsWith("/9j/")) return "image/jpeg";
  if (b64.startsWith("R0lGOD")) return "image/gif";
  if (b64.startsWith("UklGR")) return "image/webp";
  return "image/png";
}

function dataListUrls(reply: unknown): string[] {
  const inner = at(reply, "data.data");
  if (Array.isArray(inner) && inner.length > 0) {
    const urls = inner.map((item) => at(item, "url")).filter(isText);
    if (urls.some((u) => u !== "")) return urls;
  }
  for (const list of [at(reply, "data.images"), at(reply, "images")]) {
    const urls = urlsOf(list);
    if (urls.some((u) => u !== "")) return urls;
  }
  const data = at(reply, "data");
  if (!Array.isArray(data)) return [];
  const urls: string[] = [];
  for (const item of data) {
    const url = at(item, "url");
    const b64 = at(item, "b64_json");
    if (isText(url) && url !== "") urls.push(url);
    else if (isText(b64) && b64 !== "") urls.push(`data:${base64Mime(b64)};base64,${b64}`);
  }
  return urls;
}

/** The result media URLs of a task or generation reply, in the order found. */
export function extractResultUrls(reply: unknown, isVideo: boolean, isMidjourney: boolean): string[] {
  console.log("[extractResultUrls] 输入:", { isVideo, isMidjourney, keys: isObj(reply) ? Object.keys(reply) : typeof reply });
  const rules: Array<() => string[]> = isVideo
    ? [() => videoUrls(reply)]
    : [() => chatContentUrls(reply), () => outputChoiceImages(reply), () => (isMidjourney && isText(at(reply, "imageUrl")) ? [at(reply, "imageUrl") as string] : [])];
  rules.push(() => dataListUrls(reply));
  rules.push(() => {
    const found = findUrlDeep(reply);
    if (found) return [found];
    console.warn("[extractResultUrls] 未找到结果 URL:", safeJson(reply).slice(0, 500));
    return [];
  });
  let urls: string[] = [];
  for (const rule of rules) {
    urls = rule().filter((u) => u !== "");
    if (urls.length > 0) break;
  }
  console.log("[extractResultUrls] 结果:", urls);
  return urls;
}
