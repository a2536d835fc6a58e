// A generation node run by "整组执行" in the real window: the request the relay receives, the
// node's states, the result in the connected preview and in the stored history. The test build
// points the relay at a scope of the fake providers, which answers with a media address it serves.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { startAppWithFakes, waitFor } from "./harness.mjs";

const KEY = "sk-e2e-gpt-image-4711";
const GENERATIONS = "/v1/images/generations";
const HISTORY_KEY = "corvalendix_history";

// The page's alert would block the driver; the test keeps its texts instead.
const CAPTURE_ALERTS = `window.__e2eAlerts = []; window.alert = (m) => void window.__e2eAlerts.push(String(m));`;

const DOCUMENT = `
  const editor = window.__corvalendixTest.editor.getState();
  const node = (id, type, x, prompt, settings) => ({ id, type, x, y: 120, width: 360, height: 300, content: "", prompt, settings, nodeName: id });
  editor.setNodes([
    node("gen", "gen-image", 120, "a cat", { model: "gpt-image", ratio: "16:9" }),
    node("pv", "preview", 620, "", {}),
  ]);
  editor.setConnections([{ id: "c1", from: "gen", to: "pv", inputType: "default" }]);
  editor.setGroups([{ id: "g1", name: "分组 1", color: "#3b82f6", nodeIds: ["gen", "pv"], createdAt: 1, updatedAt: 1 }]);`;

const generationHits = async (scope) => (await scope.requests()).filter((r) => r.method === "POST" && r.path === GENERATIONS);

describe("整组执行 on a group with a GPT image node and its preview", () => {
  let app;
  let scope;
  let mediaUrl;
  before(async () => {
    app = await startAppWithFakes({ name: "generation-run" });
    scope = app.scope;
    mediaUrl = `${scope.origin}/media/image.png?run=gen`;
    await app.run(CAPTURE_ALERTS + DOCUMENT);
    // Earlier files of a suite run may have left keys in the shared credential store.
    const cleared = await app.runAsync("const store = window.__corvalendixTest.apiConfig; store.setGlobalApiKey(''); store.updateConfig('gpt-image', { key: '' }); await store.flushSecrets();");
    assert.equal(cleared.error, undefined);
  });
  after(() => app?.stop());

  const state = () =>
    app.run(
      `const s = window.__corvalendixTest.editor.getState();
       const byId = (id) => s.nodes.find((n) => n.id === id);
       return { gen: byId("gen"), pv: byId("pv"), history: s.history, alerts: window.__e2eAlerts,
                stored: localStorage.getItem(arguments[0]), storage: JSON.stringify(Object.assign({}, localStorage)) };`,
      HISTORY_KEY,
    );
  const runGroup = async () => (await app.driver.findElement(By.css('[data-group-toolbar="g1"] button[title="整组执行"]'))).click();

  test("without a key it alerts and sends nothing, and the history stays as it was", async () => {
    await scope.clearRequests();
    const before = await state();
    await runGroup();
    const after = await waitFor("the alert", async () => {
      const s = await state();
      return s.alerts.length > 0 && s;
    });
    assert.deepEqual(after.alerts, ["请先配置API Key"]);
    assert.equal(after.history.length, before.history.length);
    assert.equal(after.gen.isGenerating ?? false, false);
    assert.deepEqual(await generationHits(scope), []);
  });

  test("with the model's key it posts the request, completes the node and shows the result in the preview", async () => {
    await app.run("window.__corvalendixTest.apiConfig.updateConfig('gpt-image', { key: arguments[0] }); window.__e2eAlerts.length = 0;", KEY);
    const modelName = await app.run("return window.__corvalendixTest.apiConfig.getConfigById('gpt-image').modelName;");
    await scope.clearRequests();
    // Held long enough for the generating state to be seen.
    await scope.script({ family: "relay", method: "POST", path: GENERATIONS, answers: [{ delayMs: 1500, json: { created: 1, data: [{ url: mediaUrl }] } }] });
    const historyBefore = (await state()).history.length;
    await runGroup();

    const generating = await waitFor("the generating state", async () => {
      const s = await state();
      return s.gen.isGenerating === true && s;
    });
    assert.equal(generating.history[0]?.status, "generating");

    const done = await waitFor("the completed run", async () => {
      const s = await state();
      return s.gen.isGenerating === false && s.history[0]?.status === "completed" && s;
    }, 15_000);
    assert.deepEqual(done.alerts, []);
    assert.equal(done.gen.content, mediaUrl);
    assert.equal(done.gen.settings.progress, 100);
    // The preview shows the copy stored in the asset store, not the remote URL.
    const shown = await waitFor("the preview's stored copy", async () => {
      const s = await state();
      return s.pv.content && s.pv;
    });
    assert.match(shown.content, /^blob:/, "the connected preview shows the stored result");
    assert.equal(shown.previewType, "image");
    assert.equal(done.history.length, historyBefore + 1);
    assert.equal(done.history[0].url, mediaUrl);

    const hits = await generationHits(scope);
    assert.equal(hits.length, 1);
    const [hit] = hits;
    assert.deepEqual(hit.query, { async: "true" });
    assert.equal(hit.headers.authorization, `Bearer ${KEY}`);
    assert.deepEqual(hit.json, { model: modelName, prompt: "a cat", n: 1, size: "1792x1024", quality: "standard", response_format: "url" });

    // The history's stored copy is written a moment after the change; once the result's copy is in
    // the asset store the item points at it.
    const stored = await waitFor("the stored history item", async () => {
      const s = await state();
      const list = s.stored ? JSON.parse(s.stored) : [];
      return list.some((i) => i.id === done.history[0].id && (i.url === mediaUrl || i.url?.startsWith("blob:"))) && s;
    });
    assert.ok(!stored.storage.includes(KEY), "no stored value holds the key");
    assert.ok(!JSON.stringify(stored.history).includes(KEY), "no history item holds the key");
    assert.ok(!JSON.stringify(stored.gen).includes(KEY), "the node holds no key");
  });
});

const KLING_KEY = "sk-e2e-kling-v3-0815";
const IMAGE2VIDEO = "/kling/v1/videos/image2video";
const PNG_BASE64 = readFileSync(new URL("./fakes/media/image.png", import.meta.url)).toString("base64");

describe("整组执行 on a group with a Kling 3.0 video node fed a start frame", () => {
  let app;
  let scope;
  before(async () => {
    app = await startAppWithFakes({ name: "generation-run-kling" });
    scope = app.scope;
    await app.run(
      `${CAPTURE_ALERTS}
       const node = (id, type, x, content, prompt, settings) => ({ id, type, x, y: 120, width: 360, height: 300, content, prompt, settings, nodeName: id });
       window.__corvalendixCanvas.loadDocument({
         nodes: [
           node("img", "input-image", 80, arguments[0], "", {}),
           node("gen", "gen-video", 520, "", "a cat walks", { model: "kling-v3", ratio: "9:16", resolution: "1080P", duration: "5s" }),
           node("pv", "preview", 960, "", "", {}),
         ],
         connections: [
           { id: "c1", from: "img", to: "gen", inputType: "veo_start" },
           { id: "c2", from: "gen", to: "pv", inputType: "default" },
         ],
         groups: [{ id: "g1", name: "分组 1", color: "#3b82f6", nodeIds: ["img", "gen", "pv"], createdAt: 1, updatedAt: 1 }],
       });
       window.__corvalendixTest.apiConfig.updateConfig("kling-v3", { key: arguments[1] });`,
      `data:image/png;base64,${PNG_BASE64}`,
      KLING_KEY,
    );
  });
  after(async () => {
    try {
      // The credential store outlives the app within a suite run.
      const cleared = await app?.runAsync("const store = window.__corvalendixTest.apiConfig; store.updateConfig('kling-v3', { key: '' }); await store.flushSecrets();");
      assert.equal(cleared?.error, undefined, "the key is removed again");
    } finally {
      await app?.stop();
    }
  });

  test("the relay receives the image2video request with the frame as bare Base64", async () => {
    await scope.clearRequests();
    await scope.script({ family: "relay", method: "POST", path: IMAGE2VIDEO, answers: [{ json: { code: 0, data: { task_id: "kling-task-1", task_status: "submitted" } } }] });
    await (await app.driver.findElement(By.css('[data-group-toolbar="g1"] button[title="整组执行"]'))).click();

    // A refusal or failure ends the wait too, so its text is what the test reports.
    const { hit, refusal } = await waitFor("the image2video request", async () => {
      const found = (await scope.requests()).find((r) => r.method === "POST" && r.path === IMAGE2VIDEO);
      const page = await app.run("return { alerts: window.__e2eAlerts, error: window.__corvalendixTest.editor.getState().nodes.find((n) => n.id === 'gen')?.errorMsg };");
      const shown = page.alerts.length > 0 || page.error ? page : null;
      return (found || shown) && { hit: found, refusal: shown };
    }, 15_000);
    assert.equal(refusal, null);
    assert.equal(hit.headers.authorization, `Bearer ${KLING_KEY}`);
    const { image, ...rest } = hit.json;
    assert.equal(image, PNG_BASE64, "the start frame is sent as the PNG's own Base64, without a data-URL prefix");
    assert.deepEqual(rest, {
      model_name: "kling-v3", prompt: "a cat walks", duration: "5", mode: "pro", sound: "on", resolution: "1080p", multi_shot: false, aspect_ratio: "9:16",
    });
    const other = (await scope.requests()).filter((r) => r.method === "POST" && r.path !== IMAGE2VIDEO);
    assert.deepEqual(other.map((r) => r.path), [], "no other provider request");

    const s = await waitFor("the submitted task on the history item", async () => {
      const st = await app.run("const s = window.__corvalendixTest.editor.getState(); return { history: s.history, alerts: window.__e2eAlerts };");
      return st.history[0]?.remoteTaskId === "kling-task-1" && st;
    });
    assert.deepEqual(s.alerts, []);
    assert.equal(s.history[0].status, "generating");
    assert.equal(s.history[0].type, "video");
  });
});
