// The RunningHub client: stateless calls straight from the page, each taking the key and the site
// with it. The key rides in queries, forms and bodies, so every error text leaving here is
// scrubbed of it, and nothing here logs a URL or a body.
import { asJsonRecord } from "../common/jsonRecords";
import { readCredential } from "../canvas/credentials";
import { errorText } from "../shell";
import { RH_DOMESTIC_BASE_URL, RH_OVERSEAS_BASE_URL } from "./endpoints";
import { stringifyRhJson } from "./rhJson";

/** One input of a workflow or app as sent. */
export interface RhNodeInfo {
  nodeId: string;
  fieldName: string;
  /** A bigint goes out as its own digits (seeds beyond 2^53). */
  fieldValue: string | number | bigint;
}

/** The envelope of every JSON reply; `code` 0 means accepted. */
export interface RhReply {
  code?: number;
  msg?: string;
  data?: unknown;
  [key: string]: unknown;
}

export interface RhSite {
  apiKey: string;
  useOverseas?: boolean;
}

export interface RhUploadArgs extends RhSite {
  file: Blob;
}

export interface RhUploaded {
  fileName: string;
  previewUrl?: string;
}

export interface RhTaskStarted {
  taskId: string;
  promptTips?: string;
}

export interface RhOutputItem {
  fileUrl: string;
  fileType?: string;
}

export type RhPollResult = { success: true; fileUrls: string[]; outputItems: RhOutputItem[] } | { success: false; error: string };

export type RhProgress = "running" | "queued";

/** The user's RunningHub key from the credential store; empty when none is kept. */
export async function rhApiKey(): Promise<string> {
  return (await readCredential("RH_API_KEY")) ?? "";
}

export function rhBaseUrl(useOverseas = false): string {
  return useOverseas ? RH_OVERSEAS_BASE_URL : RH_DOMESTIC_BASE_URL;
}

function redact(text: string, apiKey: string): string {
  // The query form too, for texts that quote a request URL.
  return [apiKey, encodeURIComponent(apiKey)].reduce((t, key) => (key ? t.split(key).join("***") : t), text);
}

/** The error to throw: its text without the key, and no cause that might still hold it. */
function scrubbed(reason: unknown, apiKey: string): Error {
  return new Error(redact(errorText(reason), apiKey));
}

function fieldOf(value: unknown, name: string): unknown {
  return value !== null && typeof value === "object" ? (value as Record<string, unknown>)[name] : undefined;
}

function asReply(value: unknown): RhReply {
  return asJsonRecord(value) ?? {};
}

/** Sends one request and answers its JSON; a failed status throws `failure` + status + reason phrase. */
async function send(apiKey: string, url: string, init: RequestInit, failure: string): Promise<unknown> {
  try {
    const res = await fetch(url, init);
    if (!res.ok) throw new Error(`${failure}: ${res.status} ${res.statusText}`);
    return await res.json();
  } catch (e) {
    throw scrubbed(e, apiKey);
  }
}

function postJson(site: RhSite, path: string, body: Record<string, unknown>, failure: string): Promise<unknown> {
  return send(
    site.apiKey,
    rhBaseUrl(site.useOverseas) + path,
    { method: "POST", headers: { "Content-Type": "application/json" }, body: stringifyRhJson(body) },
    failure,
  );
}

/** A refused reply throws the service's message, else `fallback`. */
function accepted(reply: RhReply, apiKey: string, fallback: string): void {
  if (reply.code === 0) return;
  throw new Error(redact(typeof reply.msg === "string" && reply.msg ? reply.msg : fallback, apiKey));
}

function given(value: string | undefined): value is string {
  return value !== undefined && value !== "";
}

/** The description of a published app with its editable inputs. */
export async function rhGetApiCallDemo(args: RhSite & { webappId: string }): Promise<RhReply> {
  const query = `apiKey=${encodeURIComponent(args.apiKey)}&webappId=${encodeURIComponent(args.webappId)}`;
  const url = `${rhBaseUrl(args.useOverseas)}/api/webapp/apiCallDemo?${query}`;
  return asReply(await send(args.apiKey, url, { method: "GET", headers: { Accept: "application/json" } }, "请求失败"));
}

function uploaded(reply: RhReply, apiKey: string, missing: string): RhUploaded {
  accepted(reply, apiKey, "上传失败");
  const fileName = fieldOf(reply.data, "fileName");
  if (typeof fileName !== "string" || !fileName) throw new Error(missing);
  const previewUrl = fieldOf(reply.data, "download_url");
  return { fileName, previewUrl: typeof previewUrl === "string" ? previewUrl : undefined };
}

export async function rhUploadBinary(args: RhUploadArgs): Promise<RhUploaded> {
  const form = new FormData();
  form.append("file", args.file);
  const init = { method: "POST", headers: { Authorization: `Bearer ${args.apiKey}` }, body: form };
  const reply = await send(args.apiKey, `${rhBaseUrl(args.useOverseas)}/openapi/v2/media/upload/binary`, init, "上传失败");
  return uploaded(asReply(reply), args.apiKey, "上传返回格式异常，缺少 fileName");
}

export async function rhUploadLegacy(args: RhUploadArgs): Promise<RhUploaded> {
  const form = new FormData();
  form.append("apiKey", args.apiKey);
  form.append("fileType", "input");
  form.append("file", args.file);
  const reply = await send(args.apiKey, `${rhBaseUrl(args.useOverseas)}/task/openapi/upload`, { method: "POST", body: form }, "上传失败");
  return uploaded(asReply(reply), args.apiKey, "上传返回格式异常");
}

/** The Bearer upload, falling back to the form-field one; when both fail, the first failure counts. */
export async function rhUploadFile(args: RhUploadArgs): Promise<RhUploaded> {
  try {
    return await rhUploadBinary(args);
  } catch (first) {
    try {
      return await rhUploadLegacy(args);
    } catch {
      throw first;
    }
  }
}

export async function rhUploadFileName(args: RhUploadArgs): Promise<string> {
  return (await rhUploadFile(args)).fileName;
}

function started(value: unknown, apiKey: string): RhTaskStarted {
  const reply = asReply(value);
  accepted(reply, apiKey, "提交任务失败");
  const taskId = fieldOf(reply.data, "taskId");
  if ((typeof taskId !== "string" && typeof taskId !== "number") || taskId === "") throw new Error("返回格式异常，缺少 taskId");
  const promptTips = fieldOf(reply.data, "promptTips");
  return { taskId: String(taskId), promptTips: typeof promptTips === "string" ? promptTips : undefined };
}

export async function rhRunApp(
  args: RhSite & { webappId: string; nodeInfoList: RhNodeInfo[]; instanceType?: string },
): Promise<RhTaskStarted> {
  const body: Record<string, unknown> = { apiKey: args.apiKey, webappId: args.webappId, nodeInfoList: args.nodeInfoList };
  if (given(args.instanceType)) body.instanceType = args.instanceType;
  return started(await postJson(args, "/task/openapi/ai-app/run", body, "提交任务失败"), args.apiKey);
}

export interface RhCreateTaskArgs extends RhSite {
  workflowId: string;
  nodeInfoList?: RhNodeInfo[];
  /** The workflow in API format, as JSON text. */
  workflow?: string;
  addMetadata?: boolean;
  webhookUrl?: string;
  instanceType?: string;
  usePersonalQueue?: boolean;
}

export async function rhCreateTask(args: RhCreateTaskArgs): Promise<RhTaskStarted> {
  const body: Record<string, unknown> = { apiKey: args.apiKey, workflowId: args.workflowId, addMetadata: args.addMetadata ?? true };
  if (args.nodeInfoList && args.nodeInfoList.length > 0) body.nodeInfoList = args.nodeInfoList;
  if (given(args.workflow)) body.workflow = args.workflow;
  if (given(args.webhookUrl)) body.webhookUrl = args.webhookUrl;
  if (given(args.instanceType)) body.instanceType = args.instanceType;
  if (args.usePersonalQueue === true) body.usePersonalQueue = true;
  return started(await postJson(args, "/task/openapi/create", body, "提交任务失败"), args.apiKey);
}

export async function rhGetOutputs(args: RhSite & { taskId: string }): Promise<RhReply> {
  return asReply(await postJson(args, "/task/openapi/outputs", { apiKey: args.apiKey, taskId: args.taskId }, "查询失败"));
}

/** The workflow in API format; its `data.prompt` is JSON text. */
export async function rhGetJsonApiFormat(args: RhSite & { workflowId: string }): Promise<RhReply> {
  return asReply(await postJson(args, "/api/openapi/getJsonApiFormat", { apiKey: args.apiKey, workflowId: args.workflowId }, "请求失败"));
}

/** Only asks the service; a running poll keeps going until its signal is aborted. */
export async function rhCancelTask(args: RhSite & { taskId: string }): Promise<RhReply> {
  return asReply(await postJson(args, "/task/openapi/cancel", { apiKey: args.apiKey, taskId: args.taskId }, "取消任务失败"));
}

function exceptionMessage(failedReason: unknown): string | undefined {
  const message = fieldOf(failedReason, "exception_message");
  return typeof message === "string" && message ? message : undefined;
}

/** Why a task failed: the reason inside `data` first, then the top-level one, then the message. */
export function rhFailureReason(reply: RhReply): string {
  const reason =
    exceptionMessage(fieldOf(reply.data, "failedReason")) ??
    exceptionMessage(reply.failedReason) ??
    (typeof reply.msg === "string" && reply.msg ? reply.msg : undefined);
  return reason ?? "任务失败";
}

function outputsOf(list: unknown[]): { fileUrls: string[]; outputItems: RhOutputItem[] } {
  const outputItems: RhOutputItem[] = [];
  for (const entry of list) {
    const fileUrl = fieldOf(entry, "fileUrl");
    if (typeof fileUrl !== "string" || !fileUrl) continue;
    const fileType = fieldOf(entry, "fileType");
    outputItems.push({ fileUrl, fileType: typeof fileType === "string" ? fileType : undefined });
  }
  return { fileUrls: outputItems.map((item) => item.fileUrl), outputItems };
}

/** Waits `ms`, or less when the signal is aborted meanwhile. */
function pause(ms: number, signal: AbortSignal | undefined): Promise<void> {
  return new Promise((resolve) => {
    if (signal?.aborted) return resolve();
    const done = (): void => {
      clearTimeout(timer);
      signal?.removeEventListener("abort", done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    signal?.addEventListener("abort", done, { once: true });
  });
}

export interface RhPollArgs extends RhSite {
  taskId: string;
  pollInterval?: number;
  timeout?: number;
  onProgress?: (state: RhProgress) => void;
  signal?: AbortSignal;
}

/**
 * Polls a task's outputs until it finishes, fails, runs out of time or is aborted. A failing
 * status request is not retried: its error ends the wait.
 */
export async function rhPollOutputs(args: RhPollArgs): Promise<RhPollResult> {
  const { pollInterval = 5_000, timeout = 2_700_000, onProgress, signal } = args;
  const start = Date.now();
  for (;;) {
    // An in-flight request is left to finish, so the abort is seen here only.
    if (signal?.aborted) return { success: false, error: "已取消" };
    const reply = await rhGetOutputs(args);
    if (reply.code === 0 && Array.isArray(reply.data) && reply.data.length > 0) return { success: true, ...outputsOf(reply.data) };
    if (reply.code === 805) return { success: false, error: redact(rhFailureReason(reply), args.apiKey) };
    if (reply.code === 804) onProgress?.("running");
    else if (reply.code === 813) onProgress?.("queued");
    if (Date.now() - start > timeout) return { success: false, error: "等待超时" };
    await pause(pollInterval, signal);
  }
}
