// The chat in the real window: the tool bar opens it docked at the right; a message to a chat
// model on the fake relay gets its reply streamed in; after a reload the conversation is back.
// In Skill mode a reply is saved as a Skill, and its menu opens Skill to workflow with its text;
// the panel pops out into its floating frame.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { keyFirstChatModel, startAppWithFakes, waitFor, waitForPage, unkeyChatModelAndStop } from "./harness.mjs";

const KEY = "sk-e2e-chat-39";
const CHAT = "/v1/chat/completions";
const CAPTURE_ALERTS = `window.__e2eAlerts = []; window.alert = (m) => void window.__e2eAlerts.push(String(m));`;
const deltas = (pieces) => pieces.map((content) => ({ choices: [{ delta: { content } }] }));
const chatPosts = async (scope) => (await scope.requests()).filter((r) => r.method === "POST" && r.path === CHAT);

/** The text of every message bubble in the open panel, in order, as "role:text". */
const bubbles = (app) =>
  app.run(
    `return [...document.querySelectorAll('[data-testid="chat-panel"] [data-message-id]')].map((m) => m.dataset.role + ":" + (m.querySelector("[data-message-text]")?.textContent ?? "").trim());`,
  );

async function openChat(app, chatId) {
  await (await app.driver.findElement(By.css('[data-testid="left-toolbar-chat"]'))).click();
  await waitFor("the docked chat", () => app.run(`return !!document.querySelector('[data-testid="chat-panel"][data-docked]');`), 10_000);
  // The chat model: the keyed catalog entry, picked in the header.
  await app.run(
    `const select = document.querySelector('[data-testid="chat-panel"] select[aria-label="对话模型"]');
     const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set;
     set.call(select, arguments[0]);
     select.dispatchEvent(new Event("change", { bubbles: true }));`,
    chatId,
  );
}

async function send(app, text) {
  const box = await app.driver.findElement(By.css('[data-testid="chat-input"]'));
  await box.sendKeys(text);
  await (await app.driver.findElement(By.css('[data-testid="chat-send"]'))).click();
}

describe("chat", () => {
  let app;
  let chatId;
  before(async () => {
    app = await startAppWithFakes({ name: "chat" });
    chatId = await keyFirstChatModel(app, KEY);
    await app.run(CAPTURE_ALERTS);
  });
  after(() => unkeyChatModelAndStop(app, chatId));

  test("a reply streams in, and the conversation is back after a reload", async () => {
    await app.scope.clearRequests();
    await app.scope.script({ family: "relay", method: "POST", path: CHAT, answers: [{ sse: { events: deltas(["**流式**", "回答", "完成了"]), delayMs: 500 } }] });
    await openChat(app, chatId);
    const empty = await app.run(`return document.querySelector('[data-testid="chat-panel"]').innerText;`);
    assert.match(empty, /开始与 AI 对话吧/);
    await send(app, "你好，助手");

    const partial = await waitFor("a streamed piece", async () => {
      const list = await bubbles(app);
      const last = list.at(-1) ?? "";
      return last.startsWith("assistant:流式") && !last.includes("完成了") && list;
    }, 10_000);
    assert.equal(partial[0], "user:你好，助手");
    // The stream ends after its last piece: the send button is back.
    const done = await waitFor("the whole reply and the end of the send", async () => {
      const list = await bubbles(app);
      const idle = await app.run(`return !!document.querySelector('[data-testid="chat-send"]');`);
      return idle && list.at(-1) === "assistant:流式回答完成了" && list;
    }, 15_000);
    assert.equal(done.length, 2);
    assert.equal(await app.run(`return document.querySelector('[data-message-id] strong')?.textContent;`), "流式");
    const [sent] = await chatPosts(app.scope);
    assert.equal(sent.headers.authorization, `Bearer ${KEY}`);
    assert.equal(sent.json.stream, true);
    assert.deepEqual(sent.json.messages.at(-1), { role: "user", content: [{ type: "text", text: "你好，助手" }] });

    // The pending write is flushed as the page goes.
    await app.run("window.__e2eOldPage = true; location.reload();");
    await waitFor("the reloaded page", () => app.run("return !!window.__corvalendixTest && !window.__e2eOldPage;"), 30_000);
    await waitForPage(app.driver);
    await app.run(CAPTURE_ALERTS);
    await openChat(app, chatId);
    const back = await waitFor("the stored conversation", async () => {
      const list = await bubbles(app);
      return list.length === 2 && list;
    }, 10_000);
    assert.deepEqual(back, ["user:你好，助手", "assistant:流式回答完成了"]);
    const stored = await app.run(`return window.__corvalendixTest.editor.getState().chatSessions.map((s) => s.title);`);
    assert.deepEqual(stored, ["你好，助手"]);
  });

  test("in Skill mode a reply is saved as a Skill and opens Skill to workflow", async () => {
    await app.scope.clearRequests();
    const skill = "---\nname: 商品主图\n---\n# 概述\n生成商品主图提示词";
    await app.scope.script({ family: "relay", method: "POST", path: CHAT, answers: [{ sse: { events: deltas([skill.slice(0, 12), skill.slice(12)]) } }] });
    await (await app.driver.findElement(By.css('[data-testid="chat-panel"] button[title^="Skill 制作"]'))).click();
    await waitFor("the empty Skill conversation", async () => (await bubbles(app)).length === 0);
    await send(app, "帮我做一个商品主图 Skill");
    await waitFor("the Skill reply", async () => {
      const s = await app.run(`return window.__corvalendixTest.editor.getState().chatSessions.find((x) => x.mode === "skill");`);
      return s?.messages?.at(-1)?.content === skill;
    }, 15_000);
    const [sent] = await chatPosts(app.scope);
    assert.match(sent.json.messages[0].content, /Skill 架构师/);

    // The save button shows on hover: pressed from the page.
    await app.run(`document.querySelector('[data-role="assistant"] button[title="保存为 Skill（供 Agent 节点使用）"]').click();`);
    const name = await waitFor("the save dialog", () => app.driver.findElements(By.css('[data-testid="save-skill-dialog"] input')).then((l) => l[0]));
    assert.match(await name.getAttribute("value"), /^Skill /);
    await name.clear();
    await name.sendKeys("商品主图");
    await (await app.driver.findElement(By.xpath('//*[@data-testid="save-skill-dialog"]//button[text()="保存"]'))).click();
    const saved = await waitFor("the saved Skill", async () => {
      const list = JSON.parse((await app.run(`return localStorage.getItem("corvalendix_saved_skills");`)) ?? "[]");
      return list.length === 1 && list;
    });
    assert.deepEqual(saved.map((s) => [s.name, s.content]), [["商品主图", skill]]);
    assert.deepEqual(await app.run("return window.__e2eAlerts;"), ["已保存到 Skill 库，可在 Agent 节点的「Skill 库」中应用"]);

    await app.run(
      `const m = document.querySelector('[data-role="assistant"]');
       const r = m.getBoundingClientRect();
       m.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: r.left + 10, clientY: r.top + 10 }));`,
    );
    const entry = await waitFor("the message menu", () => app.driver.findElements(By.xpath('//*[@data-testid="chat-message-menu"]//button[text()="从 Skill 生成工作流"]')).then((l) => l[0]));
    await entry.click();
    const opened = await waitFor("Skill to workflow", async () => {
      const s = await app.run(`const s = window.__corvalendixTest.editor.getState(); return { open: s.panelFlags.skillToWorkflowOpen, text: s.skillToWorkflowText };`);
      return s.open && s;
    });
    assert.equal(opened.text, skill);
    await app.run(`window.__corvalendixTest.editor.getState().setPanelFlag("skillToWorkflowOpen", false);`);
  });

  test("pops out into its floating frame and docks again", async () => {
    await (await app.driver.findElement(By.css('[data-testid="chat-panel"] button[title="弹出为悬浮窗口"]'))).click();
    const box = await waitFor("the floating chat", () => app.run(
      `const f = document.querySelector('[data-testid="chat-panel"][data-floating-frame]');
       return f && { left: f.style.left, top: f.style.top, width: f.style.width, window: window.innerWidth };`,
    ), 10_000);
    assert.equal(box.width, "380px");
    assert.equal(box.top, "80px");
    assert.equal(box.left, `${Math.max(0, box.window - 400)}px`);
    await (await app.driver.findElement(By.css('[data-testid="chat-panel"] button[title="收起为侧边栏"]'))).click();
    await waitFor("the docked chat", () => app.run(`return !!document.querySelector('[data-testid="chat-panel"][data-docked]');`));
  });
});
