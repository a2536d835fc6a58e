// The custom agent in the real window: two text nodes on its meta port and an empty text node
// behind it; "运行" streams the fake relay's answer into the output area and into the text node's
// record. Then a group run reaches an agent placed far out of view, whose body the canvas does
// not show.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { keyFirstChatModel, startAppWithFakes, waitFor, unkeyChatModelAndStop } from "./harness.mjs";

const KEY = "sk-e2e-custom-agent-35";
const CHAT = "/v1/chat/completions";
const CAPTURE_ALERTS = `window.__e2eAlerts = []; window.alert = (m) => void window.__e2eAlerts.push(String(m));`;
const deltas = (pieces) => pieces.map((content) => ({ choices: [{ delta: { content } }] }));
const chatPosts = async (scope) => (await scope.requests()).filter((r) => r.method === "POST" && r.path === CHAT);

describe("custom agent", () => {
  let app;
  let chatId;
  before(async () => {
    app = await startAppWithFakes({ name: "custom-agent" });
    chatId = await keyFirstChatModel(app, KEY);
    await app.run(
      `${CAPTURE_ALERTS}
       const node = (id, type, x, y, over = {}) => ({ id, type, x, y, width: 300, height: 200, content: "", prompt: "", nodeName: id, settings: {}, ...over });
       const editor = window.__corvalendixTest.editor.getState();
       editor.setView({ x: 0, y: 0, zoom: 1 });
       editor.setNodes([
         node("m1", "text-node", 400, 40, { prompt: "你是编剧", settings: { text: "你是编剧" } }),
         node("m2", "text-node", 400, 300, { prompt: "风格：悬疑", settings: { text: "风格：悬疑" } }),
         node("a", "custom-agent", 760, 40, { width: 500, height: 800, settings: { modelStage1: arguments[0], modelStage2: arguments[0], userPrompt: "写一个开头" } }),
         node("out", "text-node", 1320, 40),
         node("far", "custom-agent", 400, 9000, { width: 500, height: 800, settings: { modelStage1: arguments[0], modelStage2: arguments[0], userPrompt: "远处的需求" } }),
       ]);
       editor.setConnections([
         { id: "c1", from: "m1", to: "a", inputType: "agent_meta_prompt" },
         { id: "c2", from: "m2", to: "a", inputType: "agent_meta_prompt" },
         { id: "c3", from: "a", to: "out" },
       ]);
       editor.setGroups([{ id: "g1", name: "分组 1", color: "#3b82f6", nodeIds: ["m2", "far"], createdAt: 1, updatedAt: 1 }]);`,
      chatId,
    );
  });
  after(() => unkeyChatModelAndStop(app, chatId));

  test("运行 streams the answer into the output and the empty text node behind the agent", async () => {
    await app.scope.clearRequests();
    await app.scope.script({
      family: "relay", method: "POST", path: CHAT,
      answers: [{ sse: { events: deltas(["夜色", "里，", "门开了。"]), delayMs: 400 } }],
    });
    // The button sits low in a tall node, below the window's fold: pressed from the page.
    await waitFor("the run button", () => app.run(`return !!document.querySelector('[data-node-id="a"] [data-testid="agent-run"]');`));
    await app.run(`document.querySelector('[data-node-id="a"] [data-testid="agent-run"]').click();`);
    // Part of the answer is on screen before the stream ends.
    const partial = await waitFor("a streamed piece", async () => {
      const v = await app.run(`return document.querySelector('[data-node-id="a"] [data-testid="agent-output"]')?.value ?? "";`);
      return v.startsWith("夜色") && v !== "夜色里，门开了。" && v;
    }, 10_000);
    assert.ok(partial);
    const done = await waitFor("the stored answer", async () => {
      const s = await app.run(
        `const nodes = window.__corvalendixTest.editor.getState().nodes;
         return { a: nodes.find((n) => n.id === "a").settings, out: nodes.find((n) => n.id === "out"), alerts: window.__e2eAlerts };`,
      );
      return (s.a.outputContent || s.alerts.length) && s;
    }, 15_000);
    assert.deepEqual(done.alerts, []);
    assert.equal(done.a.outputContent, "夜色里，门开了。");
    assert.equal(done.a._agentRunning, false);
    assert.equal(done.out.settings.text, "夜色里，门开了。");
    const [sent] = await chatPosts(app.scope);
    assert.equal(sent.headers.authorization, `Bearer ${KEY}`);
    assert.deepEqual(sent.json.messages[0], { role: "system", content: "你是编剧\n\n风格：悬疑" });
    assert.equal(sent.json.stream, true);
    const shown = await waitFor("the whole answer in the output area", async () => {
      const v = await app.run(`return document.querySelector('[data-node-id="a"] [data-testid="agent-output"]')?.value ?? "";`);
      return v === "夜色里，门开了。" && v;
    });
    assert.ok(shown);
  });

  test("a group run reaches an agent scrolled out of view", async () => {
    await app.scope.clearRequests();
    await app.scope.script({ family: "relay", method: "POST", path: CHAT, answers: [{ sse: { events: deltas(["远处的回答"]) } }] });
    const farShown = await app.run(`return document.querySelector('[data-node-id="far"] [data-testid="custom-agent"]') !== null;`);
    assert.equal(farShown, false, "the far agent's body is not on the page");
    await (await app.driver.findElement(By.css('[data-group-toolbar="g1"] button[title="整组执行"]'))).click();
    const done = await waitFor("the far agent's answer", async () => {
      const s = await app.run(
        `const far = window.__corvalendixTest.editor.getState().nodes.find((n) => n.id === "far").settings;
         return { output: far.outputContent ?? "", alerts: window.__e2eAlerts };`,
      );
      return (s.output || s.alerts.length) && s;
    }, 15_000);
    assert.deepEqual(done.alerts, []);
    assert.equal(done.output, "远处的回答");
    const sent = await chatPosts(app.scope);
    assert.equal(sent.length, 1);
    assert.equal(sent[0].json.messages[1].content, "远处的需求");
  });
});
