// @vitest-environment node
import { describe, expect, it } from "vitest";
import { parseSeedanceTaskStatus } from "./seedanceStatus";

const URL_A = "https://cdn.example/a.mp4";

describe("parseSeedanceTaskStatus", () => {
  it.each([
    ["data with a processing status and a content URL", { data: { status: "Processing", content: { video_url: URL_A } } }, { terminal: "running", videoUrl: URL_A }],
    ["an unlisted status with an output URL", { status: "weird", output: URL_A }, { terminal: "success", videoUrl: URL_A }],
    ["a bare failure", { status: "failed" }, { terminal: "failed", errorMsg: "生成失败" }],
    ["a failure with its own error message before the outer one", { data: { status: "FAILED", error: { message: " policy " } }, error: { message: "outer" } }, { terminal: "failed", errorMsg: "policy" }],
    ["a cancellation keeping its URL and fail reason", { task_status: "canceled", video_url: URL_A, fail_reason: "user" }, { terminal: "failed", videoUrl: URL_A, errorMsg: "user" }],
    ["a success status without URL", { data: { status: "succeeded" } }, { terminal: "running" }],
    ["no status but a URL inside a result object", { result: { url: URL_A } }, { terminal: "success", videoUrl: URL_A }],
    ["a state and a content video after a non-http one", { state: "done", content: { video_url: "ftp://x", video: URL_A } }, { terminal: "success", videoUrl: URL_A }],
    ["top-level fields when data has none of status, content, id", { status: "queued", data: { output: URL_A } }, { terminal: "running", videoUrl: URL_A }],
    ["an array", [{ status: "failed" }], { terminal: "running" }],
    ["null", null, { terminal: "running" }],
  ])("%s", (_, reply, expected) => expect(parseSeedanceTaskStatus(reply)).toEqual(expected));
});
