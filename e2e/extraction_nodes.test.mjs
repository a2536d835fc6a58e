// The extraction node in the real window: "提取" asks the fake relay and lays out one row of three
// nodes per character and scene; a description node then adds its generation node.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { startAppWithFakes, waitFor } from "./harness.mjs";

const KEY = "sk-e2e-extract-3303";
const ANSWER =
  '以下是分析结果：\n{"characters":[{"id":"c1","name":"林风","role":"主角"},{"id":"c2","name":"白雪","role":"配角"}],"scenes":[{"id":"s1","name":"山门"}]}';

const CAPTURE_ALERTS = `window.__e2eAlerts = []; window.alert = (m) => void window.__e2eAlerts.push(String(m));`;

describe("the extraction node", () => {
  let app;
  let scope;
  let chatId;
  before(async () => {
    app = await startAppWithFakes({ name: "extraction-nodes" });
    scope = app.scope;
    const keyed = await app.runAsync(
      `const store = window.__corvalendixTest.apiConfig;
       const chat = store.getConfigs().find((c) => c.type === "Chat");
       store.setGlobalApiKey(""); store.updateConfig(chat.id, { key: arguments[0] }); await store.flushSecrets();
       return chat.id;`,
      KEY,
    );
    assert.equal(keyed.error, undefined);
    chatId = keyed.value;
    await app.run(
      `${CAPTURE_ALERTS}
       const editor = window.__corvalendixTest.editor.getState();
       editor.setNodes([{ id: "ex", type: "extract-characters-scenes", x: 80, y: 60, width: 400, height: 500, content: arguments[0], prompt: "",
         settings: { model: arguments[1] }, nodeName: "提取角色场景_1" }]);
       editor.setConnections([]);`,
      "林风站在山门前，白雪从云中走来。",
      chatId,
    );
  });
  after(() => app?.stop());

  const button = (testId) => app.driver.findElement(By.css(`[data-testid="${testId}"]`));

  test('"提取" lays out the nine-node chain from the relay\'s answer', async () => {
    await scope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers: [{ delayMs: 1500, json: { choices: [{ message: { content: ANSWER } }] } }] });
    const header = await waitFor("the extraction body", async () => {
      const found = await app.driver.findElements(By.xpath("//*[text()='提取角色和场景']"));
      return found.length > 0 && found;
    });
    assert.equal(header.length, 1);
    assert.equal(await (await button("extract-button")).getText(), "提取");
    await (await button("extract-button")).click();
    await waitFor("the busy button", async () => (await (await button("extract-button")).getText()) === "分析中...");
    const doc = await waitFor("the chain", async () => {
      const s = await app.run(`const s = window.__corvalendixTest.editor.getState(); return { nodes: s.nodes, connections: s.connections, alerts: window.__e2eAlerts };`);
      return s.nodes.length === 10 && s;
    }, 15000);
    assert.deepEqual(doc.alerts, []);
    const rows = doc.nodes.filter((n) => n.id !== "ex").map((n) => [n.type, n.x, n.y]);
    assert.deepEqual(rows, [
      ["character-description", 580, 60], ["generate-character-video", 1000, 60], ["create-character", 1420, 60],
      ["character-description", 580, 510], ["generate-character-video", 1000, 510], ["create-character", 1420, 510],
      ["scene-description", 580, 960], ["generate-scene-video", 1000, 960], ["create-scene", 1420, 960],
    ]);
    assert.equal(doc.connections.length, 9);
    const [request] = (await scope.requests()).filter((r) => r.path === "/v1/chat/completions" && r.method === "POST");
    assert.equal(request.headers.authorization, `Bearer ${KEY}`);
    assert.equal(request.json.stream, false);
    // The results list and the first description body are drawn.
    const results = await waitFor("the results", async () => {
      const text = await (await button("extract-results")).getText();
      return text.includes("林风") && text;
    });
    assert.match(results, /角色 \(2\)[\s\S]*林风[\s\S]*\(主角\)[\s\S]*场景 \(1\)[\s\S]*山门/);
    assert.equal(await (await button("extract-button")).getText(), "提取");
  });

  test("a description node's action adds its video node, connected", async () => {
    const desc = await app.run(`return window.__corvalendixTest.editor.getState().nodes.find((n) => n.type === "character-description").id;`);
    const action = await waitFor("the description body", async () => {
      const found = await app.driver.findElements(By.css(`.node-wrapper[data-node-id="${desc}"] [data-testid="description-action"]`));
      return found[0] ?? false;
    });
    assert.equal(await action.getText(), "生成视频");
    const prompt = await app.driver.findElement(By.css(`.node-wrapper[data-node-id="${desc}"] [data-testid="description-prompt"]`));
    assert.match(await prompt.getAttribute("value"), /^动漫风格，全身视角，名叫林风的角色/);
    await action.click();
    const added = await waitFor("the new node", async () => {
      const s = await app.run(
        `const s = window.__corvalendixTest.editor.getState(); const n = s.nodes[s.nodes.length - 1];
         return { n, c: s.connections.find((c) => c.to === n.id) };`,
      );
      return s.n.type === "generate-character-video" && s.n.settings.sourceId === desc && s;
    });
    assert.equal(added.c.from, desc);
    assert.match(added.n.settings.videoPrompt, /名叫林风的角色/);
  });
});
