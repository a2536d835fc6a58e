import { beforeEach, describe, expect, it } from "vitest";
import type { FakeAnswer } from "../../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../../common/modelConfig";
import { fakeScope } from "../../test-fakes";
import { classifyTable, NO_CHAT, NO_KEY, NO_TEXT, SYSTEM_PROMPT } from "./tableClassify";
import { NO_JSON } from "./tableModel";

const chat = (over: Partial<ModelConfig> = {}): ModelConfig => ({ id: "chat-a", provider: "ChatCo", modelName: "table-model", type: "Chat", key: "", url: "", ...over });
const image: ModelConfig = { id: "img", provider: "Img", modelName: "img", type: "Image", key: "sk-img", url: "" };
const reply = (content: string): FakeAnswer => ({ json: { choices: [{ message: { role: "assistant", content } }] } });
const script = (answers: FakeAnswer[]) => fakeScope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers });
const chatRequests = async () => (await fakeScope.requests()).filter((r) => r.path === "/v1/chat/completions");

beforeEach(async () => {
  await fakeScope.clearRequests();
});

describe("classification", () => {
  it("sends the text with the custom instruction and reads a table wrapped in prose", async () => {
    await script([reply('好的，以下是整理结果：\n{"columns": ["镜头", "画面描述"], "rows": [{"镜头": "远景", "画面描述": "山门"}]}\n如需调整请告诉我。')]);
    const table = await classifyTable({
      text: "远景：山门", choice: "table-model", customPrompt: "  不要音效列 ", configs: [image, chat({ id: "other", modelName: "other-model" }), chat()], globalApiKey: "sk-global",
    });
    expect(table.columns).toEqual(["镜头", "画面描述"]);
    expect(table.rows.map(({ id: _id, ...cells }) => cells)).toEqual([{ 镜头: "远景", 画面描述: "山门" }]);

    const [request] = await chatRequests();
    expect(request!.headers.authorization).toBe("Bearer sk-global");
    expect(request!.json).toEqual({
      model: "table-model",
      messages: [
        { role: "system", content: `${SYSTEM_PROMPT}\n\n【用户自定义指令】\n不要音效列` },
        { role: "user", content: "请分析以下文本，提取结构化表格数据（保持原文不变，仅归类整理）：\n\n远景：山门" },
      ],
      max_tokens: 16000,
      temperature: 0.3,
      stream: false,
    });
  });

  it("falls back to the first Chat entry and its own key, reading the answer under data", async () => {
    await script([{ json: { data: { choices: [{ message: { content: '{"columns":["a"],"rows":[{"a":"1"}]}' } }] } } }]);
    const table = await classifyTable({ text: "x", choice: "gone", customPrompt: "", configs: [chat({ key: "sk-own" })], globalApiKey: "sk-global" });
    expect(table.columns).toEqual(["a"]);
    const [request] = await chatRequests();
    expect(request!.headers.authorization).toBe("Bearer sk-own");
    expect((request!.json as { messages: { content: string }[] }).messages[0]!.content).toBe(SYSTEM_PROMPT);
  });

  it.each([
    ["a failed status", [{ status: 502, text: "upstream down" }], "API 请求失败: 502 - upstream down"],
    ["an answer without JSON", [reply("抱歉，我无法整理。")], NO_JSON],
  ])("reports %s", async (_name, answers, message) => {
    await script(answers);
    await expect(classifyTable({ text: "x", choice: "", customPrompt: "", configs: [chat()], globalApiKey: "sk" })).rejects.toThrow(message);
  });

  it.each([
    ["a blank text", "  ", [chat()], "sk", NO_TEXT],
    ["no Chat entry", "x", [image], "sk", NO_CHAT],
    ["no key at all", "x", [chat()], "", NO_KEY],
  ])("refuses %s before any request", async (_name, text, configs, globalApiKey, message) => {
    await expect(classifyTable({ text, choice: "", customPrompt: "", configs, globalApiKey })).rejects.toThrow(message);
    expect(await chatRequests()).toEqual([]);
  });
});
