// Skill to workflow in the real window: the dialog opened with a Skill's text through the store,
// a streamed three-step answer from the fake relay, three chained agent nodes in one group, on
// screen in a panned and zoomed view. Then "取消" stops a stalled answer and keeps its text.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { keyFirstChatModel, startAppWithFakes, unkeyChatModelAndStop, waitFor } from "./harness.mjs";

const KEY = "sk-e2e-skill-workflow";
const CHAT = "/v1/chat/completions";
const deltas = (pieces) => pieces.map((content) => ({ choices: [{ delta: { content } }] }));
const WORKFLOW = {
  workflowName: "海报设计工作流",
  steps: [
    { id: "step_1", name: "需求分析", description: "分析需求", systemPrompt: "你负责分析海报需求" },
    { id: "step_2", name: "画面构思", description: "构思画面", systemPrompt: "你负责构思画面" },
    { id: "step_3", name: "输出提示词", description: "输出提示词", systemPrompt: "你负责输出最终提示词" },
  ],
};
// Prose and a fence around the object, as models answer.
const ANSWER = `好的，以下是工作流：\n\`\`\`json\n${JSON.stringify(WORKFLOW, null, 2)}\n\`\`\`\n`;
const VIEW = { x: -300, y: 200, zoom: 0.5 };

const dialogState = (app) =>
  app.run(`const q = (id) => document.querySelector('[data-testid="' + id + '"]');
    return { open: !!q("skill-workflow-dialog"), text: q("skill-workflow-text")?.value ?? null, output: q("skill-workflow-output")?.value ?? null,
      generate: q("skill-workflow-generate")?.textContent ?? null };`);

describe("skill to workflow", () => {
  let app;
  let chatId;
  before(async () => {
    app = await startAppWithFakes({ name: "skill-workflow" });
    chatId = await keyFirstChatModel(app, KEY);
    await app.run(`const editor = window.__corvalendixTest.editor.getState(); editor.setNodes([]); editor.setConnections([]); editor.setGroups([]); editor.setView(arguments[0]);`, VIEW);
  });
  after(() => unkeyChatModelAndStop(app, chatId));

  test("a streamed three-step answer becomes three chained agents in a named group, on screen", async () => {
    await app.scope.clearRequests();
    const cut = Math.floor(ANSWER.length / 3);
    await app.scope.script({
      family: "relay", method: "POST", path: CHAT,
      answers: [{ sse: { events: deltas([ANSWER.slice(0, cut), ANSWER.slice(cut, 2 * cut), ANSWER.slice(2 * cut)]), split: "mid-utf8", delayMs: 100 } }],
    });
    await app.run(`window.__corvalendixTest.editor.getState().openSkillToWorkflow("一个海报设计 Skill：分析、构思、出提示词");`);
    const opened = await waitFor("the dialog with the Skill's text", async () => {
      const s = await dialogState(app);
      return s.text === "一个海报设计 Skill：分析、构思、出提示词" && s;
    });
    assert.equal(opened.generate, "生成工作流");
    await app.run(`document.querySelector('[data-testid="skill-workflow-generate"]').click();`);

    const made = await waitFor("three agent nodes in a group", async () => {
      const s = await app.run(
        `const st = window.__corvalendixTest.editor.getState();
         return { nodes: st.nodes.filter((n) => n.type === "custom-agent"), connections: st.connections, groups: st.groups };`,
      );
      return s.nodes.length === 3 && s.groups.length === 1 && s;
    }, 15_000);
    const [a, b, c] = made.nodes;
    // Near the visible top left corner in canvas units: −view / zoom + (80, 120), 520 apart.
    assert.deepEqual(made.nodes.map((n) => [n.x, n.y, n.nodeName, n.settings.systemPrompt]), [
      [680, -280, "需求分析", "你负责分析海报需求"],
      [1200, -280, "画面构思", "你负责构思画面"],
      [1720, -280, "输出提示词", "你负责输出最终提示词"],
    ]);
    assert.deepEqual(made.connections.map((l) => [l.from, l.to]), [[a.id, b.id], [b.id, c.id]]);
    assert.deepEqual(made.groups.map((g) => [g.name, g.nodeIds]), [["海报设计工作流", [a.id, b.id, c.id]]]);

    const seen = await waitFor("the success toast and the closed dialog", async () => {
      const s = await app.run(
        `return { toasts: [...document.querySelectorAll('[data-testid="toast"]')].map((t) => t.textContent), open: !!document.querySelector('[data-testid="skill-workflow-dialog"]') };`,
      );
      return !s.open && s.toasts.some((t) => t.includes("已根据 Skill 创建 3 个节点，已放入分组「海报设计工作流」")) && s;
    });
    assert.ok(seen);
    const boxes = await waitFor("the agents drawn", async () => {
      const r = await app.run(
        `return { w: innerWidth, h: innerHeight, boxes: arguments[0].map((id) => { const el = document.querySelector('.node-wrapper[data-node-id="' + id + '"]'); if (!el) return null; const b = el.getBoundingClientRect(); return [b.left, b.top]; }) };`,
        [a.id, b.id, c.id],
      );
      return r.boxes.every(Boolean) && r;
    });
    for (const [left, top] of boxes.boxes) {
      assert.ok(left >= 0 && left < boxes.w && top >= 0 && top < boxes.h, `a node's top left (${left}, ${top}) lies in the ${boxes.w}×${boxes.h} window`);
    }

    const [sent] = (await app.scope.requests()).filter((r) => r.method === "POST" && r.path === CHAT);
    assert.equal(sent.headers.authorization, `Bearer ${KEY}`);
    assert.equal(sent.json.stream, true);
    assert.equal(sent.json.max_tokens, 16384);
    assert.deepEqual(sent.json.messages.map((m) => m.role), ["system", "user"]);
    assert.equal(sent.json.messages[1].content, "一个海报设计 Skill：分析、构思、出提示词");
  });

  test("取消 stops a stalled answer, keeps its text and leaves the dialog open", async () => {
    await app.scope.clearRequests();
    await app.scope.script({
      family: "relay", method: "POST", path: CHAT,
      answers: [{ sse: { events: deltas(['{"workflowName":"停', "住"]), hangAfterFirst: true } }],
    });
    await app.run(`window.__corvalendixTest.editor.getState().openSkillToWorkflow("另一个 Skill");`);
    await waitFor("the dialog", async () => (await dialogState(app)).text === "另一个 Skill");
    await app.run(`document.querySelector('[data-testid="skill-workflow-generate"]').click();`);
    await waitFor("the streamed piece", async () => (await dialogState(app)).output === '{"workflowName":"停');
    await app.run(`document.querySelector('[data-testid="skill-workflow-cancel"]').click();`);
    const stopped = await waitFor("generation stopped", async () => {
      const s = await dialogState(app);
      return s.generate === "生成工作流" && s;
    });
    assert.deepEqual(stopped, { open: true, text: "另一个 Skill", output: '{"workflowName":"停', generate: "生成工作流" });
    const count = await app.run(`return window.__corvalendixTest.editor.getState().nodes.filter((n) => n.type === "custom-agent").length;`);
    assert.equal(count, 3);
    await app.run(`document.querySelector('[data-testid="skill-workflow-cancel"]').click();`);
    await waitFor("the dialog closed", async () => !(await dialogState(app)).open);
  });
});
