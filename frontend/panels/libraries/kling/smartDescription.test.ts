import { afterEach, beforeEach, expect, it } from "vitest";
import { createScope, type FakeScope } from "../../../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../../../common/modelConfig";
import { fakeScope } from "../../../test-fakes";
import { describeSubject } from "./smartDescription";

let scope: FakeScope;
beforeEach(async () => {
  scope = await createScope(fakeScope.origin);
});
afterEach(() => scope.remove());

const chat = (key = ""): ModelConfig => ({ id: "gpt-4o-mini", provider: "openai", modelName: "gpt-4o-mini", type: "Chat", key, url: `${scope.endpoints.DEFAULT_BASE_URL}/` });
const input = (configs: ModelConfig[], globalApiKey = "g-key") => ({ configs, chatModel: "gpt-4o-mini", globalApiKey, image: "data:image/png;base64,AA", name: "小猫", tag: "动物" });

it("asks once, not streamed, with its limits, and cuts the reply to 100 characters", async () => {
  await scope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers: [{ json: { choices: [{ message: { content: `  ${"猫".repeat(120)} ` } }] } }] });
  expect(await describeSubject(input([chat()]))).toBe("猫".repeat(100));
  const [sent] = (await scope.requests()).filter((r) => r.method === "POST");
  const body = sent!.json as { model: string; max_tokens: number; temperature: number; stream?: boolean; messages: { role: string; content: unknown }[] };
  expect([body.model, body.max_tokens, body.temperature, body.stream]).toEqual(["gpt-4o-mini", 200, 0.7, undefined]);
  expect(body.messages[1]!.content).toEqual([
    { type: "text", text: "请描述这张图片中的主体（名称：小猫）（类型：动物）。" },
    { type: "image_url", image_url: { url: "data:image/png;base64,AA" } },
  ]);
  expect(sent!.headers.authorization).toBe("Bearer g-key");
});

it.each([
  ["an unknown model", () => [], "g", "未找到选择的模型配置"],
  ["no key at all", () => [chat()], "", "请先配置 API Key"],
])("refuses %s before sending", async (_name, configs, key, message) => {
  await expect(describeSubject(input(configs(), key))).rejects.toThrow(message);
  expect(await scope.requests()).toEqual([]);
});

it("fails on an empty reply or an error status", async () => {
  await scope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers: [{ json: { choices: [{ message: { content: " " } }] } }, { status: 429, text: "slow down" }] });
  await expect(describeSubject(input([chat("own")]))).rejects.toThrow("未能生成描述");
  await expect(describeSubject(input([chat("own")]))).rejects.toThrow("API 错误 (429): slow down");
});
