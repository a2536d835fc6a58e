import { beforeEach, describe, expect, it } from "vitest";
import type { FakeAnswer } from "../../../e2e/fakes/providers.mjs";
import { fakeScope } from "../../test-fakes";
import { continueSkillWorkflow, convertSkillToWorkflow, repairWorkflowText, streamChatCompletion } from "./converter";
import { WORKFLOW_CONTINUE_PROMPT } from "./prompts";

const BASE = `${fakeScope.endpoints.DEFAULT_BASE_URL}/`;
const KEY = "sk-secret-123";
const sse = (parts: string[], extra: { delayMs?: number; hangAfterFirst?: boolean } = {}): FakeAnswer => ({
  sse: { events: parts.map((p) => ({ choices: [{ delta: { content: p } }] })), ...extra },
});
const answer = (...answers: FakeAnswer[]) => fakeScope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers });
type Body = { model: string; stream: boolean; max_tokens: number; messages: { role: string; content: string }[] };
const sent = async () => (await fakeScope.requests()).map((r) => ({ body: r.json as Body, auth: r.headers.authorization }));

const WORKFLOW = {
  workflowName: "海报",
  steps: [
    { id: "step_1", name: "分析", description: "分析需求", systemPrompt: "你是分析师" },
    { id: "step_2", name: "输出提示词", description: "写提示词", systemPrompt: "你是提示词专家，输出最终提示词" },
  ],
};
const TEXT = JSON.stringify(WORKFLOW);
const base = { apiKey: KEY, baseUrl: BASE, model: "gpt-x" };

beforeEach(async () => {
  await fakeScope.clearRequests();
});

describe("convertSkillToWorkflow", () => {
  it("streams one answer into the display and parses it", async () => {
    await answer(sse([TEXT.slice(0, 20), TEXT.slice(20)]));
    const shown: string[] = [];
    const made = await convertSkillToWorkflow({ ...base, skillText: "做海报", onStreamChunk: (t) => shown.push(t) });
    expect(made).toEqual(WORKFLOW);
    expect(shown).toEqual([TEXT.slice(0, 20), TEXT]);
    const [first] = await sent();
    expect(first?.auth).toBe(`Bearer ${KEY}`);
    expect(first?.body).toMatchObject({ model: "gpt-x", stream: true, max_tokens: 16384, messages: [{ role: "system" }, { role: "user", content: "做海报" }] });
  });

  it("asks for the rest of an answer cut inside a string and joins both without a separator", async () => {
    const cut = TEXT.indexOf("最终提示词");
    await answer(sse([TEXT.slice(0, cut)]), sse([TEXT.slice(cut)]));
    const shown: string[] = [];
    expect(await convertSkillToWorkflow({ ...base, skillText: "做海报", onStreamChunk: (t) => shown.push(t) })).toEqual(WORKFLOW);
    expect(shown.at(-1)).toBe(TEXT);
    const second = (await sent())[1]?.body;
    expect(second?.max_tokens).toBe(8192);
    expect(second?.messages.map((m) => [m.role, m.role === "system" ? "" : m.content])).toEqual([
      ["system", ""], ["user", "做海报"], ["assistant", TEXT.slice(0, cut)], ["user", WORKFLOW_CONTINUE_PROMPT],
    ]);
  });

  it("closes the brackets of an answer cut between fields without asking again", async () => {
    await answer(sse([TEXT.slice(0, TEXT.lastIndexOf("}"))]));
    expect(await convertSkillToWorkflow({ ...base, skillText: "s" })).toEqual(WORKFLOW);
    expect(await sent()).toHaveLength(1);
  });

  it.each([
    ["an empty steps list, also after the continuation", [sse([JSON.stringify({ workflowName: "x", steps: [] })]), sse([""])], "返回格式无效：无法解析 JSON（可能被截断），请精简 Skill 内容后重试"],
    ["a plain JSON completion, which streams no text", [{ json: { choices: [{ message: { content: TEXT } }] } }], "返回格式无效：无法解析 JSON（可能被截断），请精简 Skill 内容后重试"],
  ])("fails on %s", async (_name, answers, message) => {
    await answer(...answers);
    await expect(convertSkillToWorkflow({ ...base, skillText: "s" })).rejects.toThrow(message);
  });
});

describe("the stream", () => {
  it("fails with the reply's text, the key masked, or the status", async () => {
    await answer({ status: 401, text: `invalid key ${KEY}` }, { status: 500, text: "" });
    const url = `${fakeScope.endpoints.DEFAULT_BASE_URL}/v1/chat/completions`;
    await expect(streamChatCompletion(url, KEY, {})).rejects.toThrow(/^invalid key \*\*\*$/);
    await expect(streamChatCompletion(url, KEY, {})).rejects.toThrow(/^请求失败: 500$/);
  });

  it("gives up a stalled stream after the idle limit, keeping what came", async () => {
    await answer(sse(['{"workflowName":', '"x"'], { hangAfterFirst: true }));
    const shown: string[] = [];
    await expect(convertSkillToWorkflow({ ...base, skillText: "s", idleMs: 150, onStreamChunk: (t) => shown.push(t) })).rejects.toThrow(/timed out/);
    expect(shown).toEqual(['{"workflowName":']);
  });

  it("stops at once on an abort", async () => {
    await answer(sse(["{"], { hangAfterFirst: true }));
    const stop = new AbortController();
    const run = continueSkillWorkflow({ ...base, skillText: "s", existingContent: "{", signal: stop.signal, onStreamChunk: () => stop.abort() });
    await expect(run).rejects.toMatchObject({ name: "AbortError" });
  });
});

it("repairs with the content cut to 120,000 characters", async () => {
  await answer(sse(["修好了"]));
  expect(await repairWorkflowText({ ...base, content: "字".repeat(130_000) })).toBe("修好了");
  const body = (await sent())[0]?.body;
  expect([body?.max_tokens, body?.messages[1]?.content.length]).toEqual([16384, 120_000]);
});
