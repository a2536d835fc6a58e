// Any Seedance task reply, whichever relay shape it has, as one of three outcomes.
import { asJsonRecord as asObject } from "../common/jsonRecords";

export interface SeedanceTaskStatus {
  terminal: "success" | "failed" | "running";
  videoUrl?: string;
  errorMsg?: string;
}

const FAILED: ReadonlySet<string> = new Set(["failed", "failure", "error", "cancelled", "canceled"]);
const SUCCEEDED: ReadonlySet<string> = new Set(["succeeded", "success", "completed", "finished", "succeed", "done"]);
const RUNNING: ReadonlySet<string> = new Set(["queued", "running", "pending", "processing", "submitted", "in_progress", "working", "prepare", "preparing", "creating"]);

function firstText(values: readonly unknown[]): string {
  for (const v of values) {
    if (typeof v === "string" && v.trim() !== "") return v.trim();
  }
  return "";
}

function firstHttpUrl(values: readonly unknown[]): string | undefined {
  for (const v of values) {
    if (typeof v === "string" && (v.startsWith("http://") || v.startsWith("https://"))) return v;
  }
  return undefined;
}

export function parseSeedanceTaskStatus(reply: unknown): SeedanceTaskStatus {
  const top = asObject(reply) ?? {};
  const data = asObject(top.data) ?? {};
  const r = "status" in data || "content" in data || "id" in data ? data : top;

  const status = firstText([r.status, top.status, data.status, r.task_status, top.task_status, r.state, top.state]).toLowerCase();
  const content = asObject(r.content) ?? asObject(top.content) ?? asObject(data.content) ?? {};
  const res = asObject(r.result) ?? asObject(top.result) ?? {};
  const videoUrl =
    firstHttpUrl([content.video_url, content.video, r.output, top.output, data.output, r.video_url, top.video_url, data.video_url, r.result, top.result]) ??
    firstHttpUrl([res.video_url, res.url, res.output]);
  const error = asObject(r.error) ?? asObject(top.error) ?? {};
  const errorMsg = firstText([r.fail_reason, top.fail_reason, data.fail_reason, error.message, r.message, top.message]);

  if (FAILED.has(status)) return { terminal: "failed", videoUrl, errorMsg: errorMsg || "生成失败" };
  if (!videoUrl) return { terminal: "running" };
  if (status === "" || SUCCEEDED.has(status)) return { terminal: "success", videoUrl };
  if (RUNNING.has(status)) return { terminal: "running", videoUrl };
  return { terminal: "success", videoUrl };
}
