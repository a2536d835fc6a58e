import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GEMINI_HOST, type FakeAnswer, type Family } from "../../e2e/fakes/providers.mjs";
import type { NodeRecord } from "../common/records";
import { dispatchFrameEvent } from "../editor/events";
import type { HistoryItem } from "../editor/types";
import { assetStore } from "../media/assetStore";
import { fakeScope } from "../test-fakes";
import { installCancelPollingListener } from "./cancelPolling";
import { NO_RESULT_URL, VEO_NO_VIDEO_URL } from "./pollCompletions";
import { CANCELLED_TEXT, pollInterval, startPolling, TIME_LIMIT_TEXT } from "./pollTask";
import type { ResultHandlerInput } from "./runTypes";

vi.mock("../media/imageCanvas", async () => (await import("../media/test-image-canvas")).fakeImageCanvas);

const RELAY = fakeScope.endpoints.DEFAULT_BASE_URL;
const GEMINI = fakeScope.endpoints.GEMINI_API_BASE_URL;
const KEY = "sk-poll";
const MEDIA = new URL(RELAY).origin;

const node = (id: string, type: string, settings: Record<string, unknown> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", nodeName: id, isGenerating: true, settings,
});

interface Run extends ResultHandlerInput {
  item: () => HistoryItem;
  nodeNow: (id: string) => NodeRecord;
}

let taskSerial = 0;

/** A run whose node feeds preview "pv"; every test gets a task id of its own (cancelling is page-wide). */
function run(extra: Partial<ResultHandlerInput> = {}, settings: Record<string, unknown> = {}): Run {
  const taskId = `poll-${++taskSerial}`;
  let nodes = [node("gen", "gen-image", { isGenerating: true, ...settings }), node("pv", "preview")];
  let history: HistoryItem[] = [{ id: taskId, status: "generating", startTime: Date.now() }];
  const patch = (id: string, change: (n: NodeRecord) => NodeRecord) => (nodes = nodes.map((n) => (n.id === id ? change(n) : n)));
  return {
    result: {}, taskId, node: nodes[0]!, baseUrl: RELAY, apiKey: KEY, currentModel: "gpt-image-1", isMidjourney: false, isVideoGeneration: false,
    connections: [{ id: "c", from: "gen", to: "pv" }], nodes, nodesRef: { get current() { return nodes; } },
    updateNode: (id, p) => patch(id, (n) => ({ ...n, ...p })),
    updateNodeSettings: (id, p) => patch(id, (n) => ({ ...n, settings: { ...n.settings, ...p } })),
    setHistory: (u) => void (history = typeof u === "function" ? u(history) : u),
    item: () => history[0]!, nodeNow: (id) => nodes.find((n) => n.id === id)!,
    ...extra,
  };
}

const script = (family: Family, path: string, answers: FakeAnswer[], method = "*") => fakeScope.script({ family, method, path, answers });
const running = (progress?: unknown): FakeAnswer => ({ json: { status: "running", ...(progress !== undefined && { progress }) } });
const realTick = () => new Promise<void>((resolve) => setImmediate(resolve));

/** Real time, not ticks: a download into the asset store takes longer on a busy machine. */
async function untilReal(done: () => boolean, limitMs = 10_000): Promise<void> {
  const giveUp = performance.now() + limitMs;
  while (!done() && performance.now() < giveUp) await realTick();
}

// Requests whose answer is not yet read: the fake clock stands still for them, so no other timer
// runs ahead of a poll that is still on the wire.
// Per test: a late answer of an earlier test counts against its own test's record.
let wire = { count: 0 };
let onRequest: ((url: string) => void) | undefined;
function countRequests(): void {
  const realFetch = globalThis.fetch;
  vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
    onRequest?.(String(input));
    const mine = wire;
    mine.count++;
    let res: Response;
    try {
      res = await realFetch(input, init);
    } catch (e) {
      mine.count--;
      throw e;
    }
    let read = false;
    for (const name of ["text", "json", "blob", "arrayBuffer"] as const) {
      const body = res[name].bind(res) as () => Promise<unknown>;
      Object.defineProperty(res, name, {
        value: () => body().finally(() => {
          if (!read) mine.count--;
          read = true;
        }),
      });
    }
    return res;
  });
}

/** Plays the fake clock forward while real sockets answer, until the task leaves "generating". */
async function untilEnded(r: Run, realLimitMs = 25_000): Promise<HistoryItem> {
  const giveUp = performance.now() + realLimitMs;
  let stillSince = performance.now();
  while (r.item().status === "generating" && performance.now() < giveUp) {
    // An answer nobody reads must not stop the clock for good.
    if (vi.getTimerCount() > 0 && (wire.count === 0 || performance.now() - stillSince > 5_000)) {
      stillSince = performance.now();
      await vi.advanceTimersToNextTimerAsync();
    } else {
      await realTick();
    }
  }
  // The completion's own writes (preview downloads) may still be under way.
  await untilReal(() => r.nodeNow("gen").isGenerating === false);
  return r.item();
}

let failedPreviews: string[];
const onFailed = (e: Event) => failedPreviews.push((e as CustomEvent<{ previewNodeId: string }>).detail.previewNodeId);

beforeEach(async () => {
  await fakeScope.clearRequests();
  failedPreviews = [];
  window.addEventListener("previewGenerateFailed", onFailed);
  for (const level of ["log", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  wire = { count: 0 };
  onRequest = undefined;
  countRequests();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
});
afterEach(() => {
  vi.useRealTimers();
  window.removeEventListener("previewGenerateFailed", onFailed);
  vi.restoreAllMocks();
});

describe("a polled task", () => {
  it("running then succeeded: item completed with the URL and its asset, node released, preview filled", async () => {
    const r = run();
    const url = `${MEDIA}/media/image.png`;
    await script("relay", `/v1/images/tasks/${r.taskId}`, [running("30%"), { json: { status: "SUCCESS", data: { data: [{ url }] } } }]);
    startPolling(r, r.taskId);
    expect(await untilEnded(r)).toMatchObject({ status: "completed", progress: 100, url, _assetId: r.taskId });
    expect(r.nodeNow("gen")).toMatchObject({ isGenerating: false, content: url, settings: { isGenerating: false, progress: 100, error: null } });
    await untilReal(() => !!r.nodeNow("pv").content);
    expect(r.nodeNow("pv")).toMatchObject({ previewType: "image" });
    expect(r.nodeNow("pv").content).not.toBe("");
    const asked = await fakeScope.requests();
    expect(asked.map((q) => [q.method, q.headers.authorization])).toEqual([["GET", `Bearer ${KEY}`], ["GET", `Bearer ${KEY}`]]);
  });

  it("failed with a reason: the reply's error text, with settings, and the auto-created preview told", async () => {
    const r = run({}, { _autoCreatedPreviewId: "auto-pv" });
    await script("relay", `/v1/images/tasks/${r.taskId}`, [running(), { json: { status: "FAILURE", fail_reason: "内容违规" } }]);
    startPolling(r, r.taskId);
    expect(await untilEnded(r)).toMatchObject({ status: "failed", progress: 0, errorMsg: "内容违规" });
    expect(r.nodeNow("gen")).toMatchObject({ isGenerating: false, errorMsg: "内容违规", settings: { isGenerating: false, progress: 0, error: "内容违规" } });
    expect(failedPreviews).toEqual(["auto-pv"]);
  });

  it("completed without a result URL fails like a failed task instead of staying generating", async () => {
    const r = run({}, { _autoCreatedPreviewId: "auto-pv" });
    await script("relay", `/v1/images/tasks/${r.taskId}`, [{ json: { status: "completed", data: {} } }]);
    startPolling(r, r.taskId);
    expect(await untilEnded(r)).toMatchObject({ status: "failed", errorMsg: NO_RESULT_URL });
    expect(r.nodeNow("gen").settings).toMatchObject({ isGenerating: false, error: NO_RESULT_URL });
    expect(failedPreviews).toEqual(["auto-pv"]);
  });

  it("never ending: fails after 20 minutes, without touching the node's settings", async () => {
    const r = run({ isVideoGeneration: true, currentModel: "sora-2" });
    await script("relay", `/v2/videos/generations/${r.taskId}`, [running()]);
    const started = Date.now();
    startPolling(r, r.taskId);
    expect(await untilEnded(r)).toMatchObject({ status: "failed", errorMsg: TIME_LIMIT_TEXT });
    expect(Date.now() - started).toBeGreaterThan(1_200_000);
    expect(r.nodeNow("gen").settings.error).toBeUndefined();
    expect(failedPreviews).toEqual([]);
  }, 30_000);

  it("cancelled from the history: fails at its next poll, and the provider is asked no more", async () => {
    installCancelPollingListener();
    const r = run();
    await script("relay", `/v1/images/tasks/${r.taskId}`, [running()]);
    startPolling(r, r.taskId);
    while ((await fakeScope.requests()).length < 2) {
      if (vi.getTimerCount() > 0) await vi.advanceTimersToNextTimerAsync();
      else await realTick();
    }
    dispatchFrameEvent("cancelPolling", { taskId: r.taskId });
    expect(await untilEnded(r)).toMatchObject({ status: "failed", errorMsg: CANCELLED_TEXT });
    expect(await fakeScope.requests()).toHaveLength(2);
  });

  it("network errors and unreadable replies only cost a poll", async () => {
    const r = run();
    await script("relay", `/v1/images/tasks/${r.taskId}`, [{ reset: true }, { text: "<html>busy</html>" }, { status: 502, json: { status: "SUCCESS", url: `${MEDIA}/media/image.png` } }]);
    startPolling(r, r.taskId);
    expect(await untilEnded(r)).toMatchObject({ status: "completed", url: `${MEDIA}/media/image.png` });
  });

  it("spaces 25 image polls 1.6 s apart for the first 20 gaps, 3 s after", async () => {
    const r = run();
    const sent: number[] = [];
    onRequest = (url) => void (url.includes("/v1/images/tasks/") && sent.push(Date.now()));
    await script("relay", `/v1/images/tasks/${r.taskId}`, [...Array<FakeAnswer>(24).fill(running()), { json: { status: "FAILED" } }]);
    startPolling(r, r.taskId);
    await untilEnded(r);
    const gaps = sent.slice(1).map((t, i) => t - sent[i]!);
    expect(gaps).toEqual([...Array<number>(20).fill(1_600), ...Array<number>(4).fill(3_000)]);
  });

  it.each<[string, unknown[], number[]]>([
    ["45 after 30 is written, 50 after 45 is not", ["30%", "45%", "50%"], [30, 45]],
    ["5, 10, 15, 20 from the start never are", [5, 10, 15, 20], []],
    ["100 always is", [5, 12, 100], [100]],
  ])("writes progress only when it moved by 10, or reached 0 or 100: %s", async (_name, progress, expected) => {
    const r = run();
    const written: unknown[] = [];
    const updateNodeSettings = r.updateNodeSettings;
    r.updateNodeSettings = (id, p) => {
      updateNodeSettings(id, p);
      if (Object.keys(p).length === 1) written.push(p.progress);
    };
    await script("relay", `/v1/images/tasks/${r.taskId}`, [...progress.map(running), { json: { status: "FAILED" } }]);
    startPolling(r, r.taskId);
    await untilEnded(r);
    expect(written).toEqual(expected);
  });
});

describe("Veo official completion", () => {
  const veo = (uri: unknown) => ({ json: { done: true, response: { odd: { deeper: { url: uri } } } } });

  it.each([
    ["on the run's own host, with the key", "127.0.0.1", KEY],
    ["on a foreign host, without it", "localhost", undefined],
  ])("fetches a deep video URI %s", async (_name, host, key) => {
    const r = run({ isVideoGeneration: true, currentModel: "veo-3.1-official", baseUrl: GEMINI });
    const uri = `${RELAY.replace("127.0.0.1", host)}/files/${r.taskId}.mp4`;
    await script(GEMINI_HOST, `/v1beta/operations/${r.taskId}`, [{ json: { done: false } }, veo(uri)]);
    await script("relay", `/files/${r.taskId}.mp4`, [{ base64: Buffer.from("video-bytes").toString("base64"), headers: { "content-type": "video/mp4" } }]);
    // The page's asset database cannot keep blobs under jsdom: the store hands back its display URL.
    vi.spyOn(assetStore, "getAssetUrl").mockImplementation(async (id) => (id === `${r.taskId}_video` ? "blob:stored-video" : null));
    startPolling(r, `/operations/${r.taskId}`);
    expect(await untilEnded(r)).toMatchObject({ status: "completed", url: "blob:stored-video", _assetId: `${r.taskId}_video` });
    const asked = await fakeScope.requests();
    expect(asked[0]!.headers["x-goog-api-key"]).toBe(KEY);
    expect(asked.find((q) => q.path.startsWith("/files/"))!.headers["x-goog-api-key"]).toBe(key);
  });

  it("fails a completion without any video address", async () => {
    const r = run({ isVideoGeneration: true, currentModel: "veo-3.1-official", baseUrl: GEMINI });
    await script(GEMINI_HOST, `/v1beta/operations/${r.taskId}`, [{ json: { done: true, response: {} } }]);
    startPolling(r, `operations/${r.taskId}`);
    expect(await untilEnded(r)).toMatchObject({ status: "failed", errorMsg: VEO_NO_VIDEO_URL });
  });
});

describe("family completions through the loop", () => {
  it("Hailuo: the file's download link from the run's base, fetched with the Bearer key", async () => {
    const r = run({ isVideoGeneration: true, currentModel: "hailuo-2.3" });
    const url = `${MEDIA}/media/video.mp4`;
    await script("relay", "/minimax/v1/query/video_generation", [{ json: { status: "Success", file_id: 77, base_resp: { status_code: 0 } } }]);
    await script("relay", "/minimax/v1/files/retrieve", [{ json: { file: { download_url: url }, base_resp: { status_code: 0 } } }]);
    startPolling(r, "h 1");
    expect(await untilEnded(r)).toMatchObject({ status: "completed", url });
    const asked = await fakeScope.requests();
    expect(asked.map((q) => [q.path, q.query])).toEqual([
      ["/minimax/v1/query/video_generation", { task_id: "h 1" }], ["/minimax/v1/files/retrieve", { file_id: "77" }],
    ]);
    expect(asked[1]!.headers.authorization).toBe(`Bearer ${KEY}`);
  });

  it("Grsai: a POST with the id, succeeded without a URL goes on polling", async () => {
    const r = run({ currentModel: "grsai-nano-banana-pro", baseUrl: `${fakeScope.endpoints.GRSAI_BASE_URL}/` });
    const url = `${MEDIA}/media/image.png`;
    await script("grsai", "/v1/draw/result", [{ json: { code: 0, data: { status: "Succeeded", results: [] } } }, { json: { code: 0, data: { status: "SUCCEEDED", results: [{ url }] } } }]);
    startPolling(r, "g-1");
    expect(await untilEnded(r)).toMatchObject({ status: "completed", url });
    const asked = await fakeScope.requests();
    expect(asked.slice(0, 2).map((q) => [q.method, q.json])).toEqual([["POST", { id: "g-1" }], ["POST", { id: "g-1" }]]);
  });

  it("Seedance: stored before it completes, the item holding its asset id", async () => {
    const r = run({ isVideoGeneration: true, currentModel: "seedance-1.5-pro" });
    const url = `${MEDIA}/media/video.mp4`;
    await script("relay", "/api/v3/contents/generations/tasks/s-1", [{ json: { status: "running" } }, { json: { status: "succeeded", content: { video_url: url } } }]);
    startPolling(r, "s-1");
    expect(await untilEnded(r)).toMatchObject({ status: "completed", url, _assetId: r.taskId });
    expect(r.nodeNow("gen").content).toBe(url);
  });

  it("Kling: the first video of the task record", async () => {
    const r = run({ isVideoGeneration: true, currentModel: "kling-v2-6" });
    const url = `${MEDIA}/media/video.mp4`;
    await script("relay", "/kling/v1/videos/text2video/k-1", [{ json: { data: { task_status: "processing" } } }, { json: { data: { task_status: "SUCCEED", task_result: { videos: [{ url }] } } } }]);
    startPolling(r, "k-1");
    expect(await untilEnded(r)).toMatchObject({ status: "completed", url });
  });
});

it("asks video and Midjourney runs less often than image runs", () => {
  expect([0, 19, 20, 49, 50].map((n) => pollInterval(n, false))).toEqual([800, 800, 1_500, 1_500, 3_000]);
  expect([0, 14, 15, 44, 45].map((n) => pollInterval(n, true))).toEqual([2_000, 2_000, 3_000, 3_000, 5_000]);
});
