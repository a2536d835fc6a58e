// One super-resolution run against the user's proxy: the image is compressed, submitted and
// polled until the service answers, the time limit passes or the node is gone.
import { isLoopbackHost } from "../../common/loopback";
import { sleep } from "../../common/sleep";
import { compressImageForSuperRes } from "../../media/compressors";
import { contentStore, extractId, isContentRef } from "../../media/contentStore";

export const SUPER_RES_REQ_KEY = "jimeng_i2i_seed3_tilesr_cvtob";
export const SUBMIT_PATH = "/jimeng/visual/super-resolution/submit";
export const RESULT_PATH = "/jimeng/visual/super-resolution/result";
export const SUPER_RES_MAX_BYTES = 4_718_592;
export const SUPER_RES_MAX_SIDE = 4096;
export const POLL_INTERVAL_MS = 2000;
export const POLL_LIMIT_MS = 20 * 60_000;

export const NO_BASE_URL = "请在「模型接口配置」- 工具 中填写即梦智能超清的 BASE URL";
export const NO_INPUT = "请先连接一张图片（图片输入或预览节点）";
export const UNRESOLVED_REFERENCE = "无法解析图片引用";
export const TIMED_OUT = "超清任务超时（20分钟）";
export const UNSAFE_ADDRESS = "超清服务地址必须是 https 或本机地址";

const SUCCESS = 10000;

export type Resolution = "4k" | "8k";

export const resolutionOf = (v: unknown): Resolution => (v === "8k" ? "8k" : "4k");

/** The detail strength as sent: an integer from 0 to 100 (50 when unset or unreadable). */
export function scaleOf(v: unknown): number {
  const n = typeof v === "number" ? v : Number(v);
  if (!Number.isFinite(n)) return 50;
  return Math.min(100, Math.max(0, Math.round(n)));
}

export const superResBase = (url: string): string => url.trim().replace(/\/+$/, "");

/** The key pair travels only encrypted or to this machine. */
export function isSafeSuperResBase(base: string): boolean {
  try {
    const url = new URL(base);
    return url.protocol === "https:" || (url.protocol === "http:" && isLoopbackHost(url.hostname));
  } catch {
    return false;
  }
}

export function submitBody(base64: string, resolution: unknown, scale: unknown) {
  return { req_key: SUPER_RES_REQ_KEY, binary_data_base64: [base64], resolution: resolutionOf(resolution), scale: scaleOf(scale) };
}

export function resultBody(taskId: string) {
  return { req_key: SUPER_RES_REQ_KEY, task_id: taskId, req_json: JSON.stringify({ return_url: true }) };
}

interface ServiceReply {
  code?: unknown;
  message?: unknown;
  data?: { task_id?: unknown; status?: unknown; image_urls?: unknown; binary_data_base64?: unknown } | null;
}

export type PollReading = { kind: "done"; url: string } | { kind: "failed"; message: string } | { kind: "working" };

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const firstText = (v: unknown): string => (Array.isArray(v) ? v.find((x): x is string => typeof x === "string" && x !== "") ?? "" : "");

/** What one result reply says. */
export function readPoll(reply: ServiceReply | null): PollReading {
  if (reply?.code !== SUCCESS) return { kind: "failed", message: text(reply?.message) || "查询失败" };
  const data = reply.data ?? {};
  const status = text(data.status).toLowerCase();
  if (status === "done") {
    const url = firstText(data.image_urls);
    if (url) return { kind: "done", url };
    const inline = firstText(data.binary_data_base64);
    if (inline) return { kind: "done", url: `data:image/jpeg;base64,${inline}` };
    return { kind: "failed", message: "结果中无图片" };
  }
  if (status === "not_found") return { kind: "failed", message: "任务未找到" };
  if (status === "expired") return { kind: "failed", message: "任务已过期" };
  return { kind: "working" };
}

/** The run ended without a result because its node went away. */
export class NodeGone extends Error {
  constructor() {
    super("节点已删除");
    this.name = "NodeGone";
  }
}

export interface SuperResRun {
  baseUrl: string;
  apiKey: string;
  image: string | undefined;
  resolution: unknown;
  scale: unknown;
  /** Whether the node still exists; the run stops once it does not. */
  alive: () => boolean;
  compress?: (image: string) => Promise<string>;
  pollMs?: number;
  limitMs?: number;
}

async function readJson(res: Response): Promise<ServiceReply | null> {
  try {
    return (await res.json()) as ServiceReply;
  } catch {
    return null;
  }
}

const log = (line: string) => console.log(`[智能超清] ${line}`);
const defaultCompress = (image: string) => compressImageForSuperRes(image, SUPER_RES_MAX_BYTES, SUPER_RES_MAX_SIDE, log);

/** The upscaled picture's URL (or JPEG data URL); throws an Error with the node's text, or NodeGone. */
export async function runSuperResolution(run: SuperResRun): Promise<string> {
  const { apiKey, alive, compress = defaultCompress, pollMs = POLL_INTERVAL_MS, limitMs = POLL_LIMIT_MS } = run;
  const base = superResBase(run.baseUrl);
  if (!base) throw new Error(NO_BASE_URL);
  if (!run.image) throw new Error(NO_INPUT);
  if (!isSafeSuperResBase(base)) throw new Error(UNSAFE_ADDRESS);
  let image = run.image;
  if (isContentRef(image)) {
    await contentStore.init();
    const stored = await contentStore.get(extractId(image));
    if (!stored) throw new Error(UNRESOLVED_REFERENCE);
    image = stored;
  }
  const base64 = await compress(image);
  if (!alive()) throw new NodeGone();

  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (apiKey) headers.Authorization = `Bearer ${apiKey}`;
  const post = (path: string, body: unknown) => fetch(`${base}${path}`, { method: "POST", headers, body: JSON.stringify(body) });

  const submitted = await post(SUBMIT_PATH, submitBody(base64, run.resolution, run.scale));
  const reply = await readJson(submitted);
  const taskId = reply?.data?.task_id;
  if (reply?.code !== SUCCESS || (typeof taskId !== "string" && typeof taskId !== "number") || taskId === "") {
    throw new Error(text(reply?.message) || submitted.statusText || "提交失败");
  }

  const deadline = Date.now() + limitMs;
  for (;;) {
    if (!alive()) throw new NodeGone();
    const reading = readPoll(await readJson(await post(RESULT_PATH, resultBody(String(taskId)))));
    if (reading.kind === "done") return reading.url;
    if (reading.kind === "failed") throw new Error(reading.message);
    if (Date.now() + pollMs > deadline) throw new Error(TIMED_OUT);
    await sleep(pollMs);
  }
}
