import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createScope, type FakeAnswer, type FakeScope } from "../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../common/modelConfig";
import type { NodeRecord } from "../common/records";
import { createEditorStore, type EditorStore } from "../editor/store";
import { assetStore } from "../media";
import { freshIndexedDb, until } from "../media/test-support";
import { fakeScope } from "../test-fakes";
import { MUSIC_FAILED, MUSIC_TIMEOUT, NO_IDS, NO_LYRICS, NO_MUSIC_DESCRIPTION, NO_MUSIC_KEY } from "./musicRun";
import { useGeneration } from "./useGeneration";

let scope: FakeScope;
let store: EditorStore;
let ids: number;
let pauses: number[];

beforeEach(async () => {
  freshIndexedDb();
  scope = await createScope(fakeScope.origin);
  store = createEditorStore({ storage: null });
  ids = 0;
  pauses = [];
  vi.spyOn(window, "alert").mockImplementation(() => {});
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(async () => {
  vi.restoreAllMocks();
  await scope.remove();
});

const KEY = "sk-music-secret";
const relay = () => scope.endpoints.DEFAULT_BASE_URL;
// Songs are served by the file's own scope, so tables of them can be built before a test starts.
const files = `${fakeScope.endpoints.DEFAULT_BASE_URL}/files`;
const entry = (over: Partial<ModelConfig> = {}): ModelConfig => ({ id: "suno-any", provider: "Suno", modelName: "suno", type: "Music", key: KEY, url: `${relay()}//`, ...over });
const musicNode = (settings: Record<string, unknown> = {}, prompt = "a calm piano song"): NodeRecord => ({
  id: "m", type: "gen-music", x: 0, y: 0, width: 300, height: 300, content: "", prompt, nodeName: "Music 1", settings,
});

function mount(n: NodeRecord, configs: ModelConfig[] = [entry()], globalApiKey = "") {
  store.getState().setNodes([n]);
  const s = () => store.getState();
  const { result } = renderHook(() => useGeneration({
    apiConfigs: configs, globalApiKey, connections: [], nodes: s().nodes, nodesMap: new Map(s().nodes.map((x) => [x.id, x])),
    updateNode: s().updateNode, updateNodeSettings: s().updateNodeSettings, setHistory: s().setHistory,
    getConnectedInputImages: () => [], getConnectedImageForInput: () => null, generateId: () => `run-${++ids}`,
    getLatest: () => ({ nodes: s().nodes, connections: [] }),
    pause: (ms) => (pauses.push(ms), Promise.resolve()),
  }));
  return (target = n) => act(() => result.current.generate(target));
}
const node = () => store.getState().nodes[0];
const history = () => store.getState().history;
const submitted = (json: unknown, status = 200) => scope.script({ family: "relay", method: "POST", path: "/suno/generate", answers: [{ status, json }] });
const polls = (path: string, answers: FakeAnswer[]) => scope.script({ family: "relay", method: "GET", path, answers });
const gets = async (path: string) => (await scope.requests()).filter((r) => r.method === "GET" && r.path === path);
const song = (id: string, status: string, title = `Song ${id}`, extra: Record<string, unknown> = {}) => ({
  id, status, title, audio_url: status.toLowerCase() === "complete" ? `${files}/${id}.mp3` : undefined, duration: 61.5,
  metadata: { prompt: `[Verse] ${id}` }, ...extra,
});
const task = (status: string, extra: Record<string, unknown> = {}) => ({ json: { code: "success", data: { status, ...extra } } });
const audioFiles = () => fakeScope.script({ family: "relay", method: "GET", path: "/files/:name", answers: [{ base64: Buffer.from("ID3-fake-audio").toString("base64"), headers: { "content-type": "audio/mpeg" } }] });

describe("music run: checks before anything is sent", () => {
  it.each([
    ["an empty description", musicNode({}, "  "), {}, NO_MUSIC_DESCRIPTION],
    ["custom mode without lyrics", musicNode({ mode: "custom", lyrics: " " }), {}, NO_LYRICS],
    ["extend mode without lyrics", musicNode({ mode: "extend" }), {}, NO_LYRICS],
    ["no key anywhere", musicNode(), { key: "" }, NO_MUSIC_KEY],
  ])("alerts for %s", async (_name, n, over, alert) => {
    await mount(n, [entry(over)])();
    expect(window.alert).toHaveBeenCalledWith(alert);
    expect(await scope.requests()).toEqual([]);
    expect(history()).toEqual([]);
    expect(node()?.isGenerating).toBeFalsy();
  });
});

describe("music run: submission", () => {
  it.each([
    ["a refused submission", { status: 401, json: { error: "bad key" } }, 'HTTP 401: {"error":"bad key"}'],
    ["an answer without ids", { status: 200, json: { data: [] } }, `${NO_IDS}{"task_id":"","clip_ids":[]}`],
  ])("ends %s with the error on the node and no item", async (_name, reply, message) => {
    await submitted(reply.json, reply.status);
    await mount(musicNode())();
    expect(node()).toMatchObject({ isGenerating: false, errorMsg: message });
    expect(node()?.settings.isGenerating).toBe(false);
    expect(history()).toEqual([]);
  });

  it("sends the extend request with the global key when the entry has none, continuing the node's clip", async () => {
    await submitted({ task_id: "t-ext" });
    await polls("/suno/fetch/t-ext", [task("FAILED", { fail_reason: "stop" })]);
    const n = musicNode({ mode: "extend", lyrics: "la la", tags: "pop", model: "suno-v3.5", clipId: "old-clip", continueAt: 42, isInstrumental: false });
    await mount(n, [entry({ key: "" })], "sk-global")();
    const [sent] = (await scope.requests()).filter((r) => r.method === "POST");
    expect(sent?.headers.authorization).toBe("Bearer sk-global");
    expect(sent?.json).toMatchObject({ prompt: "la la", mv: "chirp-v3-5", tags: "pop", title: "", continue_at: 42, continue_clip_id: "old-clip", task: "extend", make_instrumental: false });
    expect(history()[0]).toMatchObject({ prompt: "la la", modelName: "suno-v3.5" });
  });

  it("takes the model's own entry over an earlier Suno entry, and any Suno entry when the model has none", async () => {
    await submitted({ task_id: "t-entry" });
    await polls("/suno/fetch/t-entry", [task("failed")]);
    const configs = [entry({ id: "suno-v3.0", key: "sk-other" }), entry({ id: "suno-v5", key: "sk-own" })];
    await mount(musicNode({ model: "suno-v5" }), configs)();
    await mount(musicNode({ model: "suno-v4" }), configs)();
    const sent = (await scope.requests()).filter((r) => r.method === "POST");
    expect(sent.map((r) => [r.headers.authorization, (r.json as { mv?: string }).mv])).toEqual([["Bearer sk-own", "chirp-v5"], ["Bearer sk-other", "chirp-v4"]]);
  });
});

describe("music run: task mode", () => {
  it("polls through errors and queued answers, then records both songs and stores them", async () => {
    await audioFiles();
    await submitted({ task_id: "t1", clip_ids: ["a", "b"] });
    await polls("/suno/fetch/t1", [
      { status: 500, text: "busy" },
      task("queued", { progress: "30%" }),
      task("Complete", { progress: "100%", data: [song("a", "complete"), song("b", "COMPLETE", "", { duration: undefined, metadata: { duration: 70 } })] }),
    ]);
    await mount(musicNode({ model: "suno-v4.5", title: "Fallback title", lyrics: "node lyrics" }))();

    expect(await gets("/suno/feed/a,b")).toEqual([]);
    const fetches = await gets("/suno/fetch/t1");
    expect(fetches).toHaveLength(3);
    expect(fetches.every((r) => r.headers.authorization === `Bearer ${KEY}`)).toBe(true);
    expect(pauses).toEqual([1000, 1000, 1000, 1000]);
    const a = `${files}/a.mp3`;
    expect(node()).toMatchObject({ isGenerating: false, content: a });
    expect(node()?.settings).toMatchObject({ clipId: "a", audioUrl: a, generatedLyrics: "[Verse] a", musicTitle: "Song a", duration: 61.5, generationProgress: 100 });
    const [second, first] = history();
    expect(history()).toHaveLength(2);
    expect(first).toMatchObject({ id: "run-1", type: "audio", url: a, audioUrl: a, status: "completed", progress: 100, _assetId: "a", musicTitle: "Song a" });
    expect(first).not.toHaveProperty("remoteTaskId");
    expect(first).not.toHaveProperty("clipId");
    expect(second).toMatchObject({ id: "run-2", _assetId: "b", duration: 70, musicTitle: "Fallback title", lyrics: "node lyrics" });
    await until(async () => (await assetStore.hasAsset("a")) && (await assetStore.hasAsset("b")), 5000);
    const logged = [console.log, console.warn, console.error].flatMap((f) => vi.mocked(f).mock.calls).map((c) => JSON.stringify(c)).join("\n");
    expect(logged + JSON.stringify(history())).not.toContain(KEY);
  });

  it.each([
    ["its fail_reason", { fail_reason: "content policy" }, {}, "content policy"],
    ["the answer's message", {}, { message: "quota exceeded" }, "quota exceeded"],
    ["the default text", {}, {}, MUSIC_FAILED],
  ])("a failed task ends with %s", async (_name, taskFields, answerFields, message) => {
    await submitted({ task_id: "t2" });
    await polls("/suno/fetch/t2", [{ json: { ...answerFields, data: { status: "error", ...taskFields } } }]);
    await mount(musicNode())();
    expect(node()).toMatchObject({ isGenerating: false, errorMsg: message });
    expect(history()[0]).toMatchObject({ id: "run-1", status: "failed", errorMsg: message, remoteTaskId: "t2" });
  });

  it("a task that never finishes times out at the 120th poll, the spacing growing with the count", async () => {
    await submitted({ task_id: "t3" });
    await polls("/suno/fetch/t3", [task("queued")]);
    await mount(musicNode())();
    expect(await gets("/suno/fetch/t3")).toHaveLength(120);
    // Each poll waits once before and once after: pauses 2k and 2k+1 space polls k and k+1.
    expect(pauses).toHaveLength(239);
    expect([pauses[0], pauses[58], pauses[60], pauses[118], pauses[120], pauses[238]]).toEqual([1000, 1000, 2000, 2000, 3000, 3000]);
    expect(node()).toMatchObject({ isGenerating: false, errorMsg: MUSIC_TIMEOUT });
    expect(history()[0]).toMatchObject({ status: "failed", errorMsg: MUSIC_TIMEOUT });
  });
});

describe("music run: clip mode", () => {
  it("waits for every clip, whichever poll it finishes at, and records them all", async () => {
    await audioFiles();
    await submitted({ clips: [{ id: "c1" }, { id: "c2" }] });
    await polls("/suno/feed/c1,c2", [
      { json: [song("c1", "streaming"), song("c2", "queued")] },
      { json: { data: [song("c1", "complete"), song("c2", "streaming")] } },
      { json: [song("c1", "complete"), song("c2", "Complete")] },
    ]);
    await mount(musicNode())();
    expect(await gets("/suno/feed/c1,c2")).toHaveLength(3);
    expect(history().map((h) => [h.id, h.clipId, h._assetId, h.status])).toEqual([["run-2", "c2", "c2", "completed"], ["run-1", "c1", "c1", "completed"]]);
    expect(node()).toMatchObject({ isGenerating: false, content: `${files}/c1.mp3` });
    expect(node()?.settings.clipId).toBe("c1");
    await until(async () => (await assetStore.hasAsset("c1")) && (await assetStore.hasAsset("c2")), 5000);
  });

  it.each([
    ["one clip failed", [song("c1", "complete"), song("c2", "error")], ["run-1"], undefined],
    ["every clip failed", [song("c1", "failed"), song("c2", "ERROR")], ["run-1"], MUSIC_FAILED],
  ])("ends when %s", async (_name, clips, items, errorMsg) => {
    await submitted({ clip_ids: ["c1", "c2"] });
    await polls("/suno/feed/c1,c2", [{ json: clips }]);
    await mount(musicNode())();
    expect(history().map((h) => h.id)).toEqual(items);
    expect(history()[0]?.status).toBe(errorMsg ? "failed" : "completed");
    expect(node()).toMatchObject({ isGenerating: false, errorMsg });
  });

  it("at the poll limit records the songs that did finish", async () => {
    await submitted({ clip_ids: ["c1", "c2"] });
    await polls("/suno/feed/c1,c2", [{ json: [song("c1", "complete"), song("c2", "streaming")] }]);
    await mount(musicNode())();
    expect(history()).toEqual([expect.objectContaining({ id: "run-1", status: "completed", clipId: "c1" })]);
    expect(node()).toMatchObject({ isGenerating: false, content: `${files}/c1.mp3` });
    expect(node()?.errorMsg).toBeUndefined();
  });
});

describe("music run: stem results", () => {
  const stems = () => [vocals(), instrumental()] as const;
  const vocals = () => song("v", "complete", "Night (Vocals)", { metadata: { type: "stem", stem_from_id: "orig" } });
  const instrumental = () => song("i", "complete", "Night (Instrumental)", { metadata: { type: "stem", stem_from_id: "orig" } });
  it.each([
    ["task mode", { task_id: "t-stem" }, "/suno/fetch/t-stem", (v: unknown, i: unknown): FakeAnswer[] => [task("complete", { data: [i, v] })]],
    ["clip mode", { clip_ids: ["i", "v"] }, "/suno/feed/i,v", (v: object, i: unknown): FakeAnswer[] => [{ json: [i, { ...v, status: "streaming" }] }, { json: [i, v] }]],
  ])("in %s fill the stem settings, not the song, and record both parts", async (_name, reply, path, answers) => {
    const [v, i] = stems();
    await submitted(reply);
    await polls(path, answers(v, i));
    await mount(musicNode())();
    expect(node()?.settings).toMatchObject({
      stemVocalsUrl: `${files}/v.mp3`, stemInstrumentalUrl: `${files}/i.mp3`, stemVocalsTitle: "Night (Vocals)", stemInstrumentalTitle: "Night (Instrumental)",
    });
    expect(node()).toMatchObject({ isGenerating: false, content: "" });
    expect(node()?.settings.clipId).toBeUndefined();
    expect(history().map((h) => [h.id, h._assetId, h.status])).toEqual([["run-2", "v", "completed"], ["run-1", "i", "completed"]]);
  });
});
