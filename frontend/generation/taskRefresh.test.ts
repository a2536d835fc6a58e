import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeAnswer } from "../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../common/modelConfig";
import type { ConnectionRecord, NodeRecord } from "../common/records";
import type { HistoryItem } from "../editor/types";
import { installFakeShell, removeFakeShell } from "../shell/fake-shell";
import { fakeScope } from "../test-fakes";
import { BAD_JSON, createTaskRefresh, HTML_REPLY, NO_KEY, NO_RH_KEY, NO_TASK_ID_AUDIO, NO_TASK_ID_VIDEO, type TaskRefresh } from "./taskRefresh";

const BASE = fakeScope.endpoints.DEFAULT_BASE_URL;
const KEY = "sk-refresh";

const node = (id: string, type: string, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", settings: {}, nodeName: id, ...extra,
});

let history: HistoryItem[];
let nodes: NodeRecord[];
let alerts: string[];
let failedPreviews: string[];
let klingDone: unknown[];
let refresh: TaskRefresh;
let configs: ModelConfig[];
let globalKey: string;
const connections: ConnectionRecord[] = [{ id: "c1", from: "src", to: "pv" }, { id: "c2", from: "src", to: "other" }];

const onFailed = (e: Event) => failedPreviews.push((e as CustomEvent<{ previewNodeId: string }>).detail.previewNodeId);
const onKling = (e: Event) => klingDone.push((e as CustomEvent).detail);

beforeEach(async () => {
  await fakeScope.clearRequests();
  history = [];
  nodes = [node("src", "gen-video", { isGenerating: true }), node("pv", "preview"), node("other", "text")];
  alerts = [];
  failedPreviews = [];
  klingDone = [];
  configs = [];
  globalKey = KEY;
  vi.spyOn(window, "alert").mockImplementation((m?: unknown) => void alerts.push(String(m)));
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  window.addEventListener("previewGenerateFailed", onFailed);
  window.addEventListener("klingO1VideoComplete", onKling);
  refresh = createTaskRefresh(() => ({
    apiConfigs: configs, globalApiKey: globalKey, connections,
    setHistory: (u) => void (history = typeof u === "function" ? u(history) : u),
    setNodes: (u) => void (nodes = typeof u === "function" ? u(nodes) : u),
  }));
});
afterEach(() => {
  window.removeEventListener("previewGenerateFailed", onFailed);
  window.removeEventListener("klingO1VideoComplete", onKling);
  vi.restoreAllMocks();
});

const script = (path: string, ...answers: FakeAnswer[]) => fakeScope.script({ family: "relay", method: "GET", path, answers });
const item = (modelId: string, extra: Partial<HistoryItem> = {}): HistoryItem => ({
  id: "h1", type: "video", status: "failed", remoteTaskId: "t 1", sourceNodeId: "src", targetPreviewId: "pv",
  apiConfig: { modelId, baseUrl: `${BASE}/` }, ...extra,
});
const stored = () => history[0]!;
const nodeOf = (id: string) => nodes.find((n) => n.id === id)!;

async function run(fn: (i: HistoryItem) => Promise<void>, i: HistoryItem) {
  history = [i];
  await fn(i);
}

describe("video refresh", () => {
  it.each<[string, string, string, FakeAnswer, Partial<HistoryItem>, boolean]>([
    ["Kling O1 success", "kling-o1-video", "/kling/v1/videos/omni-video/t%201",
      { json: { data: { task_status: "succeed", task_result: { videos: [{ url: "https://v/ko1.mp4" }] } } } },
      { status: "completed", url: "https://v/ko1.mp4", progress: 100 }, false],
    ["Kling O1 failure", "kling-o1-video", "/kling/v1/videos/omni-video/t%201",
      { json: { task_status: "FAILED", task_status_msg: "风控拦截" } }, { status: "failed", errorMsg: "风控拦截" }, true],
    ["Kling O1 success without a URL", "kling-o1-video", "/kling/v1/videos/omni-video/t%201",
      { json: { task_status: "succeed", task_result: { videos: [] } } }, { status: "failed", errorMsg: "未返回视频URL" }, true],
    // An unknown Kling status goes on to the shared readings.
    ["Kling O1 queued", "kling-o1-video", "/kling/v1/videos/omni-video/t%201",
      { json: { task_status: "queued", progress: 30 } }, { status: "generating", progress: 30 }, false],
    ["Kling v2.6 processing", "kling-v2-6", "/kling/v1/videos/text2video/t%201",
      { json: { data: { task_status: "processing" } } }, { status: "generating", progress: 50 }, false],
    ["mj-video running", "mj-video", "/fast/mj/task/t%201/fetch", { json: { status: "IN_PROGRESS", progress: "0%" } },
      { status: "generating", progress: 50 }, false],
    ["mj-video failed", "mj-video", "/fast/mj/task/t%201/fetch", { json: { status: "failure", failReason: "banned" } },
      { status: "failed", errorMsg: "banned" }, false],
    ["Seedance success", "seedance-1.5-pro", "/api/v3/contents/generations/tasks/t%201",
      { json: { status: "succeeded", content: { video_url: "https://v/sd.mp4" } } }, { status: "completed", url: "https://v/sd.mp4" }, false],
    ["Hailuo running", "hailuo-2.3", "/minimax/v1/query/video_generation", { json: { status: "Processing", progress: 40 } },
      { status: "generating", progress: 40 }, false],
    ["Hailuo refused", "hailuo-2.3", "/minimax/v1/query/video_generation", { json: { base_resp: { status_code: 1004, status_msg: "auth" } } },
      { status: "failed", errorMsg: "auth" }, false],
    ["official Wan output record", "wan-2.6-official", "/api/v1/tasks/t%201",
      { json: { output: { task_status: "SUCCEEDED", video_url: "https://v/wan.mp4" } } }, { status: "completed", url: "https://v/wan.mp4" }, false],
    ["Wan expired", "wan-2.6", "/v2/videos/generations/t%201", { json: { status: "unknown" } },
      { status: "failed", errorMsg: "任务已过期或不存在（24小时有效期）" }, false],
    ["Veo official operation name", "veo-3.1-official", "/v1beta/operations/op%20a", { json: { status: "running", progress: "20%" } },
      { status: "generating", progress: 20 }, false],
    ["generic success in lower case", "sora-2", "/v1/videos/t%201", { json: { status: "succeeded", data: { video_url: "https://v/s.mp4" } } },
      { status: "completed", url: "https://v/s.mp4" }, false],
    ["generic completed without URL", "sora-2", "/v1/videos/t%201", { json: { status: "completed" } },
      { status: "failed", errorMsg: "任务完成但未返回视频URL" }, false],
    ["generic failure with an error record", "sora-2", "/v1/videos/t%201", { json: { status: "failed", error: { message: "quota" } } },
      { status: "failed", errorMsg: "quota" }, true],
    ["HTTP 500", "sora-2", "/v1/videos/t%201", { status: 500, text: "x".repeat(300) },
      { status: "failed", errorMsg: `Error: HTTP 500: ${"x".repeat(200)}` }, true],
    ["an HTML page", "sora-2", "/v1/videos/t%201", { text: "  <!DOCTYPE html><html></html>" }, { status: "failed", errorMsg: `Error: ${HTML_REPLY}` }, true],
    ["not JSON", "sora-2", "/v1/videos/t%201", { text: "ok then" }, { status: "failed", errorMsg: `Error: ${BAD_JSON}` }, true],
  ])("%s", async (_name, modelId, path, answer, expected, notified) => {
    await script(path, answer);
    const remoteTaskId = modelId === "veo-3.1-official" ? "/operations/op a" : "t 1";
    await run(refresh.handleRefreshVideo, item(modelId, { remoteTaskId }));
    expect(stored()).toMatchObject(expected);
    expect(failedPreviews).toEqual(notified ? ["pv"] : []);
    const [req] = await fakeScope.requests();
    expect(req!.path).toBe(path);
    expect(req!.headers.authorization).toBe(`Bearer ${KEY}`);
  });

  it("a finished Kling O1 task announces itself and fills the source and its preview", async () => {
    await script("/kling/v1/videos/omni-video/t%201", { json: { data: { task_status: "succeed", task_result: { videos: [{ url: "https://v/ko1.mp4" }] } } } });
    await run(refresh.handleRefreshVideo, item("kling-o1-video", { startTime: Date.now() - 42_000 }));
    expect(klingDone).toEqual([{ taskId: "h1", videoUrl: "https://v/ko1.mp4", generationTime: "42.0s" }]);
    expect(stored().generationTime).toBe("42.0s");
    expect(nodeOf("src").isGenerating).toBe(false);
    expect(nodeOf("pv")).toMatchObject({ content: "https://v/ko1.mp4", previewType: "video", settings: { previewSourceModel: "kling-o1-video" } });
    expect(nodeOf("other").content).toBe("");
  });

  it("a Hailuo success fetches the file's download link and finds the source by the item's URL", async () => {
    await script("/minimax/v1/query/video_generation", { json: { status: "Success", file_id: 77 } });
    await script("/minimax/v1/files/retrieve", { json: { base_resp: { status_code: 0 }, file: { download_url: "https://v/h.mp4" } } });
    nodes = [node("src", "gen-video", { content: "https://old" }), node("pv", "preview")];
    await run(refresh.handleRefreshVideo, item("hailuo-2.3", { sourceNodeId: undefined, url: "https://old" }));
    expect(stored()).toMatchObject({ status: "completed", url: "https://v/h.mp4" });
    expect(nodeOf("pv").content).toBe("https://v/h.mp4");
    const requests = await fakeScope.requests();
    expect(requests.map((r) => [r.path, r.query])).toEqual([
      ["/minimax/v1/query/video_generation", { task_id: "t 1" }],
      ["/minimax/v1/files/retrieve", { file_id: "77" }],
    ]);
  });

  it("uses the configured entry's key and base, and alerts without a task id or a key", async () => {
    configs = [{ id: "sora-2", provider: "x", modelName: "Sora", type: "Video", key: "sk-entry", url: `${BASE}///` }];
    await script("/v1/videos/t%201", { json: { status: "queued", progress: 5 } });
    await run(refresh.handleRefreshVideo, item("sora-2", { apiConfig: { modelId: "sora-2" } }));
    expect(stored()).toMatchObject({ status: "generating", progress: 5 });
    expect((await fakeScope.requests())[0]!.headers.authorization).toBe("Bearer sk-entry");

    await fakeScope.clearRequests();
    await run(refresh.handleRefreshVideo, item("sora-2", { remoteTaskId: undefined }));
    configs = [];
    globalKey = "";
    await run(refresh.handleRefreshVideo, item("sora-2"));
    expect(alerts).toEqual([NO_TASK_ID_VIDEO, NO_KEY]);
    expect(stored().status).toBe("failed");
    expect(await fakeScope.requests()).toHaveLength(0);
  });
});

describe("audio refresh", () => {
  const audio = (extra: Partial<HistoryItem> = {}): HistoryItem => ({
    id: "m1", type: "audio", status: "generating", modelName: "suno-v4", remoteTaskId: "task-9", sourceNodeId: "music", musicTitle: "Old", ...extra,
  });
  beforeEach(() => {
    nodes = [node("music", "gen-music", { isGenerating: true })];
    configs = [{ id: "suno-v4", provider: "suno", modelName: "Suno", type: "Music", key: KEY, url: BASE }];
  });

  it("completes from the first finished song and releases the music node", async () => {
    await script("/suno/fetch/task-9", {
      json: { code: "success", data: { status: "SUCCESS", data: [
        { id: "c0", status: "error" },
        { id: "c1", status: "complete", audioUrl: "https://a/1.mp3", title: "New", metadata: { prompt: "la la", duration: 120 } },
      ] } },
    });
    await run(refresh.handleRefreshAudio, audio());
    expect(stored()).toMatchObject({
      status: "completed", url: "https://a/1.mp3", audioUrl: "https://a/1.mp3", clipId: "c1", musicTitle: "New", duration: 120, lyrics: "la la",
    });
    expect(nodeOf("music")).toMatchObject({ isGenerating: false, settings: { clipId: "c1", audioUrl: "https://a/1.mp3", generatedLyrics: "la la" } });
  });

  it.each<[string, FakeAnswer, Partial<HistoryItem>]>([
    ["running", { json: { code: "success", data: { status: "IN_PROGRESS", progress: "35%" } } }, { status: "generating", progress: 35 }],
    ["failed", { json: { code: "success", data: { status: "FAILED", fail_reason: "lyrics refused" } } }, { status: "failed", errorMsg: "lyrics refused" }],
    ["complete without audio", { json: { code: "success", data: { status: "complete", data: [{ id: "c", status: "complete" }] } } },
      { status: "failed", errorMsg: "任务完成但未返回音频URL" }],
  ])("task %s", async (_name, answer, expected) => {
    await script("/suno/fetch/task-9", answer);
    await run(refresh.handleRefreshAudio, audio());
    expect(stored()).toMatchObject(expected);
  });

  it("asks a clip-mode item's clips and completes from them", async () => {
    await script("/suno/feed/c1,c2", { json: [
      { id: "c1", status: "streaming", audio_url: "https://a/partial.mp3" },
      { id: "c2", status: "complete", audio_url: "https://a/2.mp3", title: "Two" },
    ] });
    await run(refresh.handleRefreshAudio, audio({ remoteTaskId: "c1,c2" }));
    expect(stored()).toMatchObject({ status: "completed", url: "https://a/2.mp3", clipId: "c2", musicTitle: "Two" });
    expect((await fakeScope.requests()).map((r) => r.path)).toEqual(["/suno/feed/c1,c2"]);
  });

  it("alerts for an item without a task id", async () => {
    await run(refresh.handleRefreshAudio, audio({ remoteTaskId: undefined }));
    expect(alerts).toEqual([NO_TASK_ID_AUDIO]);
    expect(stored().status).toBe("generating");
  });
});

describe("RunningHub ComfyUI refresh", () => {
  let rhKey: string | null;
  beforeEach(() => {
    rhKey = "rh-key";
    installFakeShell((cmd) => (cmd === "plugin:keyring|get" ? rhKey : Promise.reject(`unexpected ${cmd}`)));
  });
  afterEach(() => removeFakeShell());
  const comfy = (): HistoryItem => ({ id: "rh-1", type: "image", modelName: "RH ComfyUI", status: "failed", url: "" });
  const rh = (...answers: FakeAnswer[]) => fakeScope.script({ family: "rh-domestic", method: "POST", path: "/task/openapi/outputs", answers });

  it.each<[string, FakeAnswer, Partial<HistoryItem>]>([
    ["audio output", { json: { code: 0, data: [{ fileUrl: "https://rh/o/song.MP3?sig=1" }, { file_url: "https://rh/o/b.png" }] } },
      { type: "audio", url: "https://rh/o/song.MP3?sig=1", audioUrl: "https://rh/o/song.MP3?sig=1", status: "completed", _assetId: "rh-1",
        mjImages: ["https://rh/o/song.MP3?sig=1", "https://rh/o/b.png"] }],
    ["failed run", { json: { code: 805, data: { failedReason: { exception_message: "OOM" } } } }, { status: "failed", errorMsg: "OOM", progress: 0 }],
    ["running", { json: { code: 804 } }, { status: "generating", progress: 50 }],
    ["queued", { json: { code: 813 } }, { status: "generating", progress: 10 }],
    ["other code", { json: { code: 301, msg: "bad task" } }, { status: "failed", errorMsg: "bad task", progress: 0 }],
  ])("%s", async (_name, answer, expected) => {
    await rh(answer);
    await run(refresh.handleRefreshComfyTask, comfy());
    expect(stored()).toMatchObject(expected);
    expect((await fakeScope.requests())[0]!.json).toEqual({ apiKey: "rh-key", taskId: "rh-1" });
  });

  it("alerts without a RunningHub key", async () => {
    rhKey = null;
    await run(refresh.handleRefreshComfyTask, comfy());
    expect(alerts).toEqual([NO_RH_KEY]);
    expect(stored().status).toBe("failed");
  });
});

describe("RunningHub refresh at start", () => {
  afterEach(() => {
    removeFakeShell();
    vi.useRealTimers();
  });

  it("refreshes the unfinished ComfyUI items 600 ms apart, and nothing without a key", async () => {
    let rhKey: string | null = "rh-key";
    installFakeShell((cmd) => (cmd === "plugin:keyring|get" ? rhKey : Promise.reject(`unexpected ${cmd}`)));
    await fakeScope.script({ family: "rh-domestic", method: "POST", path: "/task/openapi/outputs", answers: [{ json: { code: 804 } }] });
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    const rhItem = (id: string, extra: Partial<HistoryItem>): HistoryItem => ({ id, modelName: "RH ComfyUI", status: "generating", ...extra });
    history = [
      rhItem("a", {}), rhItem("done", { status: "completed", url: "https://rh/x.png" }), rhItem("b", { status: "failed" }),
      rhItem("c", { status: "completed", url: "" }), { id: "other", modelName: "sora-2", status: "generating" },
    ];
    const arrived = async (n: number) => {
      for (let tries = 0; tries < 500; tries++) {
        // Runs what is due now without moving the clock.
        await vi.advanceTimersByTimeAsync(0);
        const reqs = await fakeScope.requests();
        if (reqs.length >= n) return reqs.map((r) => (r.json as { taskId: string }).taskId);
      }
      throw new Error(`fewer than ${n} requests`);
    };
    refresh.autoRefreshRhComfyOnMount(history);
    expect(await arrived(1)).toEqual(["a"]);
    await vi.advanceTimersByTimeAsync(599);
    expect(await arrived(1)).toEqual(["a"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await arrived(2)).toEqual(["a", "b"]);
    await vi.advanceTimersByTimeAsync(600);
    expect(await arrived(3)).toEqual(["a", "b", "c"]);

    await fakeScope.clearRequests();
    rhKey = null;
    refresh.autoRefreshRhComfyOnMount(history);
    await vi.advanceTimersByTimeAsync(2000);
    expect(await fakeScope.requests()).toHaveLength(0);
  });
});

describe("image task refresh", () => {
  const nano = (extra: Partial<HistoryItem> = {}): HistoryItem => ({
    id: "n1", type: "image", status: "failed", modelName: "Nano Banana Pro", remoteTaskId: "img 7", sourceNodeId: "src", targetPreviewId: "pv",
    apiConfig: { modelId: "nano-banana-pro", baseUrl: BASE }, ...extra,
  });

  it("completes from the task's image list and fills the previews", async () => {
    await script("/v1/images/tasks/img%207", { json: { code: "SUCCESS", data: { data: [{ url: "data:image/png;base64,AAAA" }, "", "data:image/png;base64,BBBB"] } } });
    await run(refresh.handleRefreshNanoBanana, nano());
    const urls = ["data:image/png;base64,AAAA", "data:image/png;base64,BBBB"];
    expect(stored()).toMatchObject({ status: "completed", progress: 100, _assetId: "n1", mjImages: urls, url: urls[0] });
    expect(nodeOf("pv")).toMatchObject({ content: urls[0], settings: { previewMjImages: urls } });
    expect(failedPreviews).toEqual([]);
  });

  it.each<[string, FakeAnswer, Partial<HistoryItem>]>([
    ["failed", { json: { status: "failed", data: { fail_reason: "nsfw" } } }, { status: "failed", errorMsg: "nsfw" }],
    ["success without images", { json: { code: "success", data: {} } }, { status: "failed", errorMsg: "无法从响应中提取图片URL" }],
    ["HTTP error", { status: 502, text: "bad gateway" }, { status: "failed", errorMsg: "HTTP 502: bad gateway" }],
  ])("%s notifies the preview", async (_name, answer, expected) => {
    await script("/v1/images/tasks/img%207", answer);
    await run(refresh.handleRefreshNanoBanana, nano());
    expect(stored()).toMatchObject(expected);
    expect(failedPreviews).toEqual(["pv"]);
  });

  it("running keeps the item generating with its progress", async () => {
    await script("/v1/images/tasks/img%207", { json: { status: "IN_PROGRESS", progress: "60%" } });
    await run(refresh.handleRefreshNanoBanana, nano());
    expect(stored()).toMatchObject({ status: "generating", progress: 60 });
  });
});
