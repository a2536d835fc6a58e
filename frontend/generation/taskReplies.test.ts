import { beforeEach, describe, expect, it, vi } from "vitest";
import { extractResultUrls, findUrlDeep, readTaskError, readTaskProgress, readTaskStatus, statusIs } from "./taskReplies";

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

const nest = (levels: number, leaf: unknown): unknown => (levels === 0 ? leaf : { a: nest(levels - 1, leaf) });

describe("extractResultUrls", () => {
  it.each<[string, unknown, boolean, boolean, string[]]>([
    ["a chat reply whose content is a link", { choices: [{ message: { content: "  https://cdn.test/a.png \n" } }] }, false, false, ["https://cdn.test/a.png"]],
    ["chat choices under data", { data: { choices: [{ message: { content: "data:image/png;base64,AAAA" } }] } }, false, false, ["data:image/png;base64,AAAA"]],
    [
      "chat content parts in their order",
      { choices: [{ message: { content: [{ type: "text", text: "x" }, { type: "image", image: "https://i/1" }, { type: "image_url", image_url: { url: "https://i/2" } }] } }] },
      false, false, ["https://i/1", "https://i/2"],
    ],
    [
      "a Markdown link is no bare URL: the deep search finds the nested one",
      { choices: [{ message: { content: "Here: ![img](https://md.test/x.png)" } }], meta: { result: { url: "https://deep.test/y.png" } } },
      false, false, ["https://deep.test/y.png"],
    ],
    [
      "images from every choice of the output",
      { output: { choices: [{ message: { content: [{ type: "image", image: "https://o/1" }] } }, { message: { content: [{ type: "image", image: "https://o/2" }, { type: "text" }] } }] } },
      false, false, ["https://o/1", "https://o/2"],
    ],
    ["one b64_json item gives a JPEG data URL", { data: [{ b64_json: "/9j/4AAQ" }] }, false, false, ["data:image/jpeg;base64,/9j/4AAQ"]],
    [
      "the Base64 head picks the type; items with neither field are dropped",
      { data: [{ b64_json: "R0lGODlh" }, { b64_json: "UklGRiQ" }, { b64_json: "iVBORw0" }, { other: 1 }, { url: "https://d/1" }] },
      false, false, ["data:image/gif;base64,R0lGODlh", "data:image/webp;base64,UklGRiQ", "data:image/png;base64,iVBORw0", "https://d/1"],
    ],
    ["urls of data.data, empty ones dropped", { data: { data: [{ url: "https://a" }, { url: "" }, { url: "https://b" }] } }, false, false, ["https://a", "https://b"]],
    ["texts or urls of images", { images: ["https://a", { url: "https://b" }] }, false, false, ["https://a", "https://b"]],
    ["Midjourney's imageUrl", { imageUrl: "https://mj/grid.png", status: "SUCCESS" }, false, true, ["https://mj/grid.png"]],
    ["a video reply whose only URL is the output text", { status: "succeeded", output: "https://v/clip.mp4" }, true, false, ["https://v/clip.mp4"]],
    ["the task result's videos", { data: { task_result: { videos: [{ url: "https://k/1.mp4" }, { url: "https://k/2.mp4" }] } } }, true, false, ["https://k/1.mp4", "https://k/2.mp4"]],
    ["video texts or urls", { videos: [{ url: "https://v/a" }, "https://v/b"] }, true, false, ["https://v/a", "https://v/b"]],
    ["a video field nested in data.data", { data: { data: { video_url: "https://v/deep" } } }, true, false, ["https://v/deep"]],
    ["a chat text is not read for a video", { choices: [{ message: { content: "https://not/video" } }] }, true, false, []],
    ["nothing at all", { status: "ok", data: [] }, false, false, []],
    ["no object", null, false, false, []],
  ])("%s", (_name, reply, isVideo, isMj, urls) => {
    expect(extractResultUrls(reply, isVideo, isMj)).toEqual(urls);
  });

  it("logs a warning with the reply's first 500 characters when nothing is found", () => {
    const warn = vi.mocked(console.warn);
    extractResultUrls({ text: "x".repeat(2000) }, false, false);
    expect(warn).toHaveBeenCalledWith(expect.stringContaining("[extractResultUrls]"), JSON.stringify({ text: "x".repeat(2000) }).slice(0, 500));
  });
});

describe("findUrlDeep", () => {
  it.each<[string, unknown, string | undefined]>([
    ["an object at depth 5 is searched", nest(5, { url: "https://d5" }), "https://d5"],
    ["one level deeper is not", nest(6, { url: "https://d6" }), undefined],
    ["data URLs are ignored", { url: "data:image/png;base64,AA", src: "https://src" }, "https://src"],
    ["an array's first element only", { list: [{ note: 1 }, { url: "https://second" }] }, undefined],
    ["keys in their order, first answer wins", { a: { image: "https://first" }, b: { url: "https://second" } }, "https://first"],
    ["a named key holding an object", { image_url: { url: "https://inner" } }, "https://inner"],
    ["not an object", "https://plain", undefined],
  ])("%s", (_name, value, url) => {
    expect(findUrlDeep(value)).toBe(url);
  });
});

describe("task status, progress and error", () => {
  it.each<[unknown, string]>([
    [{ data: { status: "succeeded" } }, "SUCCEEDED"],
    [{ output: { task_status: "Running" }, status: "done" }, "RUNNING"],
    [{ data: { task_status: "", status: "" }, status: "Failed" }, "FAILED"],
    [{ task_status: 2 }, "2"],
    [{}, ""],
    ["text", ""],
  ])("status of %j is %j", (reply, status) => {
    expect(readTaskStatus(reply)).toBe(status);
  });

  it.each<[unknown, number, number]>([
    [{ progress: "45%" }, 0, 45],
    [{ data: { progress: 72 } }, 9, 72],
    [{ progress: 0 }, 3, 16],
    [{ progress: "soon" }, 1, 12],
    [{}, 50, 90],
  ])("progress of %j after %i polls is %i", (reply, polls, progress) => {
    expect(readTaskProgress(reply, polls)).toBe(progress);
  });

  it.each<[unknown, string]>([
    [{ failReason: "nsfw", message: "later" }, "nsfw"],
    [{ data: { fail_reason: "quota" } }, "quota"],
    [{ error: { message: "bad prompt", code: 1 } }, "bad prompt"],
    [{ error: { code: 500 } }, '{"code":500}'],
    [{ message: "", error: "" }, "任务失败: FAILED"],
    [{}, "任务失败: FAILED"],
  ])("error of %j is %j", (reply, text) => {
    expect(readTaskError(reply, "FAILED")).toBe(text);
  });

  it("compares status words without letter case", () => {
    expect(statusIs("Succeeded", "SUCCESS", "SUCCEEDED")).toBe(true);
    expect(statusIs(readTaskStatus({ status: "in_progress" }), "in_Progress")).toBe(true);
    expect(statusIs("failed", "SUCCESS")).toBe(false);
    expect(statusIs(undefined, "")).toBe(false);
  });
});
