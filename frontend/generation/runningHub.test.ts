import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeAnswer, FakeRequest, RunningHubFamily } from "../../e2e/fakes/providers.mjs";
import { fakeScope } from "../test-fakes";
import { loadRealEndpoints } from "./test-realEndpoints";
import {
  rhCancelTask,
  rhCreateTask,
  rhGetApiCallDemo,
  rhGetJsonApiFormat,
  rhGetOutputs,
  rhPollOutputs,
  rhRunApp,
  rhUploadBinary,
  rhUploadFile,
  rhUploadFileName,
  rhUploadLegacy,
  type RhPollArgs,
} from "./runningHub";

// A key with characters a query must encode, so its scrubbing covers the encoded form too.
const KEY = "rh-key+/&=7";
const site = { apiKey: KEY };
const NODES = [{ nodeId: "3", fieldName: "seed", fieldValue: 7 }];
const PNG = new File(["png!"], "in.png", { type: "image/png" });

function script(path: string, answers: FakeAnswer[], family: RunningHubFamily = "rh-domestic", method = "POST"): Promise<unknown> {
  return fakeScope.script({ family, method, path, answers });
}

async function sent(): Promise<FakeRequest[]> {
  return (await fakeScope.requests()).filter((r) => r.method !== "OPTIONS");
}

const LEVELS = ["log", "info", "warn", "error", "debug"] as const;
let quiet: Array<{ mock: { calls: unknown[][] } }> = [];
beforeEach(async () => {
  await fakeScope.clearRequests();
  quiet = LEVELS.map((level) => vi.spyOn(console, level).mockImplementation(() => {}));
});
afterEach(() => {
  // Nothing the client says may carry the key.
  const lines = quiet.flatMap((spy) => spy.mock.calls.map((parts: unknown[]) => parts.map(String).join(" ")));
  vi.restoreAllMocks();
  expect(lines.filter((line) => line.includes(KEY) || line.includes(encodeURIComponent(KEY)))).toEqual([]);
});

it("ships two distinct https sites", async () => {
  const { RH_DOMESTIC_BASE_URL, RH_OVERSEAS_BASE_URL } = await loadRealEndpoints();
  expect([RH_DOMESTIC_BASE_URL, RH_OVERSEAS_BASE_URL].map((url) => new URL(url).protocol)).toEqual(["https:", "https:"]);
  expect(RH_DOMESTIC_BASE_URL).not.toBe(RH_OVERSEAS_BASE_URL);
});

describe("requests", () => {
  const ok = { json: { code: 0, msg: "success", data: { taskId: 1, fileName: "api/x.png" } } };
  it.each([
    [
      "the app description, on the overseas site",
      () => rhGetApiCallDemo({ ...site, webappId: "19 88", useOverseas: true }),
      { family: "rh-overseas", method: "GET", path: "/api/webapp/apiCallDemo", query: { apiKey: KEY, webappId: "19 88" } },
    ],
    [
      "an app run without an instance type",
      () => rhRunApp({ ...site, webappId: "w1", nodeInfoList: NODES, instanceType: "" }),
      { path: "/task/openapi/ai-app/run", json: { apiKey: KEY, webappId: "w1", nodeInfoList: NODES } },
    ],
    [
      "an app run with one",
      () => rhRunApp({ ...site, webappId: "w1", nodeInfoList: [], instanceType: "plus" }),
      { path: "/task/openapi/ai-app/run", json: { apiKey: KEY, webappId: "w1", nodeInfoList: [], instanceType: "plus" } },
    ],
    [
      "a bare task: no empty list, no personal queue, metadata on",
      () => rhCreateTask({ ...site, workflowId: "wf", nodeInfoList: [], usePersonalQueue: false }),
      { path: "/task/openapi/create", json: { apiKey: KEY, workflowId: "wf", addMetadata: true } },
    ],
    [
      "a task with every field",
      () =>
        rhCreateTask({
          ...site, workflowId: "wf", nodeInfoList: NODES, workflow: "{}", addMetadata: false,
          webhookUrl: "https://hook.invalid", instanceType: "plus", usePersonalQueue: true,
        }),
      {
        path: "/task/openapi/create",
        json: {
          apiKey: KEY, workflowId: "wf", addMetadata: false, nodeInfoList: NODES, workflow: "{}",
          webhookUrl: "https://hook.invalid", instanceType: "plus", usePersonalQueue: true,
        },
      },
    ],
    ["outputs", () => rhGetOutputs({ ...site, taskId: "t1" }), { path: "/task/openapi/outputs", json: { apiKey: KEY, taskId: "t1" } }],
    ["a workflow's API format", () => rhGetJsonApiFormat({ ...site, workflowId: "wf" }), { path: "/api/openapi/getJsonApiFormat", json: { apiKey: KEY, workflowId: "wf" } }],
    ["a cancel", () => rhCancelTask({ ...site, taskId: "t1" }), { path: "/task/openapi/cancel", json: { apiKey: KEY, taskId: "t1" } }],
  ] as const)("%s", async (_case, call, expected) => {
    const family = "family" in expected ? expected.family : "rh-domestic";
    await script(expected.path, [ok], family, "method" in expected ? expected.method : "POST");
    await call();
    const [request, ...more] = await sent();
    expect(more).toEqual([]);
    expect(request).toMatchObject({ family, method: "POST", ...expected });
    // The exact key set: optional fields left out are absent, not null.
    if ("json" in expected) {
      expect(Object.keys(request?.json as object)).toEqual(Object.keys(expected.json));
      expect(request?.headers["content-type"]).toBe("application/json");
    } else {
      expect(request?.headers.accept).toBe("application/json");
    }
  });

  it("uploads the Bearer way with one part, and the older way with the key in the form", async () => {
    await script("/openapi/v2/media/upload/binary", [{ json: { code: 0, data: { fileName: "openapi/a.png", download_url: "https://cdn.invalid/a.png" } } }]);
    await script("/task/openapi/upload", [{ json: { code: 0, data: { fileName: "api/b.png" } } }]);
    expect(await rhUploadBinary({ ...site, file: PNG })).toEqual({ fileName: "openapi/a.png", previewUrl: "https://cdn.invalid/a.png" });
    expect(await rhUploadLegacy({ ...site, file: PNG })).toEqual({ fileName: "api/b.png", previewUrl: undefined });
    const [binary, legacy] = await sent();
    expect(binary?.headers.authorization).toBe(`Bearer ${KEY}`);
    expect(binary?.headers["content-type"]).toMatch(/^multipart\/form-data; boundary=/);
    expect(binary?.parts).toEqual([{ name: "file", filename: "in.png", contentType: "image/png", base64: btoa("png!") }]);
    expect(legacy?.headers.authorization).toBeUndefined();
    expect(legacy?.parts.map((p) => [p.name, p.value ?? p.filename])).toEqual([["apiKey", KEY], ["fileType", "input"], ["file", "in.png"]]);
  });

  it("answers a task id given as a number as its decimal text, with the prompt tips", async () => {
    await script("/task/openapi/ai-app/run", [{ json: { code: 0, data: { taskId: 19889012345678, promptTips: '{"node_errors":{}}' } } }]);
    expect(await rhRunApp({ ...site, webappId: "w", nodeInfoList: [] })).toEqual({ taskId: "19889012345678", promptTips: '{"node_errors":{}}' });
  });

  it("passes the description reply on unchanged", async () => {
    const reply = { code: 1, msg: "webapp not found", data: null, extra: [1] };
    await script("/api/webapp/apiCallDemo", [{ json: reply }], "rh-domestic", "GET");
    expect(await rhGetApiCallDemo({ ...site, webappId: "w" })).toEqual(reply);
  });
});

describe("failures", () => {
  const upload = (): Promise<unknown> => rhUploadBinary({ ...site, file: PNG });
  const legacy = (): Promise<unknown> => rhUploadLegacy({ ...site, file: PNG });
  const run = (): Promise<unknown> => rhRunApp({ ...site, webappId: "w", nodeInfoList: [] });
  const create = (): Promise<unknown> => rhCreateTask({ ...site, workflowId: "wf" });
  const cases: Array<[string, string, () => Promise<unknown>, FakeAnswer, string | RegExp]> = [
    ["description status", "/api/webapp/apiCallDemo", () => rhGetApiCallDemo({ ...site, webappId: "w" }), { status: 503 }, "请求失败: 503 Service Unavailable"],
    ["upload status", "/openapi/v2/media/upload/binary", upload, { status: 413 }, "上传失败: 413 Payload Too Large"],
    ["upload refused", "/openapi/v2/media/upload/binary", upload, { json: { code: 5, msg: "文件过大" } }, "文件过大"],
    ["upload refused silently", "/task/openapi/upload", legacy, { json: { code: 5 } }, "上传失败"],
    ["upload without a name", "/openapi/v2/media/upload/binary", upload, { json: { code: 0, data: {} } }, "上传返回格式异常，缺少 fileName"],
    ["older upload without a name", "/task/openapi/upload", legacy, { json: { code: 0, data: null } }, "上传返回格式异常"],
    ["run status", "/task/openapi/ai-app/run", run, { status: 500 }, "提交任务失败: 500 Internal Server Error"],
    ["run refused", "/task/openapi/ai-app/run", run, { json: { code: 421, msg: "余额不足" } }, "余额不足"],
    ["task refused silently", "/task/openapi/create", create, { json: { code: 1, msg: "" } }, "提交任务失败"],
    ["task without an id", "/task/openapi/create", create, { json: { code: 0, data: { taskId: "" } } }, "返回格式异常，缺少 taskId"],
    ["outputs status", "/task/openapi/outputs", () => rhGetOutputs({ ...site, taskId: "t" }), { status: 502 }, "查询失败: 502 Bad Gateway"],
    ["format status", "/api/openapi/getJsonApiFormat", () => rhGetJsonApiFormat({ ...site, workflowId: "w" }), { status: 404 }, "请求失败: 404 Not Found"],
    ["cancel status", "/task/openapi/cancel", () => rhCancelTask({ ...site, taskId: "t" }), { status: 500 }, "取消任务失败: 500 Internal Server Error"],
    // Not JSON: the page's own parse error, whatever its wording.
    ["a reply that is not JSON", "/task/openapi/cancel", () => rhCancelTask({ ...site, taskId: "t" }), { text: "<html>gateway</html>" }, /JSON/],
    ["a dropped connection", "/task/openapi/outputs", () => rhGetOutputs({ ...site, taskId: "t" }), { reset: true }, /fetch failed|network/i],
    // A service that echoes the key never puts it into the error.
    ["a message quoting the key", "/task/openapi/ai-app/run", run, { json: { code: 2, msg: `bad key ${KEY}` } }, "bad key ***"],
  ];
  it.each(cases)("%s", async (_case, path, call, answer, expected) => {
    await script(path, [answer], "rh-domestic", path === "/api/webapp/apiCallDemo" ? "GET" : "POST");
    const error = await call().then(() => null, (e: unknown) => e as Error);
    expect(error).toBeInstanceOf(Error);
    if (typeof expected === "string") expect(error?.message).toBe(expected);
    else expect(error?.message).toMatch(expected);
    expect(error?.message).not.toContain(KEY);
    expect(error?.message).not.toContain(encodeURIComponent(KEY));
  });

  it("scrubs the key from a parse error that quotes the reply", async () => {
    await script("/task/openapi/outputs", [{ text: `key ${KEY} is not valid here` }]);
    const error = await rhGetOutputs({ ...site, taskId: "t" }).catch((e: unknown) => e as Error);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).not.toContain(KEY);
  });
});

describe("upload with fall-back", () => {
  const BINARY = "/openapi/v2/media/upload/binary";
  const LEGACY = "/task/openapi/upload";
  it.each<[string, FakeAnswer, FakeAnswer, string | Error]>([
    ["the first way works", { json: { code: 0, data: { fileName: "openapi/1.png" } } }, { status: 500 }, "openapi/1.png"],
    ["a refused first way falls back", { json: { code: 9, msg: "no" } }, { json: { code: 0, data: { fileName: "api/2.png" } } }, "api/2.png"],
    ["a dropped first way falls back", { reset: true }, { json: { code: 0, data: { fileName: "api/3.png" } } }, "api/3.png"],
    ["both failing report the first", { json: { code: 0, data: {} } }, { status: 500 }, new Error("上传返回格式异常，缺少 fileName")],
  ])("%s", async (_case, binary, legacy, expected) => {
    await script(BINARY, [binary]);
    await script(LEGACY, [legacy]);
    const result = rhUploadFileName({ ...site, file: PNG });
    if (expected instanceof Error) await expect(result).rejects.toThrow(expected.message);
    else await expect(result).resolves.toBe(expected);
    const paths = (await sent()).map((r) => r.path);
    expect(paths).toEqual(paths.length === 1 ? [BINARY] : [BINARY, LEGACY]);
  });

  it("keeps the preview URL of whichever way succeeded", async () => {
    await script(BINARY, [{ status: 401 }]);
    await script(LEGACY, [{ json: { code: 0, data: { fileName: "api/4.png", download_url: "https://cdn.invalid/4.png" } } }]);
    expect(await rhUploadFile({ ...site, file: PNG })).toEqual({ fileName: "api/4.png", previewUrl: "https://cdn.invalid/4.png" });
  });
});

// Real timers, with intervals chosen so that no outcome depends on how fast a reply comes.
describe("rhPollOutputs", () => {
  const OUTPUTS = "/task/openapi/outputs";
  const poll = (extra: Partial<RhPollArgs> = {}): Promise<unknown> => rhPollOutputs({ ...site, taskId: "t1", pollInterval: 1, ...extra });

  it("keeps polling through running, queued and an empty list, then answers the outputs", async () => {
    await script(OUTPUTS, [
      { json: { code: 804, msg: "running" } },
      { json: { code: 813, msg: "queued" } },
      { json: { code: 0, data: [] } },
      { json: { code: 7 } },
      { json: { code: 0, data: [{ fileUrl: "https://cdn.invalid/a.png", fileType: "png" }, { fileUrl: "", fileType: "txt" }, { fileType: "x" }, { fileUrl: "https://cdn.invalid/b.txt" }] } },
    ]);
    const progress: string[] = [];
    expect(await poll({ onProgress: (s) => progress.push(s) })).toEqual({
      success: true,
      fileUrls: ["https://cdn.invalid/a.png", "https://cdn.invalid/b.txt"],
      outputItems: [{ fileUrl: "https://cdn.invalid/a.png", fileType: "png" }, { fileUrl: "https://cdn.invalid/b.txt", fileType: undefined }],
    });
    expect(progress).toEqual(["running", "queued"]);
    const requests = await sent();
    expect(requests).toHaveLength(5);
    expect(requests[0]?.json).toEqual({ apiKey: KEY, taskId: "t1" });
  });

  it.each([
    ["the reason inside data first", { data: { failedReason: { exception_message: "OOM" } }, failedReason: { exception_message: "top" }, msg: "m" }, "OOM"],
    ["then the top-level reason", { failedReason: { exception_message: "bad node" }, msg: "m" }, "bad node"],
    ["then the message", { failedReason: {}, msg: "task failed" }, "task failed"],
    ["else a fixed text", {}, "任务失败"],
  ])("fails a task with %s", async (_case, reply, error) => {
    await script(OUTPUTS, [{ json: { code: 805, ...reply } }]);
    expect(await poll()).toEqual({ success: false, error });
  });

  it.each([
    ["not final", { json: { code: 804 } }, { success: false, error: "等待超时" }],
    ["final", { json: { code: 0, data: [{ fileUrl: "https://cdn.invalid/z.mp4", fileType: "mp4" }] } }, { success: true, fileUrls: ["https://cdn.invalid/z.mp4"] }],
  ])("past its time-out still asks once, and the reply wins when %s", async (_case, answer, expected) => {
    await script(OUTPUTS, [answer]);
    // A time-out already passed at the start, whatever the clock does.
    expect(await poll({ timeout: -1 })).toMatchObject(expected);
    expect(await sent()).toHaveLength(1);
  });

  it("ends an aborted wait inside the interval without another request, and never starts an aborted one", async () => {
    await script(OUTPUTS, [{ json: { code: 813 } }]);
    const abort = new AbortController();
    // An interval far past the test's own time-out: only an early end passes.
    const result = poll({ signal: abort.signal, pollInterval: 600_000, onProgress: () => abort.abort() });
    expect(await result).toEqual({ success: false, error: "已取消" });
    expect(await sent()).toHaveLength(1);

    await fakeScope.clearRequests();
    expect(await poll({ signal: abort.signal })).toEqual({ success: false, error: "已取消" });
    expect(await sent()).toEqual([]);
  });

  it("ends on a failing status request without retrying", async () => {
    await script(OUTPUTS, [{ json: { code: 804 } }, { status: 500 }, { json: { code: 804 } }]);
    await expect(poll()).rejects.toThrow(new Error("查询失败: 500 Internal Server Error"));
    expect(await sent()).toHaveLength(2);
  });
});
