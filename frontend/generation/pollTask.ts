// One loop per remote task: polls the family's status URL until a final status, a failure, a
// cancellation or a bound, writing progress and the result as it goes.
import { asJsonRecord } from "../common/jsonRecords";
import { isPollingCancelled } from "./cancelPolling";
import { completePolled, failPolled } from "./pollCompletions";
import { progressWritten, readPollReply } from "./pollReadings";
import { pollRequest } from "./pollUrls";
import { writeProgress } from "./resultWrites";
import type { ResultHandlerInput } from "./runTypes";
import { smartFetch } from "./smartFetch";

export const POLL_TIME_LIMIT_MS = 1_200_000;
/** 1,600 s at the shortest interval. */
export const POLL_COUNT_LIMIT = 2_000;
export const CANCELLED_TEXT = "已取消轮询（任务可能仍在后台执行）";
export const TIME_LIMIT_TEXT = "生成超时（20分钟）";
export const COUNT_LIMIT_TEXT = "生成超时（1600秒）";

/** I(n): image runs are asked more often than video and Midjourney runs, and both less over time. */
export function pollInterval(n: number, slow: boolean): number {
  if (slow) return n < 15 ? 2_000 : n < 45 ? 3_000 : 5_000;
  return n < 20 ? 800 : n < 50 ? 1_500 : 3_000;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Sends poll n and handles its reply. Answers the progress the next poll compares with, or null
 * when the task has ended.
 */
async function pollOnce(input: ResultHandlerInput, remoteTaskId: string, n: number, g: number): Promise<number | null> {
  const { url, init } = pollRequest({
    currentModel: input.currentModel, baseUrl: input.baseUrl, apiKey: input.apiKey, isVideoGeneration: input.isVideoGeneration,
    isMidjourney: input.isMidjourney, nodeType: input.node.type, mjMode: input.node.settings?.mjMode,
  }, remoteTaskId);
  const res = await smartFetch(url, init);
  const reply = asJsonRecord(JSON.parse(await res.text())) ?? {};
  const outcome = readPollReply(reply, res.ok, n, input);
  switch (outcome.kind) {
    case "running":
      if (progressWritten(outcome.rule, outcome.progress, g)) writeProgress(input, outcome.progress, outcome.rule === "onChange");
      return outcome.keepPrevious ? g : outcome.progress;
    case "failed":
      failPolled(input, outcome.message, outcome.withSettings, outcome.notifyPreview);
      return null;
    case "done":
      await completePolled(input, outcome.completion, reply);
      return null;
  }
}

/** Starts the task's polling loop; returns at once, the loop goes on by itself. */
export function startPolling(input: ResultHandlerInput, remoteTaskId: string): void {
  const startedAt = Date.now();
  const slow = input.isVideoGeneration || input.isMidjourney;
  console.log(`[Generation] 任务已提交: ${input.taskId} → ${remoteTaskId}`);

  const poll = async (n: number, g: number): Promise<void> => {
    if (isPollingCancelled(input.taskId)) return failPolled(input, CANCELLED_TEXT, false);
    if (Date.now() - startedAt > POLL_TIME_LIMIT_MS) return failPolled(input, TIME_LIMIT_TEXT, false);
    if (n > POLL_COUNT_LIMIT) return failPolled(input, COUNT_LIMIT_TEXT, false);
    if (n >= 1) await wait(pollInterval(n - 1, slow));
    let next: number | null = g;
    try {
      next = await pollOnce(input, remoteTaskId, n, g);
    } catch (e) {
      // A network error, an unreadable reply or a failed write only costs this poll.
      console.warn(`[Generation] 轮询出错 ${input.taskId} #${n}:`, e);
    }
    if (next !== null) setTimeout(() => run(n + 1, next), pollInterval(n, slow));
  };
  const run = (n: number, g: number) => {
    poll(n, g).catch((e: unknown) => console.error(`[Generation] 轮询中止 ${input.taskId}:`, e));
  };
  run(0, -1);
}
