import { describe, expect, it } from "vitest";
import { VEO_NO_VIDEO_URL, veoDownloadHeaders, veoVideoUri } from "./pollCompletions";
import { progressWritten, readPollReply, type PollOutcome, type PollRun } from "./pollReadings";

const video = (currentModel: string): PollRun => ({ currentModel, isVideoGeneration: true, isMidjourney: false });
const image = (currentModel: string): PollRun => ({ currentModel, isVideoGeneration: false, isMidjourney: false });
const failed = (message: string, withSettings = false): PollOutcome => ({ kind: "failed", message, withSettings });

describe("family readings", () => {
  it.each<[string, PollRun, Record<string, unknown>, PollOutcome]>([
    ["Hailuo without base_resp", video("hailuo-2.3"), { status: "Success", file_id: 1 }, failed("Hailuo query failed")],
    ["Hailuo refused", video("hailuo-2.3"), { base_resp: { status_code: 1004, status_msg: "auth" } }, failed("auth")],
    ["Hailuo failed word", video("hailuo-2.3"), { status: "FAILED", base_resp: { status_code: 0, status_msg: "bad" } }, failed("bad", true)],
    ["Hailuo success", video("hailuo-2.3"), { status: "success", file_id: 9, base_resp: { status_code: 0 } }, { kind: "done", completion: { family: "hailuo", fileId: 9 } }],
    ["Wan relay UNKNOWN", video("wan-2.6"), { status: "unknown" }, failed("任务已过期或不存在", true)],
    ["Wan relay running without progress", video("wan-2.6"), { status: "running" }, { kind: "running", progress: 50, rule: "always" }],
    ["Wan relay progress text", video("wan-2.6"), { status: "queued", progress: "35%" }, { kind: "running", progress: 35, rule: "always" }],
    ["Wan relay done without URL", video("wan-2.6"), { status: "SUCCESS", data: {} }, failed("未返回视频 URL")],
    ["Wan official done", video("wan-2.6-official"), { output: { task_status: "SUCCEEDED", video_url: "https://v/w.mp4" } }, { kind: "done", completion: { family: "video", url: "https://v/w.mp4" } }],
    ["Wan official failed", video("wan-2.6-official"), { output: { task_status: "FAILED", code: "DataInspection" } }, failed("DataInspection", true)],
    ["Grsai -22", image("grsai-nano-banana-pro"), { code: -22 }, failed("任务不存在或已过期")],
    ["Grsai other code", image("grsai-nano-banana-pro"), { code: -1 }, failed("Grsai 轮询失败")],
    ["Grsai failed in upper case", image("grsai-nano-banana-pro"), { code: 0, data: { status: "FAILED", failure_reason: "nsfw" } }, failed("nsfw")],
    ["Grsai own progress", image("grsai-nano-banana-pro"), { code: 0, data: { status: "running", progress: 42 } }, { kind: "running", progress: 42, rule: "always" }],
    ["Kling without a task record keeps g", video("kling-v2-6"), { data: "x" }, { kind: "running", progress: 14, rule: "always", keepPrevious: true }],
    ["Kling failure text", video("kling-v2-6"), { task_status: "FAILED", task_status_msg: "风控" }, failed("风控")],
    ["Jimeng under result, a list", video("jimeng-video-3.0"), { state: "Done", result: { video_url: ["https://v/j.mp4"] } }, { kind: "done", completion: { family: "video", url: "https://v/j.mp4" } }],
    ["Jimeng failure", video("jimeng-video-3.0"), { status: "error", error_message: "e" }, failed("e", true)],
    ["Vidu reply not OK never fails", video("vidu-q2"), { state: "failed" }, { kind: "running", progress: 14, rule: "always" }],
    ["Seedance failure", video("seedance-1.5-pro"), { status: "failed" }, failed("生成失败", true)],
    ["Veo error", video("veo-3.1-official"), { done: true, error: { code: 3 } }, failed('{"code":3}')],
    ["Veo running", video("veo-3.1-official"), { done: false }, { kind: "running", progress: 14, rule: "differs" }],
    ["generic cancelled", image("gpt-image-1"), { status: "cancelled" }, { kind: "failed", message: "任务失败: CANCELLED", withSettings: true, notifyPreview: true }],
  ])("%s", (_name, run, reply, outcome) => {
    expect(readPollReply(reply, !run.currentModel.startsWith("vidu"), 2, run)).toEqual(outcome);
  });
});

it("progress write rules", () => {
  expect([progressWritten("onChange", 45, 30), progressWritten("onChange", 50, 45), progressWritten("onChange", 0, 5), progressWritten("onChange", 100, 95)])
    .toEqual([true, false, true, true]);
  expect([progressWritten("differs", 14, 12), progressWritten("differs", 14, 14), progressWritten("always", 14, 14)]).toEqual([true, false, true]);
});

describe("Veo video URI", () => {
  it.each([
    ["the samples' URI", { response: { generateVideoResponse: { generatedSamples: [{ video: { uri: "https://g/a" } }] } } }, "https://g/a"],
    ["the videos' URI", { response: { generatedVideos: [{ video: { uri: "https://g/b" } }] } }, "https://g/b"],
    ["deep under an unexpected member", { response: { other: [{ media: { src: "https://g/c" } }] } }, "https://g/c"],
    ["none", { response: { uri: "ftp://x" } }, undefined],
  ])("%s", (_name, reply, uri) => {
    expect(veoVideoUri(reply)).toBe(uri);
  });

  it("carries the key only to Google's API and the run's own host", () => {
    const base = "https://relay.test:8443/v1";
    expect(veoDownloadHeaders("https://generativelanguage.googleapis.com/v1beta/files/x:download", base, "k")).toEqual({ "x-goog-api-key": "k" });
    expect(veoDownloadHeaders("https://relay.test:8443/files/x", base, "k")).toEqual({ "x-goog-api-key": "k" });
    expect(veoDownloadHeaders("https://relay.test/files/x", base, "k")).toEqual({});
    expect(veoDownloadHeaders("https://evil.test/generativelanguage.googleapis.com/x", base, "k")).toEqual({});
    expect(VEO_NO_VIDEO_URL).toBe("Veo 官方接口返回完成，但未找到视频下载地址");
  });
});
