// A marker on a picture node described by the fake relay's chat model in the real window: the
// request it sends, an answer wrapped in prose, and a failing relay.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { startAppWithFakes, waitFor } from "./harness.mjs";

const KEY = "sk-e2e-marker-4117";
const PIXEL = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
const CAPTURE_ALERTS = `window.__e2eAlerts = []; window.alert = (m) => void window.__e2eAlerts.push(String(m));`;
const MARKER = { id: "m1", x: 25, y: 50, label: "未分析", color: "#3b82f6", createdAt: 1, radius: 0.05, activeLevel: "detail", mainLabel: "猫", partLabel: "部件", detailLabel: "未分析", isAnalyzing: false };

describe("marker analysis", () => {
  let app;
  let scope;
  before(async () => {
    app = await startAppWithFakes({ name: "marker-analysis" });
    scope = app.scope;
    const keyed = await app.runAsync(
      `const store = window.__corvalendixTest.apiConfig;
       const chat = store.getConfigs().find((c) => c.type === "Chat");
       store.setGlobalApiKey(""); store.updateConfig(chat.id, { key: arguments[0] }); await store.flushSecrets();
       return chat.modelName || chat.id;`,
      KEY,
    );
    assert.equal(keyed.error, undefined);
    await app.run(
      `${CAPTURE_ALERTS}
       const editor = window.__corvalendixTest.editor.getState();
       editor.setNodes([{ id: "pic", type: "input-image", x: 80, y: 160, width: 260, height: 260, content: arguments[0], prompt: "", nodeName: "猫", settings: {}, markers: [arguments[1]] }]);
       editor.setConnections([]);`,
      PIXEL,
      MARKER,
    );
    const node = await waitFor("the picture node", async () => (await app.driver.findElements(By.css('[data-testid="input-image-node"]')))[0] ?? false);
    await node.click();
    await (await waitFor("the toolbar", async () => (await app.driver.findElements(By.css('[data-toolbar-action="marker"]')))[0] ?? false)).click();
    await (await waitFor("the point", async () => (await app.driver.findElements(By.css('[data-marker-point="m1"]')))[0] ?? false)).click();
    await waitFor("the edit panel", async () => (await app.driver.findElements(By.css('[data-testid="marker-edit-panel"]'))).length === 1);
  });
  after(() => app?.stop());

  const analyse = async () => (await app.driver.findElement(By.xpath("//button[normalize-space()='开始分析']"))).click();
  const marker = () => app.run(`return window.__corvalendixTest.editor.getState().nodes.find((n) => n.id === "pic").markers[0];`);

  test("an answer wrapped in prose describes the marker; the request carries the picture, the prompt and the key", async () => {
    await scope.clearRequests();
    await scope.script({
      family: "relay", method: "POST", path: "/v1/chat/completions",
      answers: [{ json: { choices: [{ message: { content: '分析如下：\n{"main": "橘猫", "part": "耳朵", "detail": "粉色耳尖"}\n以上。' } }] } }],
    });
    await analyse();
    const done = await waitFor("the described marker", async () => {
      const m = await marker();
      return m.detailLabel === "粉色耳尖" && m;
    }, 15000);
    assert.deepEqual([done.mainLabel, done.partLabel, done.label, done.isAnalyzing], ["橘猫", "耳朵", "粉色耳尖", false]);
    const posts = (await scope.requests()).filter((r) => r.path === "/v1/chat/completions" && r.method === "POST");
    assert.equal(posts.length, 1);
    assert.equal(posts[0].headers.authorization, `Bearer ${KEY}`);
    const [image, text] = posts[0].json.messages[0].content;
    assert.deepEqual(image, { type: "image_url", image_url: { url: PIXEL } });
    assert.match(text.text, /^请分析图片中坐标 \(25\.0%, 50\.0%\) 位置的内容。/);
    assert.equal(posts[0].json.stream, false);
    assert.deepEqual(await app.run("return window.__e2eAlerts;"), []);
  });

  test("a failing relay ends in an alert with its reply and leaves the marker as it was", async () => {
    await scope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers: [{ status: 500, text: `relay down for ${KEY}` }] });
    const before = await marker();
    await analyse();
    const alerts = await waitFor("the alert", async () => {
      const a = await app.run("return window.__e2eAlerts;");
      return a.length > 0 && a;
    }, 15000);
    assert.deepEqual(alerts, ["AI 分析失败：relay down for ***"]);
    await waitFor("the marker settled", async () => JSON.stringify(await marker()) === JSON.stringify(before));
  });
});
