// Readers of the loosely shaped replies of task-based provider APIs.
// (Outline: the bodies come with the reply-reader work.)

/** Status words compare without letter case. */
export function statusIs(value: unknown, ...words: string[]): boolean {
  return typeof value === "string" && words.some((w) => w.toUpperCase() === value.toUpperCase());
}
export function readTaskStatus(reply: unknown): string {
  throw new Error(`readTaskStatus(${typeof reply}) is not built yet`);
}
export function readTaskProgress(reply: unknown, polls: number): number {
  throw new Error(`readTaskProgress(${typeof reply}, ${polls}) is not built yet`);
}
export function readTaskError(reply: unknown, status: string): string {
  throw new Error(`readTaskError(${typeof reply}, ${status}) is not built yet`);
}
export function extractResultUrls(reply: unknown, isVideo: boolean, isMidjourney: boolean): string[] {
  throw new Error(`extractResultUrls(${typeof reply}, ${isVideo}, ${isMidjourney}) is not built yet`);
}
export function findUrlDeep(value: unknown, depth = 0): string | undefined {
  throw new Error(`findUrlDeep(${typeof value}, ${depth}) is not built yet`);
}
