// A run's results in the real window: a relay task polled to its image with the run badge above
// the node meanwhile, the history item and the preview holding stored copies; and a Kling O1 item
// left generating in the stored history, finished by the frame's refresh timer after a reload.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { pageValue, startAppWithFakes, waitFor, waitForPage } from "./harness.mjs";

const HISTORY_KEY = "corvalendix_history";
const PNG = readFileSync(new URL("./fakes/media/image.png", import.meta.url));
const MP4 = readFileSync(new URL("./fakes/media/video.mp4", import.meta.url));
// The bytes behind a media address in the page, a remote one or a stored (blob:) copy.
const bytesOf = async (app, url) => Buffer.from(await pageValue(app, "const r = await fetch(arguments[0]); return Array.from(new Uint8Array(await r.arrayBuffer()));", url));
const CAPTURE_ALERTS = `window.__e2eAlerts = []; window.alert = (m) => void window.__e2eAlerts.push(String(m));`;
const clearKeys = (...models) =>
  `const store = window.__corvalendixTest.apiConfig; store.setGlobalApiKey("");
   for (const id of ${JSON.stringify(models)}) store.updateConfig(id, { key: "" });
   await store.flushSecrets();`;

// The credential store outlives the app within a suite run: the key goes before the app does.
async function stopClearing(app, model) {
  try {
    if (app) assert.equal(await pageValue(app, clearKeys(model)), null, "the key is removed again");
  } finally {
    await app?.stop();
  }
}

describe("a polled relay image task run by 整组执行", () => {
  const KEY = "sk-e2e-nano-banana-2718";
  const TASK = "nb task/1";
  const POLL_PATH = `/v1/images/tasks/${encodeURIComponent(TASK)}`;
  let app;
  let scope;
  before(async () => {
    app = await startAppWithFakes({ name: "generation-results" });
    scope = app.scope;
    await pageValue(app, `${CAPTURE_ALERTS}
      const editor = window.__corvalendixTest.editor.getState();
      const node = (id, type, x, prompt, settings) => ({ id, type, x, y: 160, width: 360, height: 300, content: "", prompt, settings, nodeName: id });
      editor.setNodes([node("gen", "gen-image", 120, "a red fox", { model: "nano-banana", ratio: "1:1" }), node("pv", "preview", 620, "", {})]);
      editor.setConnections([{ id: "c1", from: "gen", to: "pv", inputType: "default" }]);
      editor.setGroups([{ id: "g1", name: "分组 1", color: "#3b82f6", nodeIds: ["gen", "pv"], createdAt: 1, updatedAt: 1 }]);
      ${clearKeys("nano-banana")}
      window.__corvalendixTest.apiConfig.updateConfig("nano-banana", { key: arguments[0] });
      await window.__corvalendixTest.apiConfig.flushSecrets();`, KEY);
  });
  after(() => stopClearing(app, "nano-banana"));

  const state = () =>
    pageValue(app, `
      const s = window.__corvalendixTest.editor.getState();
      const byId = (id) => s.nodes.find((n) => n.id === id);
      const frame = document.querySelector('[data-node-id="gen"]');
      const badge = frame?.querySelector('[data-testid="generating-badge"]');
      const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width }; };
      return { gen: byId("gen"), pv: byId("pv"), history: s.history, alerts: window.__e2eAlerts, stored: localStorage.getItem(arguments[0]),
               badge: badge ? { text: badge.textContent, box: box(badge), frame: box(frame) } : null };`, HISTORY_KEY);

  test("goes generating → completed with the badge shown, and keeps stored copies of the image", async () => {
    const mediaUrl = `${scope.origin}/media/image.png?run=polled`;
    const running = (progress) => ({ json: { status: "running", progress } });
    await scope.script({ family: "relay", method: "POST", path: "/v1/images/generations", answers: [{ json: { id: TASK } }] });
    await scope.script({ family: "relay", method: "GET", path: POLL_PATH, answers: [running(10), running(40), running(70), { json: { status: "SUCCESS", data: [{ url: mediaUrl }] } }] });
    await scope.clearRequests();
    await (await app.driver.findElement(By.css('[data-group-toolbar="g1"] button[title="整组执行"]'))).click();

    const seen = await waitFor("the badge above the generating node", async () => {
      const s = await state();
      return s.gen?.isGenerating && s.badge && s.history[0]?.remoteTaskId === TASK && s;
    }, 15_000);
    assert.equal(seen.history[0].status, "generating");
    assert.match(seen.badge.text, /^\d+\.\ds$/);
    // Centred over the node, its top 44 canvas pixels above the node's top.
    const zoom = seen.badge.frame.width / 360;
    assert.ok(Math.abs(seen.badge.box.left + seen.badge.box.width / 2 - (seen.badge.frame.left + seen.badge.frame.width / 2)) <= 1, JSON.stringify(seen.badge));
    assert.ok(Math.abs(seen.badge.box.top - (seen.badge.frame.top - 44 * zoom)) <= 1, JSON.stringify(seen.badge));

    const done = await waitFor("the completed run", async () => {
      const s = await state();
      return s.history[0]?.status === "completed" && !s.gen.isGenerating && s.pv.content?.startsWith("blob:") && s;
    }, 30_000);
    assert.deepEqual(done.alerts, []);
    assert.equal(done.badge, null, "the badge leaves with the run");
    const item = done.history[0];
    // The received address, or its stored copy once the download has landed.
    assert.ok(item.url === mediaUrl || item.url.startsWith("blob:"), item.url);
    assert.deepEqual(await bytesOf(app, item.url), PNG);
    assert.equal(item._assetId, item.id);
    assert.equal(done.pv.previewType, "image");
    assert.match(done.pv._contentAssetId ?? "", /^preview_pv_\d+$/);
    assert.deepEqual(await bytesOf(app, done.pv.content), PNG, "the preview shows the stored copy of the image");

    const polls = (await scope.requests()).filter((r) => r.path === POLL_PATH && r.method !== "OPTIONS");
    assert.equal(polls.length, 4, "polled until the final status, then no more");
    for (const p of polls) {
      assert.equal(p.method, "GET");
      assert.equal(p.headers.authorization, `Bearer ${KEY}`);
    }

    const stored = await waitFor("the stored history item", async () => {
      const s = await state();
      const list = s.stored ? JSON.parse(s.stored) : [];
      return list.find((i) => i.id === item.id && i.status === "completed");
    });
    assert.equal(stored._assetId, item.id);
    assert.equal(stored.remoteTaskId, TASK);
    assert.ok(!JSON.stringify(stored).includes(KEY), "the stored item holds no key");
  });
});

describe("a generating Kling O1 item in the stored history", () => {
  const KEY = "sk-e2e-kling-o1-3141";
  const TASK = "o1-task-1";
  const QUERY_PATH = `/kling/v1/videos/omni-video/${TASK}`;
  let app;
  let scope;
  before(async () => {
    app = await startAppWithFakes({ name: "generation-results-kling-o1" });
    scope = app.scope;
    await pageValue(app, `${clearKeys("kling-o1")}
      window.__corvalendixTest.apiConfig.updateConfig("kling-o1", { key: arguments[0] });
      await window.__corvalendixTest.apiConfig.flushSecrets();`, KEY);
  });
  after(() => stopClearing(app, "kling-o1"));

  test("is completed by the frame's 5 s timer after the page loads", async () => {
    const videoUrl = `${scope.origin}/media/video.mp4?task=${TASK}`;
    await scope.script({
      family: "relay", method: "GET", path: QUERY_PATH,
      answers: [
        { json: { code: 0, data: { task_id: TASK, task_status: "processing" } } },
        { json: { code: 0, data: { task_id: TASK, task_status: "succeed", task_result: { videos: [{ url: videoUrl }] } } } },
      ],
    });
    const item = {
      id: "h-o1", type: "video", status: "generating", prompt: "a boat at dawn", model: "kling-o1", modelName: "kling-video-o1",
      apiConfig: { modelId: "kling-o1" }, remoteTaskId: TASK, timestamp: Date.now(), startTime: Date.now(), progress: 0,
    };
    await app.run("localStorage.setItem(arguments[0], arguments[1]); window.__corvalendixOldPage = true; location.reload();", HISTORY_KEY, JSON.stringify([item]));
    await waitFor("the reloaded page", () => app.run("return !!window.__corvalendixTest && !window.__corvalendixOldPage;"), 30_000);
    await waitForPage(app.driver);
    await app.run(CAPTURE_ALERTS);
    await scope.clearRequests();

    const loaded = await app.run("return window.__corvalendixTest.editor.getState().history.find((h) => h.id === 'h-o1') ?? null;");
    assert.equal(loaded?.status, "generating", "the stored item is read back as it was");

    const done = await waitFor("the completed item", async () => {
      const h = await app.run("return window.__corvalendixTest.editor.getState().history.find((h) => h.id === 'h-o1') ?? null;");
      return h?.status === "completed" && h;
    }, 20_000);
    // One query per tick of the 5 s timer: the first answers "processing", the second the video.
    const queries = (await scope.requests()).filter((r) => r.path === QUERY_PATH && r.method !== "OPTIONS");
    assert.equal(queries.length, 2);
    assert.ok(queries[1].at - queries[0].at >= 4500, "the next query waits for the next tick");
    assert.equal(queries[0].headers.authorization, `Bearer ${KEY}`);
    assert.ok(done.url === videoUrl || done.url.startsWith("blob:"), done.url);
    assert.deepEqual(await bytesOf(app, done.url), MP4);
    assert.equal(done.progress, 100);
    assert.match(String(done.generationTime), /^\d+\.\ds$/);
    assert.deepEqual(await app.run("return window.__e2eAlerts;"), []);

    const stored = await waitFor("the stored completed item", async () => {
      const text = await app.run("return localStorage.getItem(arguments[0]);", HISTORY_KEY);
      return (text ? JSON.parse(text) : []).find((i) => i.id === "h-o1" && i.status === "completed");
    });
    assert.ok(stored.url === videoUrl || stored.url.startsWith("blob:"), stored.url);
  });
});
