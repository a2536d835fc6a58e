// The script writer in the real window: opened from the left toolbar, an outline split into three
// episodes against the fake relay's event stream, the episodes exported as text nodes, the panel
// floated, moved and docked again, and the project still there after a reload.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { keyFirstChatModel, startAppWithFakes, waitFor, waitForPage, unkeyChatModelAndStop } from "./harness.mjs";

const KEY = "sk-e2e-script-writer";
const CAPTURE_ALERTS = `window.__e2eAlerts = []; window.alert = (m) => void window.__e2eAlerts.push(String(m));`;
const OUTLINE = "少年离开山村，在城里遇见旧友，最后回到故乡。";
const EPISODES = [
  { index: 1, title: "离乡", summary: "少年告别家人，踏上进城的路。", hookSummary: "车站里有人叫住了他", emotionKeywords: ["不舍", "期待"] },
  { index: 2, title: "重逢", summary: "城里的旧友收留了他。", hookSummary: "旧友藏着秘密", emotionKeywords: ["温暖"] },
  { index: 3, title: "归途", summary: "他带着答案回到山村。", hookSummary: "门前站着一个陌生人", emotionKeywords: ["释然"] },
];

const panelState = (app) =>
  app.run(
    `const box = document.querySelector('[data-testid="script-writer-panel"]');
     const r = box && box.getBoundingClientRect();
     const flags = window.__corvalendixTest.editor.getState().panelFlags;
     const bar = document.querySelector('[data-testid="left-toolbar"]');
     return { shown: !!box, open: flags.scriptWriterOpen, floating: flags.scriptWriterFloating, rect: r && { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width) },
       rows: document.querySelectorAll('[data-testid="episode-row"]').length, toolbarLeft: bar && Math.round(bar.getBoundingClientRect().left),
       stored: localStorage.getItem("scriptWriterPanelFloatBounds") };`,
  );

describe("script writer panel", () => {
  let app;
  let chatId;
  before(async () => {
    app = await startAppWithFakes({ name: "script-writer" });
    chatId = await keyFirstChatModel(app, KEY);
    await app.run(CAPTURE_ALERTS);
  });
  after(() => unkeyChatModelAndStop(app, chatId));

  test("splits an outline into three episodes, exports them, floats, moves, docks and keeps the project", async () => {
    // The answer arrives in pieces cut inside lines, as a real relay sends it.
    const answer = JSON.stringify(EPISODES);
    const pieces = [answer.slice(0, 40), answer.slice(40, 120), answer.slice(120)];
    await app.scope.script({
      family: "relay", method: "POST", path: "/v1/chat/completions",
      answers: [{ sse: { events: pieces.map((content) => ({ choices: [{ delta: { content } }] })), split: "mid-line", delayMs: 20 } }],
    });

    await (await app.driver.findElement(By.css('[data-testid="left-toolbar-script"]'))).click();
    const opened = await waitFor("the docked panel", async () => {
      const s = await panelState(app);
      // Slid in: 8 px from the left.
      return s.shown && s.rect?.x === 8 && s;
    });
    assert.equal(opened.open, true);
    assert.equal(opened.floating, false);
    assert.equal(opened.rect.w, 240);
    assert.equal(opened.toolbarLeft, 256);

    const outline = await app.driver.findElement(By.css('[data-testid="script-outline"]'));
    await outline.sendKeys(OUTLINE);
    await (await app.driver.findElement(By.xpath('//button[.//div[text()="智能分集"]]'))).click();
    const count = await app.driver.findElement(By.css('[data-testid="episode-count"]'));
    await count.sendKeys(Key.chord(Key.CONTROL, "a"), "3");
    await (await app.driver.findElement(By.xpath('//button[text()="开始分集"]'))).click();

    await waitFor("three episode rows", async () => {
      const s = await panelState(app);
      const alerts = await app.run("return window.__e2eAlerts;");
      assert.deepEqual(alerts, []);
      return s.rows === 3 && s;
    }, 20_000);
    const sent = (await app.scope.requests()).filter((r) => r.path === "/v1/chat/completions" && r.method === "POST");
    assert.equal(sent.length, 1);
    assert.equal(sent[0].headers.authorization, `Bearer ${KEY}`);
    assert.equal(sent[0].json.stream, true);
    assert.ok(sent[0].json.messages[1].content.includes(OUTLINE));
    const titles = await app.run(`return [...document.querySelectorAll('[data-testid="episode-row"]')].map((r) => r.textContent);`);
    assert.deepEqual(titles.map((t) => t.match(/Ep\d \[[^\]]+\]/)?.[0]), ["Ep1 [离乡]", "Ep2 [重逢]", "Ep3 [归途]"]);

    // The episode list's export: three text nodes side by side at y 200, nothing selected.
    const before = await app.run("return window.__corvalendixTest.editor.getState().nodes.length;");
    await (await app.driver.findElement(By.xpath('//*[@data-testid="episode-group"]//button[text()="导出到画布"]'))).click();
    const nodes = await waitFor("three text nodes", async () => {
      const list = await app.run(
        `const s = window.__corvalendixTest.editor.getState();
         return { nodes: s.nodes.slice(arguments[0]).map((n) => ({ type: n.type, x: n.x, y: n.y, w: n.width, h: n.height, name: n.nodeName, text: n.settings.text })),
           connections: s.connections.length, selected: s.selectedNodeIds.size };`,
        before,
      );
      return list.nodes.length === 3 && list;
    });
    assert.deepEqual(nodes.nodes.map((n) => [n.type, n.x, n.y, n.w, n.h, n.name]), [
      ["text-node", 200, 200, 320, 280, "片段1: 离乡"],
      ["text-node", 570, 200, 320, 280, "片段2: 重逢"],
      ["text-node", 940, 200, 320, 280, "片段3: 归途"],
    ]);
    assert.ok(nodes.nodes[1].text.startsWith("# Ep2 重逢\n\n**情绪关键词**: 温暖"));
    assert.equal(nodes.connections, 0);
    assert.equal(nodes.selected, 0);

    // Float: the docked panel lies at the window's left, so it pops out at the default place moved right.
    await (await app.driver.findElement(By.css('[data-testid="script-writer-panel"] [title="弹出为悬浮窗口"]'))).click();
    const floated = await waitFor("the floating panel", async () => {
      const s = await panelState(app);
      return s.floating && s.rect?.x === 120 && s;
    });
    assert.equal(floated.toolbarLeft, 16);
    assert.equal(JSON.parse(floated.stored).x, 120);

    const grip = await app.driver.findElement(By.css('[data-testid="script-writer-panel"] [title="拖拽移动"]'));
    await app.driver.actions().move({ origin: grip }).press().move({ origin: grip, x: 200, y: 60, duration: 200 }).release().perform();
    const moved = await waitFor("the moved panel stored", async () => {
      const s = await panelState(app);
      return s.stored && JSON.parse(s.stored).x > 300 && s;
    });
    const stored = JSON.parse(moved.stored);
    assert.equal(moved.rect.x, stored.x);
    assert.ok(Math.abs(stored.x - 320) <= 2 && Math.abs(stored.y - (floated.rect.y + 60)) <= 2, JSON.stringify(stored));

    await (await app.driver.findElement(By.css('[data-testid="script-writer-panel"] [title="收起为侧边栏"]'))).click();
    const docked = await waitFor("the docked panel again", async () => {
      const s = await panelState(app);
      return !s.floating && s.shown && s.rect?.x === 8 && s;
    });
    assert.equal(docked.toolbarLeft, 256);

    // A reload keeps the project; the panel starts closed and docked.
    await app.run("window.__corvalendixOldPage = true; location.reload();");
    await waitFor("the reloaded page", () => app.run("return !!window.__corvalendixTest && !window.__corvalendixOldPage;"), 30_000);
    await waitForPage(app.driver);
    const afterReload = await panelState(app);
    assert.equal(afterReload.open, false);
    await (await app.driver.findElement(By.css('[data-testid="left-toolbar-script"]'))).click();
    const reopened = await waitFor("the kept episodes", async () => {
      const s = await panelState(app);
      return s.rows === 3 && s;
    });
    assert.equal(reopened.floating, false);
    const kept = await app.run(`return document.querySelector('[data-testid="script-outline"]').value;`);
    assert.equal(kept, OUTLINE);
  });
});
