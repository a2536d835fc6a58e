// A character span registered from the creation node in the real window: the request the relay
// receives, the node's states, and the new entry in the character library and its stored copy.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { startAppWithFakes, waitFor } from "./harness.mjs";

const KEY = "sk-e2e-sora-5150";
const CHARACTERS = "/sora/v1/characters";
const LIBRARY_KEY = "corvalendix_characters";

// The page's alert would block the driver; the test keeps its texts instead.
const CAPTURE_ALERTS = `window.__e2eAlerts = []; window.alert = (m) => void window.__e2eAlerts.push(String(m));`;

const DOCUMENT = `
  const editor = window.__corvalendixTest.editor.getState();
  const node = (id, type, x, settings, content = "") => ({ id, type, x, y: 120, width: 380, height: 420, content, prompt: "", settings, nodeName: id });
  editor.setNodes([
    node("vid", "generate-character-video", 100, { videoUrl: arguments[0] }),
    node("cc", "create-character", 560, { name: "小红", startSecond: 1.4, endSecond: 4.4 }),
  ]);
  editor.setConnections([{ id: "c1", from: "vid", to: "cc", inputType: "default" }]);`;

describe("a create-character node wired to a character video", () => {
  let app;
  let scope;
  let videoUrl;
  before(async () => {
    app = await startAppWithFakes({ name: "character-nodes" });
    scope = app.scope;
    videoUrl = `${scope.origin}/media/video.mp4`;
    const keyed = await app.runAsync(
      "const store = window.__corvalendixTest.apiConfig; store.setGlobalApiKey(''); store.updateConfig('sora-2', { key: arguments[0] }); await store.flushSecrets();",
      KEY,
    );
    assert.equal(keyed.error, undefined);
    await app.run(CAPTURE_ALERTS + DOCUMENT, videoUrl);
  });
  after(() => app?.stop());

  const state = () =>
    app.run(
      `const s = window.__corvalendixTest.editor.getState();
       return { cc: s.nodes.find((n) => n.id === "cc"), library: s.characterLibrary, alerts: window.__e2eAlerts, stored: localStorage.getItem(arguments[0]) };`,
      LIBRARY_KEY,
    );
  const create = async () => (await app.driver.findElement(By.css('[data-testid="create-button"]'))).click();

  test("a refused registration shows the error and leaves the node usable", async () => {
    await scope.clearRequests();
    await scope.script({ family: "relay", method: "POST", path: CHARACTERS, answers: [{ status: 422, text: "span too short" }] });
    await create();
    const s = await waitFor("the failure alert", async () => {
      const now = await state();
      return now.alerts.length > 0 && now;
    });
    assert.deepEqual(s.alerts, ["创建角色失败: API错误 (422): span too short"]);
    assert.equal(s.cc.settings.isCreating, false);
    assert.equal(await (await app.driver.findElement(By.css('[data-testid="create-error"]'))).getText(), "API错误 (422): span too short");
    assert.equal(await (await app.driver.findElement(By.css('[data-testid="create-button"]'))).isEnabled(), true);
  });

  test("the span posted to the fake server lands in the library and its stored copy", async () => {
    await app.run("window.__e2eAlerts.length = 0;");
    await scope.clearRequests();
    await scope.script({
      family: "relay", method: "POST", path: CHARACTERS,
      // Held so the creating state is seen even on a busy machine.
      answers: [{ delayMs: 2500, json: { id: "ch_e2e", username: "xiaohong.e2e", profile_picture_url: `${scope.origin}/media/image.png`, permalink: "https://sora.example/p/e2e" } }],
    });
    // The page records every creating state it passes through, so a busy machine polling late
    // still sees them.
    await app.run(
      `window.__ccSeen = [];
       window.__ccStop?.();
       window.__ccStop = window.__corvalendixTest.editor.subscribe((s) => {
         const n = s.nodes.find((x) => x.id === "cc");
         if (n?.settings.isCreating) window.__ccSeen.push(n.settings.createProgress);
       });`,
    );
    await create();
    const done = await waitFor("the success alert", async () => {
      const now = await state();
      return now.alerts.length > 0 && now;
    }, 20000);
    const seen = await app.run("window.__ccStop(); return window.__ccSeen;");
    assert.deepEqual([...new Set(seen)], [10, 50, 90, 100]);
    assert.deepEqual(done.alerts, ['角色 "xiaohong.e2e" 创建成功！已添加到Sora角色库']);
    const hits = (await scope.requests()).filter((r) => r.method === "POST" && r.path === CHARACTERS);
    assert.equal(hits.length, 1);
    assert.deepEqual(hits[0].json, { url: videoUrl, timestamps: "1.4,4.4" });
    assert.equal(hits[0].headers.authorization, `Bearer ${KEY}`);
    const entry = done.library.find((e) => e.id === "ch_e2e");
    assert.equal(entry?.name, "xiaohong.e2e");
    assert.equal(entry?.description, "https://sora.example/p/e2e");
    assert.match(entry?.imageUrl ?? "", /^data:image\/png;base64,/);
    assert.deepEqual({ isCreating: done.cc.settings.isCreating, createProgress: done.cc.settings.createProgress }, { isCreating: false, createProgress: 0 });
    assert.ok(!JSON.stringify(done.cc.settings).includes(KEY), "the key never enters the node's settings");

    // The frame reads the stored list late, then writes the merged one back.
    const stored = await waitFor("the stored library", async () => {
      const now = await state();
      return now.stored && JSON.parse(now.stored).some((e) => e.id === "ch_e2e") && JSON.parse(now.stored);
    }, 15000);
    assert.equal(stored.find((e) => e.id === "ch_e2e").name, "xiaohong.e2e");
  });

  test("every character and scene type draws its body, and a scene only says creation is not there yet", async () => {
    await app.run(
      `window.__e2eAlerts.length = 0;
       const editor = window.__corvalendixTest.editor.getState();
       const node = (id, type, x, y, settings) => ({ id, type, x, y, width: 380, height: 420, content: "", prompt: "", settings, nodeName: id });
       editor.setNodes([
         node("ci", "generate-character-image", 100, 120, {}), node("si", "generate-scene-image", 520, 120, {}),
         node("cv", "generate-character-video", 940, 120, {}), node("sv", "generate-scene-video", 1360, 120, {}),
         node("cs", "create-scene", 100, 600, { name: "雨夜街道" }),
       ]);
       editor.setConnections([]);`,
    );
    const texts = await waitFor("the bodies", async () => {
      const t = await app.run("return document.body.innerText;");
      return ["生成角色图片", "生成场景图片", "大模型选择（用于提示词过滤）", "大模型选择（用于过滤人物、字符描述）", "生成视频", "创建场景"].every((w) => t.includes(w)) && t;
    });
    assert.ok(texts.includes("秒（间隔: 2.0s）"));
    assert.equal((await app.driver.findElements(By.css('[data-testid="node-body-error"]'))).length, 0);
    await scope.clearRequests();
    await create();
    const s = await waitFor("the scene alert", async () => {
      const now = await app.run("return window.__e2eAlerts;");
      return now.length > 0 && now;
    });
    assert.deepEqual(s, ["场景创建功能待实现"]);
    assert.deepEqual((await scope.requests()).filter((r) => r.path === CHARACTERS), []);
  });
});
