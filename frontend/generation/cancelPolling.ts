// Tasks the user stopped following: the history panel's "cancelPolling" event names them, and a
// polling loop that meets one of them ends at its next poll.
const cancelledTasks = new Set<string>();
let cancelListening = false;

/** Installs the page's one "cancelPolling" listener; later calls do nothing. */
export function installCancelPollingListener(): void {
  if (cancelListening || typeof window === "undefined") return;
  cancelListening = true;
  window.addEventListener("cancelPolling", (event) => {
    const taskId = (event as CustomEvent<{ taskId?: unknown }>).detail?.taskId;
    if (typeof taskId === "string" && taskId) cancelledTasks.add(taskId);
  });
}
export function isPollingCancelled(taskId: string): boolean {
  return cancelledTasks.has(taskId);
}
