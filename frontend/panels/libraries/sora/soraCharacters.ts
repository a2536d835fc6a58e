// Creating a Sora character from a stretch of a video: the checks of the dialog, the request
// (by task id or by address, with one retry by address) and the library entry it yields.
import type { ModelConfig } from "../../../common/modelConfig";
import type { HistoryItem } from "../../../editor/types";
import { DEFAULT_ENDPOINT_PRESET } from "../../../generation/catalog";
import { blobToDataUrl } from "../../../media/blobs";
import { spanAccepted } from "../../../nodes/generation/characterScene";

export const CHARACTERS_PATH = "/sora/v1/characters";
export const CREATE_FAILED = "创建角色失败，请重试";
export const ORIGIN_TASK_ALERT =
  "创建失败：服务端无法根据任务 ID 找到原视频，或任务已过期。\n\n请确认：1）视频为 Sora2 生成且含音频；2）外链 mp4 须公网可访问（部分 OSS 会拦境外 IP）；3）换时段重试若出现连接被关闭。";

const trimSlashes = (u: string) => u.trim().replace(/\/+$/, "");

export const defaultCharacterEndpoint = (): string => trimSlashes(DEFAULT_ENDPOINT_PRESET.baseUrl) + CHARACTERS_PATH;

/** Both numbers in their shortest decimal form, joined by a comma: 1 and 3 give "1,3". */
export const timestampsText = (start: number, end: number): string => `${String(start)},${String(end)}`;

export function soraModelOf(configs: readonly ModelConfig[]): ModelConfig | undefined {
  const videos = configs.filter((c) => c.type === "Video");
  return videos.find((c) => c.id === "sora-2-pro") ?? videos.find((c) => c.id === "sora-2");
}

export interface CharacterForm {
  mode: "url" | "history";
  url: string;
  historyItem: HistoryItem | null;
  start: number;
  end: number;
  endpoint: string;
}

export interface CharacterRequest {
  endpoint: string;
  apiKey: string;
  url: string;
  taskId: string;
  start: number;
  end: number;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");

/** What the dialog sends, or the alert that refuses it (before anything goes out). */
export function characterRequestOf(form: CharacterForm, configs: readonly ModelConfig[], globalApiKey: string): CharacterRequest | { error: string } {
  if (form.mode === "url" && !form.url.trim()) return { error: "请输入视频 URL" };
  if (form.mode === "history" && !form.historyItem) return { error: "请选择历史记录中的视频" };
  // Whole tenths: 0.4 to 1.4 is 1.0 s, not 0.9999999999999999.
  if (!spanAccepted(form.start, form.end)) return { error: "时间范围必须在 1-3 秒之间" };
  const model = soraModelOf(configs);
  if (!model) return { error: "未找到 Sora 2 模型配置，请先在设置中配置 Sora 2 或 Sora 2 Pro" };
  const apiKey = model.key || globalApiKey;
  if (!apiKey) return { error: "请先配置 API Key" };
  const item = form.mode === "history" ? form.historyItem : null;
  const url = (item ? str(item.url) || form.url : form.url).trim();
  const taskId = item ? str((item as { characterSourceTaskId?: unknown }).characterSourceTaskId) || str(item.remoteTaskId) : "";
  const endpoint = form.endpoint.trim() || trimSlashes(model.url || DEFAULT_ENDPOINT_PRESET.baseUrl) + CHARACTERS_PATH;
  return { endpoint, apiKey, url, taskId, start: form.start, end: form.end };
}

/** A refusal whose alert keeps the dialog open (the long explanation). */
export class CharacterAlert extends Error {
  constructor(message: string, readonly keepOpen: boolean) {
    super(message);
  }
}

const ORIGIN_TASK_FAILURE = /任务不存在|get_origin_task_failed/i;

export interface CharacterEntry {
  id: string;
  name: string;
  imageUrl: string;
}

async function pictureOf(url: string, doFetch: typeof fetch): Promise<string> {
  if (!url.startsWith("http")) return url;
  try {
    const reply = await doFetch(url);
    if (!reply.ok) throw new Error(`HTTP ${reply.status}`);
    return await blobToDataUrl(await reply.blob());
  } catch (e) {
    console.warn("[Create Character] 角色头像下载失败，保留原地址:", e);
    return url;
  }
}

/** Posts the request (retrying once by address when the task is unknown) and answers the entry. */
export async function createSoraCharacter(req: CharacterRequest, doFetch: typeof fetch = (i, init) => fetch(i, init)): Promise<CharacterEntry> {
  const timestamps = timestampsText(req.start, req.end);
  const post = (body: Record<string, unknown>) =>
    doFetch(req.endpoint, { method: "POST", headers: { Authorization: `Bearer ${req.apiKey}`, "Content-Type": "application/json" }, body: JSON.stringify(body) });
  const byTask = req.taskId !== "";
  let reply = await post(byTask ? { from_task: req.taskId, timestamps } : { url: req.url, timestamps });
  let text = reply.ok ? "" : await reply.text().catch(() => "");
  if (!reply.ok && byTask && ORIGIN_TASK_FAILURE.test(text) && req.url.startsWith("http")) {
    console.log("[Create Character] from_task 失败，改用 url 重试");
    reply = await post({ url: req.url, timestamps });
    text = reply.ok ? "" : await reply.text().catch(() => "");
  }
  if (!reply.ok) {
    console.error("创建角色失败:", reply.status, text);
    if (reply.status === 500 || ORIGIN_TASK_FAILURE.test(text)) throw new CharacterAlert(ORIGIN_TASK_ALERT, true);
    throw new CharacterAlert(CREATE_FAILED, false);
  }
  const data = (await reply.json().catch(() => ({}))) as Record<string, unknown>;
  const id = typeof data.id === "number" ? String(data.id) : str(data.id);
  const name = str(data.username);
  if (!id || !name) {
    console.error("创建角色失败: 返回缺少 id 或 username");
    throw new CharacterAlert(CREATE_FAILED, false);
  }
  return { id, name, imageUrl: await pictureOf(str(data.profile_picture_url), doFetch) };
}
