import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeAnswer } from "../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../common/modelConfig";
import { fakeScope } from "../test-fakes";
import { ApiService, musicModelVersion, type MusicParams } from "./musicService";

const BASE = fakeScope.endpoints.DEFAULT_BASE_URL;
const OTHER_BASE = fakeScope.endpoints.BACKUP_BASE_URL;
const KEY = "sk-music-instance";

let service: ApiService;
let logged: { level: string; line: string }[] = [];

beforeEach(async () => {
  await fakeScope.clearRequests();
  service = new ApiService();
  service.updateConfig(`${BASE}//`, KEY);
  logged = [];
  for (const level of ["log", "info", "warn", "error", "debug"] as const) {
    vi.spyOn(console, level).mockImplementation((...parts: unknown[]) => {
      logged.push({ level, line: parts.map((p) => (typeof p === "string" ? p : JSON.stringify(p))).join(" ") });
    });
  }
});
afterEach(() => vi.restoreAllMocks());

const script = (method: string, path: string, ...answers: FakeAnswer[]) =>
  fakeScope.script({ family: "relay", method, path, answers: answers.length ? answers : [{ json: { ok: true } }] });

async function onlyRequest() {
  const requests = await fakeScope.requests();
  expect(requests).toHaveLength(1);
  return requests[0]!;
}

describe("musicModelVersion", () => {
  it.each([
    ["suno-v3.0", "chirp-v3-0"],
    ["suno-v3.5", "chirp-v3-5"],
    ["suno-v4.5-plus", "chirp-v4-5"],
    ["suno-v5", "chirp-v5"],
    ["suno-v4", "chirp-v4"],
    ["suno", "chirp-v4"],
    // Tested in order: the first listed version found wins.
    ["suno-v3.5-v5", "chirp-v3-5"],
  ])("%s gives %s", (model, mv) => expect(musicModelVersion(model)).toBe(mv));
});

describe("generateMusic request bodies", () => {
  it.each<[string, MusicParams, Record<string, unknown>]>([
    [
      "instrumental inspiration",
      { mode: "inspiration", prompt: "rainy jazz", tags: "ignored", make_instrumental: true, model: "suno-v3.5" },
      { gpt_description_prompt: "rainy jazz", mv: "chirp-v3-5", prompt: "", make_instrumental: true },
    ],
    [
      "instrumental custom (keeps the switch)",
      { mode: "custom", tags: "lofi", title: "T", make_instrumental: true, model: "suno-v4.5" },
      {
        prompt: "", tags: "lofi", mv: "chirp-v4-5", title: "T", continue_clip_id: null, continue_at: null,
        infill_start_s: null, infill_end_s: null, make_instrumental: true,
      },
    ],
    [
      "instrumental extend with an infill",
      { mode: "extend", make_instrumental: true, continue_clip_id: "c1", continue_at: 0, infill_start_s: 3, infill_end_s: 9, task: "extend" },
      {
        prompt: "", tags: "", mv: "chirp-v4", title: "", continue_clip_id: "c1", continue_at: 0,
        infill_start_s: 3, infill_end_s: 9, make_instrumental: true,
      },
    ],
    [
      "sung custom",
      { mode: "custom", prompt: "[Verse] la", tags: "pop", title: "Song", model: "suno-v5" },
      { prompt: "[Verse] la", mv: "chirp-v5", title: "Song", tags: "pop", continue_at: 0, continue_clip_id: "", make_instrumental: false },
    ],
    [
      "sung extend",
      { mode: "extend", prompt: "more", continue_clip_id: "c9", continue_at: 42.5, task: "extend", make_instrumental: false },
      { prompt: "more", mv: "chirp-v4", title: "", tags: "", continue_at: 42.5, continue_clip_id: "c9", task: "extend", make_instrumental: false },
    ],
    [
      "sung with another task and a caller's own mv",
      { mode: "custom", task: "cover", model: "suno-v3.0", mv: "chirp-v5" } as MusicParams,
      { prompt: "", mv: "chirp-v3-0", title: "", tags: "", continue_at: 0, continue_clip_id: "", make_instrumental: false },
    ],
  ])("%s", async (_, params, body) => {
    await script("POST", "/suno/generate", { json: { task_id: "t" } });
    await expect(service.generateMusic(params)).resolves.toEqual({ success: true, data: { task_id: "t" } });
    const request = await onlyRequest();
    expect(request.path).toBe("/suno/generate");
    expect(request.json).toStrictEqual(body);
    expect(request.headers["content-type"]).toBe("application/json");
    expect(request.headers.authorization).toBe(`Bearer ${KEY}`);
  });
});

describe("generateMusic reply reading", () => {
  const clips = [{ id: "c1", status: "submitted" }, { id: "" }, { id: "c2" }];
  it.each<[string, FakeAnswer, unknown]>([
    ["a clips array", { json: { clips, task_id: "ignored" } }, { task_id: "", clip_ids: ["c1", "c2"], clips }],
    ["clips without ids fall to the task id", { json: { clips: [{ status: "x" }], task_id: "t0" } }, { task_id: "t0" }],
    ["data as a text", { json: { code: "success", data: "t1" } }, { task_id: "t1" }],
    ["data as an array", { json: { data: ["a", "b"] } }, { task_id: "", clip_ids: ["a", "b"] }],
    ["a bare text", { json: "t2" }, { task_id: "t2" }],
    ["a bare array", { json: ["c3"] }, { task_id: "", clip_ids: ["c3"] }],
    ["taskId as a number", { json: { taskId: 7 } }, { task_id: "7" }],
    ["an id", { json: { data: null, id: "t3" } }, { task_id: "t3" }],
    ["clipIds", { json: { clip_ids: [], clipIds: ["c4"] } }, { task_id: "", clip_ids: ["c4"] }],
  ])("%s", async (_, answer, data) => {
    await script("POST", "/suno/generate", answer);
    await expect(service.generateMusic({ mode: "custom", prompt: "p" })).resolves.toEqual({ success: true, data });
  });

  it("logs the clips it found", async () => {
    await script("POST", "/suno/generate", { json: { clips } });
    await service.generateMusic({ mode: "custom", prompt: "p" });
    expect(logged.map((l) => l.line)).toEqual([`[generateMusic] Got clips array, extracted clip_ids: ["c1","c2"]`]);
  });

  it("an unreadable reply fails with its first 200 characters, logged without the key", async () => {
    const reply = { message: "queued", detail: "x".repeat(300) };
    await script("POST", "/suno/generate", { json: reply });
    await expect(service.generateMusic({ mode: "custom", prompt: "p" })).resolves.toEqual({
      success: false,
      error: `无法解析 API 响应: ${JSON.stringify(reply).slice(0, 200)}...`,
    });
    expect(logged).toEqual([{ level: "error", line: `[generateMusic] Failed to parse response: ${JSON.stringify(reply)}` }]);
  });

  it("a refused request comes back as it was", async () => {
    await script("POST", "/suno/generate", { status: 401, text: "invalid token" });
    await expect(service.generateMusic({ mode: "custom", prompt: "p" })).resolves.toEqual({ success: false, error: "HTTP 401: invalid token" });
    expect(logged).toEqual([]);
  });
});

describe("extendMusic", () => {
  it("posts the caller's fields with the model's mv", async () => {
    await script("POST", "/suno/submit/music", { json: { data: "t5" } });
    const params = { mode: "extend", prompt: "p", title: "T", tags: "rock", continue_at: 12, continue_clip_id: "c1", task: "extend", make_instrumental: false, model: "suno-v4.5" } as const;
    await expect(service.extendMusic(params)).resolves.toEqual({ success: true, data: { task_id: "t5" } });
    expect((await onlyRequest()).json).toStrictEqual({
      prompt: "p", mv: "chirp-v4-5", title: "T", tags: "rock", continue_at: 12, continue_clip_id: "c1", task: "extend", make_instrumental: false,
    });
  });

  it.each<[string, FakeAnswer, unknown]>([
    ["a text", { json: "t6" }, { success: true, data: { task_id: "t6" } }],
    ["another shape unchanged", { json: { task_id: "t7" } }, { success: true, data: { task_id: "t7" } }],
    ["a clip list unchanged", { json: { data: [{ id: "c" }] } }, { success: true, data: { data: [{ id: "c" }] } }],
    ["a failure unchanged", { status: 500, text: "boom" }, { success: false, error: "HTTP 500: boom" }],
  ])("reads %s", async (_, answer, result) => {
    await script("POST", "/suno/submit/music", answer);
    await expect(service.extendMusic({ mode: "extend" })).resolves.toEqual(result);
  });
});

describe("operations", () => {
  it("send their methods, paths and bodies, with ids percent-encoded", async () => {
    await script("*", "/*", { json: { ok: true } });
    const calls: [() => Promise<unknown>, string, string, unknown][] = [
      [() => service.chatCompletion({ model: "gpt-4o", messages: [] }), "POST", "/v1/chat/completions", { model: "gpt-4o", messages: [] }],
      [() => service.getMusicTaskStatus("t/1"), "GET", "/suno/fetch/t%2F1", null],
      [() => service.getMusicByClipIds(["a b", "c,d"]), "GET", "/suno/feed/a%20b,c%2Cd", null],
      [() => service.getBackendTaskStatus("t?2"), "GET", "/v1/tasks/t%3F2", null],
      [() => service.getAudioUploadSignature(""), "POST", "/suno/uploads/audio", { extension: "mp3" }],
      [() => service.getAudioUploadSignature("wav"), "POST", "/suno/uploads/audio", { extension: "wav" }],
      [() => service.reportUploadFinish("u#1", "song.wav"), "POST", "/suno/uploads/audio/u%231/upload-finish", { upload_type: "file_upload", upload_filename: "song.wav" }],
      [() => service.getUploadStatus("u1"), "GET", "/suno/uploads/audio/u1", null],
      [() => service.initializeAudioClip("u1"), "POST", "/suno/uploads/audio/u1/initialize-clip", {}],
      [() => service.getMusicTiming("c 1"), "GET", "/suno/act/timing/c%201", null],
    ];
    for (const [call] of calls) await expect(call()).resolves.toEqual({ success: true, data: { ok: true } });
    const requests = await fakeScope.requests();
    expect(requests.map((r) => [r.method, r.path, r.json])).toEqual(calls.map(([, method, path, body]) => [method, path, body]));
    // Every one carries the key and the JSON content type, a GET too.
    for (const r of requests) expect([r.headers.authorization, r.headers["content-type"]]).toEqual([`Bearer ${KEY}`, "application/json"]);
  });
});

describe("configuration and transport", () => {
  const entry = (id: string, url: string, key: string): ModelConfig => ({ id, provider: "suno", modelName: id, type: "Music", key, url });

  it("replaces only with non-empty values and trims the base", () => {
    expect(service.baseUrl).toBe(BASE);
    service.updateConfig("", "", []);
    expect([service.baseUrl, service.apiKey, service.configs]).toEqual([BASE, KEY, []]);
  });

  it("takes a model entry's relay and key, and a caller's own target over both", async () => {
    service.updateConfig(undefined, undefined, [entry("suno-v5", `${OTHER_BASE}/`, "sk-entry"), entry("suno-v4", "", "")]);
    expect([service.getBaseUrl("suno-v5"), service.getApiKey("suno-v5")]).toEqual([OTHER_BASE, "sk-entry"]);
    expect([service.getBaseUrl("suno-v4"), service.getApiKey("suno-v4"), service.getApiKey("unknown")]).toEqual([BASE, KEY, KEY]);
    await script("GET", "/suno/fetch/:id");
    await fakeScope.script({ family: "backup-relay", method: "GET", path: "/suno/fetch/:id", answers: [{ json: { ok: true } }] });
    await service.getMusicTaskStatus("t", "suno-v5");
    await service.getMusicTaskStatus("t", "suno-v5", { baseUrl: `${BASE}/`, apiKey: "sk-caller" });
    await service.getMusicTaskStatus("t", "suno-v5", { apiKey: "sk-caller" });
    const requests = await fakeScope.requests();
    expect(requests.map((r) => [r.family, r.headers.authorization])).toEqual([
      ["backup-relay", "Bearer sk-entry"],
      ["relay", "Bearer sk-caller"],
      ["backup-relay", "Bearer sk-caller"],
    ]);
  });

  it("lets the request's own headers win", async () => {
    await script("GET", "/v1/tasks/:id");
    await service.request("/v1/tasks/t", { headers: { authorization: "Bearer sk-own", "X-Extra": "1" } });
    const { headers } = await onlyRequest();
    expect([headers.authorization, headers["content-type"], headers["x-extra"]]).toEqual(["Bearer sk-own", "application/json", "1"]);
  });

  it.each<[string, FakeAnswer | undefined, RegExp]>([
    ["an HTTP failure names its status and text", { status: 503, text: "busy, retry" }, /^HTTP 503: busy, retry$/],
    ["a reply that is not JSON gives the parse error", { text: "<html>oops</html>" }, /JSON/],
    ["a dropped connection gives the fetch error", { reset: true }, /fetch failed/],
  ])("%s", async (_, answer, error) => {
    if (answer) await script("GET", "/suno/feed/:ids", answer);
    const result = await service.getMusicByClipIds(["c1"]);
    expect(result.success).toBe(false);
    expect(!result.success && result.error).toMatch(error);
  });
});
