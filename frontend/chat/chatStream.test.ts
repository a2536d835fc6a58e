// The streaming reader against real answers of the fake provider server, plus a stream of bytes
// built here for the cut-at-every-byte table.
import { afterEach, describe, expect, it, vi } from "vitest";
import { ssePieces, type FakeAnswer, type FakeSse } from "../../e2e/fakes/providers.mjs";
import { fakeScope } from "../test-fakes";
import { ApiConfigStore } from "../generation/apiConfigStore";
import type { ModelConfig } from "../generation/catalog";
import { chatTarget, firstChatModelId, postChat, type ChatTarget } from "./chatRequest";
import {
  agentDelta, chatMessageText, contentText, cutJsonArray, cutJsonObject, deltaContent, IDLE_TIMEOUT_MESSAGE, readChatStream,
  textNodeIncrement,
} from "./chatStream";

const delta = (content: string) => ({ choices: [{ delta: { content } }] });
const [FIRST, SECOND, THIRD] = [delta("红狐"), delta(" runs"), delta(" 狐")];
const ANSWER = [FIRST, SECOND, THIRD];
const WHOLE = "红狐 runs 狐";

const relayTarget = (): ChatTarget => ({ id: "m", model: "m", baseUrl: fakeScope.endpoints.DEFAULT_BASE_URL, apiKey: "k" });

async function answered(answer: FakeAnswer, signal?: AbortSignal): Promise<Response> {
  await fakeScope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers: [answer] });
  return postChat(relayTarget(), { model: "m", stream: true }, signal);
}

function bytesResponse(pieces: readonly Uint8Array[]): Response {
  let i = 0;
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      const piece = pieces[i++];
      if (piece) controller.enqueue(piece);
      else controller.close();
    },
  });
  return new Response(body);
}

afterEach(() => vi.restoreAllMocks());

describe("readChatStream", () => {
  it("reads the same answer wherever the bytes are cut, one byte per read included", async () => {
    const bytes = Buffer.concat(ssePieces({ events: ANSWER }));
    const cuts: Uint8Array[][] = [[...bytes].map((b) => Uint8Array.of(b))];
    for (let at = 1; at < bytes.length; at++) cuts.push([bytes.subarray(0, at), bytes.subarray(at)]);
    for (const pieces of cuts) {
      const { text, raw, gotIncrement } = await readChatStream(bytesResponse(pieces), { pick: deltaContent });
      expect(text).toBe(WHOLE);
      expect(raw).toBe(bytes.toString("utf8"));
      expect(gotIncrement).toBe(true);
    }
  });

  it.each<[string, FakeSse, { bareJson?: boolean; pick?: (o: unknown) => string }, string]>([
    ["cut mid-line", { events: ANSWER, split: "mid-line" }, {}, WHOLE],
    ["cut inside every 狐", { events: ANSWER, split: "mid-utf8" }, {}, WHOLE],
    ["no [DONE]", { events: ANSWER, done: false }, {}, WHOLE],
    ["no [DONE], no final line break: the last line still counts", { events: ANSWER, done: false, finalNewline: false, split: "mid-utf8" }, {}, WHOLE],
    ["[DONE] without a final line break", { events: ANSWER, finalNewline: false }, {}, WHOLE],
    ["bare lines read with bareJson", { events: ANSWER, bare: true }, { bareJson: true }, WHOLE],
    ["bare lines ignored without it", { events: ANSWER, bare: true }, {}, ""],
    ["unparsable and foreign lines skipped", { events: ["{oops", FIRST, "", THIRD] }, {}, "红狐 狐"],
    ["reasoning only, text node picker", { events: [{ choices: [{ delta: { reasoning_content: "想" } }] }] }, { pick: textNodeIncrement }, "想"],
    ["reasoning only, script picker", { events: [{ choices: [{ delta: { reasoning_content: "想" } }] }] }, {}, ""],
  ])("%s", async (_name, sse, options, expected) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const pieces: string[] = [];
    const res = await answered({ sse });
    const result = await readChatStream(res, { pick: deltaContent, ...options, onPiece: (p) => pieces.push(p) });
    expect(result.text).toBe(expected);
    expect(result.gotIncrement).toBe(expected !== "");
    expect(pieces.join("")).toBe(expected);
  });

  it("reads \"data:\" without the blank, and skips event and id lines", async () => {
    const text = 'event: message\nid: 1\ndata:{"content":"甲"}\n\ndata:   {"content":"乙"}\ndata:[DONE]\n';
    const res = await answered({ chunks: [{ text }] });
    expect((await readChatStream(res, { pick: deltaContent })).text).toBe("甲乙");
  });

  it("reads a reply that is one JSON object through raw, or as a bare line", async () => {
    const json = { choices: [{ message: { content: "完整" } }] };
    const plain = await readChatStream(await answered({ json }), { pick: deltaContent });
    expect(plain).toMatchObject({ text: "", gotIncrement: false });
    expect(chatMessageText(JSON.parse(plain.raw))).toBe("完整");
    const bare = await readChatStream(await answered({ json }), { pick: textNodeIncrement, bareJson: true });
    expect(bare.text).toBe("完整");
  });

  it("reads a response without a body as empty", async () => {
    expect(await readChatStream(new Response(null), { pick: deltaContent })).toEqual({ text: "", raw: "", gotIncrement: false });
  });

  it("fails with the idle message when the answer stalls after its first event, keeping what came", async () => {
    const pieces: string[] = [];
    const res = await answered({ sse: { events: ANSWER, hangAfterFirst: true } });
    await expect(readChatStream(res, { pick: deltaContent, idleMs: 150, onPiece: (p) => pieces.push(p) })).rejects.toThrow(IDLE_TIMEOUT_MESSAGE);
    expect(pieces).toEqual(["红狐"]);
  });

  it("stops with an AbortError on abort: from outside while waiting, or from a piece's own handler", async () => {
    const outside = new AbortController();
    const hung = await answered({ sse: { events: ANSWER, hangAfterFirst: true } }, outside.signal);
    const reading = readChatStream(hung, { pick: deltaContent, signal: outside.signal, onPiece: () => setTimeout(() => outside.abort(), 20) });
    await expect(reading).rejects.toMatchObject({ name: "AbortError" });

    // The body keeps flowing (no fetch holds this signal): the reader itself must stop.
    const inside = new AbortController();
    const bytes = ssePieces({ events: ANSWER });
    const seen: string[] = [];
    const read = readChatStream(bytesResponse(bytes), {
      pick: deltaContent,
      signal: inside.signal,
      onPiece: (p) => {
        seen.push(p);
        inside.abort();
      },
    });
    await expect(read).rejects.toMatchObject({ name: "AbortError" });
    expect(seen).toEqual(["红狐"]);

    await expect(readChatStream(bytesResponse(bytes), { pick: deltaContent, signal: AbortSignal.abort() })).rejects.toMatchObject({ name: "AbortError" });
  });
});

describe("pickers", () => {
  const both = { choices: [{ delta: { content: "", text: "dt", reasoning_content: "r" }, text: "ct", message: { content: "mc" } }], delta: { content: "od" }, content: "oc" };
  it.each<[string, unknown, string, string, string]>([
    // [case, object, textNodeIncrement, deltaContent, agentDelta]
    ["delta content first", delta("a"), "a", "a", "a"],
    ["choice text before object content", both, "ct", "ct", "mc"],
    ["object delta when there is no choice", { delta: { content: "od", reasoning_content: "r" }, content: "oc" }, "od", "od", "od"],
    ["object content", { content: [{ text: "x" }, "y", { content: "z" }, 3] }, "xyz", "xyz", "xyz"],
    ["delta text, then reasoning", { choices: [{ delta: { text: "dt", reasoning_content: "r" } }] }, "dt", "", ""],
    ["reasoning alone", { choices: [{ delta: { reasoning_content: [{ text: "r" }] } }] }, "r", "", ""],
    ["message text as the last resort", { message: "m" }, "m", "", ""],
    ["nothing", { choices: "no" }, "", "", ""],
    ["not an object", null, "", "", ""],
  ])("%s", (_name, object, textNode, script, agent) => {
    expect([textNodeIncrement(object), deltaContent(object), agentDelta(object)]).toEqual([textNode, script, agent]);
  });

  it("finds the message text of a whole reply in its three places", () => {
    expect(chatMessageText({ choices: [{ message: { content: [{ text: "a" }] } }] })).toBe("a");
    expect(chatMessageText({ message: { content: "b" } })).toBe("b");
    expect(chatMessageText({ data: { choices: [{ message: { content: "c" } }] } })).toBe("c");
    expect(chatMessageText({ choices: [] })).toBe("");
    expect(contentText(undefined)).toBe("");
  });

  it.each<[string, unknown, unknown]>([
    ['```json\n{"a": [1]}\n```', { a: [1] }, [1]],
    // The object cut of a list runs from its first "{" to its last "}": not one object.
    ['前言 [{"b": 1}, {"c": 2}] 结尾', null, [{ b: 1 }, { c: 2 }]],
    ["{broken", null, null],
    ['{"a": 1,}', null, null],
    ["no brackets", null, null],
    ["] backwards [", null, null],
  ])("cuts JSON out of %j without repair", (text, object, array) => {
    expect(cutJsonObject(text as string)).toEqual(object);
    expect(cutJsonArray(text as string)).toEqual(array);
  });
});

describe("chat request", () => {
  const entry = (id: string, over: Partial<ModelConfig> = {}): ModelConfig => ({ id, provider: id, modelName: `${id}-name`, type: "Chat", key: "", url: "", ...over });
  const storeWith = (configs: ModelConfig[]) => Object.assign(new ApiConfigStore(), { configs, globalApiKey: "global-key" });

  it("sends to the entry's own base with its key, else to the default relay with the global key", async () => {
    const store = storeWith([
      entry("image", { type: "Image" }),
      entry("relayed"),
      entry("own", { url: `${fakeScope.endpoints.BACKUP_BASE_URL}//`, key: "own-key", modelName: "" }),
    ]);
    expect(firstChatModelId(store)).toBe("relayed");
    expect(chatTarget("image", store)).toBeNull();
    expect(chatTarget("missing", store)).toBeNull();
    const relayed = chatTarget("relayed", store);
    const own = chatTarget("own", store);
    expect(relayed).toEqual({ id: "relayed", model: "relayed-name", baseUrl: fakeScope.endpoints.DEFAULT_BASE_URL, apiKey: "global-key" });
    expect(own).toEqual({ id: "own", model: "own", baseUrl: fakeScope.endpoints.BACKUP_BASE_URL, apiKey: "own-key" });

    for (const family of ["relay", "backup-relay"] as const) {
      await fakeScope.script({ family, method: "POST", path: "/v1/chat/completions", answers: [{ sse: { events: [delta(family)] } }] });
    }
    await fakeScope.clearRequests();
    const texts = [];
    for (const target of [relayed, own]) texts.push((await readChatStream(await postChat(target!, { model: target!.model, stream: true }), { pick: deltaContent })).text);
    expect(texts).toEqual(["relay", "backup-relay"]);
    const requests = await fakeScope.requests();
    expect(requests.map((r) => [r.family, r.path, r.headers.authorization, r.headers["content-type"], r.json])).toEqual([
      ["relay", "/v1/chat/completions", "Bearer global-key", "application/json", { model: "relayed-name", stream: true }],
      ["backup-relay", "/v1/chat/completions", "Bearer own-key", "application/json", { model: "own", stream: true }],
    ]);
  });
});
