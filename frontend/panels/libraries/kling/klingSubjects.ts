// Creating a Kling subject (a custom element) on the relay and recording it in the library: the
// field rules, the uploads, the creation and the look-up of the new element in the service's list.
import type { ModelConfig } from "../../../common/modelConfig";
import { sleep as realSleep } from "../../../common/sleep";
import { DEFAULT_BASE_URL } from "../../../generation/endpoints";
import type { KlingSubject } from "../../../nodes/generation/controls/dialogs/subjectRecords";

export type { KlingSubject };

export const KLING_TAGS = ["人物", "动物", "物品", "建筑", "场景", "其他"] as const;
export const NAME_LIMIT = 20;
export const DESCRIPTION_LIMIT = 100;
export const OTHER_ANGLE_LIMIT = 3;
/** The service lists the new element only a moment after it was created. */
export const LIST_DELAY_MS = 1500;


/** The first `limit` characters (code points, so a pasted emoji is never split). */
export const cutText = (text: string, limit: number): string => Array.from(text).slice(0, limit).join("");
const lengthOf = (text: string): number => Array.from(text).length;

/**
 * The list answer's raw text with every bare-number `element_id` turned into a string of the same
 * digits: ids beyond 2^53 would lose digits in JSON.parse.
 */
export function quoteBareElementIds(raw: string): string {
  return raw.replace(/(?<!\\)("element_id"\s*:\s*)(-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)(?=\s*[,}\]])/g, '$1"$2"');
}

export interface SubjectFields {
  frontal: string | null;
  others: readonly string[];
  name: string;
  tag: string;
  description: string;
}

/** The first rule the fields break, in the dialog's order, or null. */
export function validateSubject(f: SubjectFields): string | null {
  if (!f.frontal) return "请上传主参考图";
  if (f.others.length === 0) return "请至少上传 1 张其他视角图";
  if (!f.name.trim()) return "请输入主体名称";
  if (lengthOf(f.name.trim()) > NAME_LIMIT) return "主体名称不能超过 20 个字符";
  if (!f.tag) return "请选择标签";
  if (!f.description.trim()) return "请输入主体描述";
  if (lengthOf(f.description.trim()) > DESCRIPTION_LIMIT) return "主体描述不能超过 100 个字符";
  return null;
}

/** The other-angle list after adding a batch, or null when the batch would pass the limit. */
export function addOtherAngles(current: readonly string[], batch: readonly string[]): string[] | null {
  return current.length + batch.length > OTHER_ANGLE_LIMIT ? null : [...current, ...batch];
}

export interface KlingTarget {
  baseUrl: string;
  apiKey: string;
}

/** Kling O1's base and key, or the refusal text. */
export function klingTargetOf(configs: readonly ModelConfig[], globalApiKey: string): KlingTarget | string {
  const entry = configs.find((c) => c.id === "kling-o1");
  if (!entry) return "未找到可灵O1模型配置";
  const apiKey = entry.key || globalApiKey;
  if (!apiKey) return "请先配置可灵O1的 API Key";
  // The catalog's own relay: the key never goes to a host the user did not name.
  return { apiKey, baseUrl: (entry.url.trim() || DEFAULT_BASE_URL).replace(/\/+$/, "") };
}

/** A failure whose text is the toast itself, not a cause behind "创建主体失败: ". */
export class KlingUploadError extends Error {}

export interface CreateDeps {
  fetch?: typeof fetch;
  sleep?(ms: number): Promise<void>;
}

const headersOf = (key: string) => ({ Authorization: `Bearer ${key}`, "Content-Type": "application/json" });
const isDataUrl = (u: string) => u.startsWith("data:");

async function upload(target: KlingTarget, images: readonly string[], label: "图片" | "辅助图", doFetch: typeof fetch): Promise<string[]> {
  const reply = await doFetch(`${target.baseUrl}/mj/submit/upload-discord-images`, {
    method: "POST",
    headers: headersOf(target.apiKey),
    body: JSON.stringify({ base64Array: images }),
  });
  if (!reply.ok) throw new Error(`${label}上传失败 (${reply.status})`);
  const data = (await reply.json()) as { code?: unknown; result?: unknown; description?: unknown };
  if (data.code !== 1 || !Array.isArray(data.result)) {
    throw new Error(`${label}上传失败: ${typeof data.description === "string" && data.description ? data.description : "未知错误"}`);
  }
  return data.result.map(String);
}

/** Uploads the data-URL images of `list` in one request; the others keep their addresses. */
async function uploadEach(target: KlingTarget, list: readonly string[], label: "图片" | "辅助图", doFetch: typeof fetch): Promise<string[]> {
  const pending = list.filter(isDataUrl);
  if (pending.length === 0) return [...list];
  const urls = await upload(target, pending, label, doFetch);
  let next = 0;
  return list.map((u) => (isDataUrl(u) ? (urls[next++] ?? u) : u));
}

export interface CreateInput extends SubjectFields {
  frontal: string;
  linked: readonly string[];
  /** Ids already in the library: an older element of the same name is not taken for the new one. */
  knownIds: ReadonlySet<string>;
}

export type CreateOutcome = { kind: "created"; subject: KlingSubject } | { kind: "unverified" };

const str = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");

function referUrls(v: unknown): string[] {
  if (!Array.isArray(v)) return [];
  return v.map((item) => (typeof item === "object" && item !== null ? str((item as { image_url?: unknown }).image_url) : str(item))).filter(Boolean);
}

async function findCreated(target: KlingTarget, name: string, knownIds: ReadonlySet<string>, doFetch: typeof fetch): Promise<Record<string, unknown> | null> {
  try {
    const reply = await doFetch(`${target.baseUrl}/kling/v1/general/custom-elements`, { method: "GET", headers: headersOf(target.apiKey) });
    if (!reply.ok) return null;
    const data = JSON.parse(quoteBareElementIds(await reply.text())) as { code?: unknown; data?: unknown };
    if (data.code !== 0 || !Array.isArray(data.data)) return null;
    const list = data.data.filter((e): e is Record<string, unknown> => typeof e === "object" && e !== null);
    return list.find((e) => e.element_name === name && str(e.element_id) !== "" && !knownIds.has(str(e.element_id))) ?? null;
  } catch (e) {
    console.warn("[KlingSubject] 主体列表读取失败:", e);
    return null;
  }
}

/** Uploads, creates, waits and finds the new element; rejects with the failure's text. */
export async function createKlingSubject(target: KlingTarget, input: CreateInput, deps: CreateDeps = {}): Promise<CreateOutcome> {
  const doFetch = deps.fetch ?? ((i, init) => fetch(i, init));
  const wait = deps.sleep ?? realSleep;
  let frontal: string;
  try {
    frontal = (await uploadEach(target, [input.frontal], "图片", doFetch))[0]!;
  } catch (e) {
    console.error("[KlingSubject] 主参考图上传失败:", e);
    throw new KlingUploadError("主参考图上传失败，请重试");
  }
  let others: string[];
  try {
    others = await uploadEach(target, input.others, "辅助图", doFetch);
  } catch (e) {
    console.error("[KlingSubject] 辅助图上传失败:", e);
    throw new KlingUploadError("辅助图上传失败，请重试");
  }
  const name = input.name.trim();
  const description = input.description.trim();
  const body: Record<string, unknown> = {
    element_name: name,
    element_description: description,
    element_frontal_image: frontal,
    element_refer_list: others.map((image_url) => ({ image_url })),
  };
  if (input.linked.length > 0) body.element_list = input.linked.map((element_id) => ({ element_id }));
  const reply = await doFetch(`${target.baseUrl}/kling/v1/general/custom-elements`, { method: "POST", headers: headersOf(target.apiKey), body: JSON.stringify(body) });
  if (!reply.ok) throw new Error(`API错误 (${reply.status}): ${await reply.text().catch(() => "")}`);
  const created = (await reply.json().catch(() => ({}))) as { code?: unknown; message?: unknown };
  if (created.code !== 0) throw new Error(typeof created.message === "string" && created.message ? created.message : "创建主体失败");

  await wait(LIST_DELAY_MS);
  const found = await findCreated(target, name, input.knownIds, doFetch);
  if (!found) return { kind: "unverified" };
  const id = str(found.element_id);
  const refer = referUrls(found.element_refer_list);
  return {
    kind: "created",
    subject: {
      id,
      element_id: id,
      name: str(found.element_name),
      type: input.tag,
      description: str(found.element_description) || description,
      mainImage: str(found.element_frontal_image) || frontal,
      auxiliaryImages: refer.length > 0 ? refer : others,
      createdAt: new Date().toISOString(),
      ownedBy: found.owned_by,
      tagList: found.tag_list,
    },
  };
}
