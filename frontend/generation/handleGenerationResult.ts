// Finishing a submitted request: a reply with a task id starts polling the provider, any other is
// read as a synchronous result and written at once.
import { isJsonRecord as isRecord, type JsonRecord } from "../common/jsonRecords";
import { patchHistoryItem } from "./historyWrites";
import { isGrokImageModel, isGrsaiModel, isVeoOfficialModel, isWan26Model } from "./modelFamilies";
import { startPolling } from "./pollTask";
import { failRun } from "./resultWrites";
import type { ResultHandlerInput } from "./runTypes";
import { handleSyncReply } from "./syncReplies";

type Reply = JsonRecord;

const field = (value: unknown, key: string): unknown => (isRecord(value) ? value[key] : undefined);
const present = (value: unknown): boolean => value !== undefined && value !== null && value !== "";
const firstPresent = (...values: unknown[]): unknown => values.find(present);
const firstText = (...values: unknown[]): string | undefined => values.find((v): v is string => typeof v === "string" && v !== "");

/** A failure found while reading the reply: the run fails with this message. */
class ReplyFailure {
  constructor(readonly message: string) {}
}


/** The provider's task id of a submission reply, or a failure the reply reports. */
export function findTaskId(reply: Reply, input: Pick<ResultHandlerInput, "currentModel" | "isMidjourney" | "isVideoGeneration">): string | ReplyFailure | null {
  const model = input.currentModel;
  const data = reply.data;
  let id: unknown = isRecord(data) ? firstPresent(data.id, data.task_id) : undefined;
  if (!present(id) && isGrsaiModel(model) && present(reply.code) && reply.code !== 0) return new ReplyFailure(firstText(reply.msg) ?? "Grsai API 请求失败");
  if (!present(id) && input.isVideoGeneration && isVeoOfficialModel(model)) {
    id = firstText(reply.name, field(data, "name"), field(reply.operation, "name"), field(field(data, "operation"), "name"));
  }
  if (input.isVideoGeneration && model.startsWith("sora")) {
    const sora = firstPresent(field(data, "task_id"), reply.task_id, field(data, "id"), reply.id);
    if (present(sora)) id = String(sora);
  }
  if (!present(id) && isRecord(reply.base_resp)) {
    const base = reply.base_resp;
    if (base.status_code === 0 && present(reply.task_id)) id = reply.task_id;
    else if (base.status_code !== 0) return new ReplyFailure(firstText(base.status_msg) ?? "请求失败");
  }
  if (!present(id) && isWan26Model(model)) {
    const output = reply.output;
    if (field(output, "task_status") === "FAILED") {
      return new ReplyFailure(`${String(firstPresent(field(output, "code")) ?? "Unknown")}: ${firstText(field(output, "message")) ?? "创建任务失败"}`);
    }
    if (reply.status === "FAILED" || reply.status === "ERROR") return new ReplyFailure(firstText(reply.fail_reason) ?? "创建任务失败");
    id = firstPresent(reply.task_id, field(output, "task_id"));
  }
  if (!present(id)) {
    const grokChoices = isGrokImageModel(model) && Array.isArray(reply.choices) && reply.choices.length > 0;
    id = firstPresent(grokChoices ? undefined : reply.id, reply.task_id, field(data, "task_id"));
    if (!present(id) && typeof data === "string" && data.length > 10) id = data;
    if (!present(id) && input.isMidjourney && (reply.code === 1 || reply.code === 22)) id = reply.result;
  }
  return present(id) ? String(id) : null;
}

/**
 * Resolves once a synchronous result is written or polling has started (the loop goes on by
 * itself); throws "未返回图片数据" when the reply holds neither a task id nor a known result.
 */
export async function handleGenerationResult(input: ResultHandlerInput): Promise<void> {
  const reply = isRecord(input.result) ? input.result : {};
  const taskId = findTaskId(reply, input);
  if (taskId instanceof ReplyFailure) return failRun(input, taskId.message);
  if (taskId === null) return handleSyncReply(input, reply);
  patchHistoryItem(input.setHistory, input.taskId, { status: "generating", progress: 0, remoteTaskId: taskId });
  startPolling(input, taskId);
}
