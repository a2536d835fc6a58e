// One loop per remote task: polls the family's status URL until a final status, a failure, a
// cancellation or a bound, writing progress and the result as it goes.
import type { ResultHandlerInput } from "./runTypes";

/** Starts the task's polling loop; returns at once, the loop goes on by itself. */
export function startPolling(input: ResultHandlerInput, remoteTaskId: string): void {
  // Not built yet: the item stays generating; the task refresh can finish it.
  console.log(`[Generation] 任务已提交: ${input.taskId} → ${remoteTaskId}`);
}
