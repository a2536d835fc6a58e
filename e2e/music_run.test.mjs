// A music node run by "整组执行" in the real window: the Suno submission the relay receives, the
// clip polls until both songs are complete, the two stored history records and both songs
// copied into the asset store.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { startAppWithFakes, waitFor } from "./harness.mjs";

const KEY = "sk-e2e-suno-2718";
const HISTORY_KEY = "corvalendix_history";
const CAPTURE_ALERTS = `window.__e2eAlerts = []; window.alert = (m) => void window.__e2eAlerts.push(String(m));`;

// The asset store's own database, read directly: the page offers no hook for it.
const ASSET_IDS = `
  const db = await new Promise((resolve, reject) => {
    const open = indexedDB.open("QuilletAssetCache");
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  try {
    if (!db.objectStoreNames.contains("assets")) return [];
    return await new Promise((resolve, reject) => {
      const req = db.transaction("assets", "readonly").objectStore("assets").getAll();
      req.onsuccess = () => resolve(req.result.map((r) => ({ id: r.id, size: r.size ?? r.blob?.size ?? 0 })));
      req.onerror = () => reject(req.error);
    });
  } finally {
    db.close();
  }`;

describe("整组执行 on a group with a music node", () => {
  let app;
  let scope;
  before(async () => {
    app = await startAppWithFakes({ name: "music-run" });
    scope = app.scope;
    await app.run(
      `${CAPTURE_ALERTS}
       const editor = window.__corvalendixTest.editor.getState();
       editor.setNodes([{ id: "music", type: "gen-music", x: 120, y: 120, width: 350, height: 700, content: "", prompt: "a calm piano song",
                          nodeName: "music", settings: { model: "suno-v4", mode: "inspiration" } }]);
       editor.setGroups([{ id: "g1", name: "分组 1", color: "#3b82f6", nodeIds: ["music"], createdAt: 1, updatedAt: 1 }]);`,
    );
    // Earlier files of a suite run may have left keys in the shared credential store; the stored
    // keys load once, so the test's own key is set after that.
    const keyed = await app.runAsync(
      `const store = window.__corvalendixTest.apiConfig;
       await store.secretsReady;
       store.setGlobalApiKey("");
       store.updateConfig("suno-v4", { key: arguments[0] });
       await store.flushSecrets();`,
      KEY,
    );
    assert.equal(keyed.error, undefined);
  });
  after(async () => {
    try {
      // The credential store outlives the app within a suite run.
      const cleared = await app?.runAsync("const store = window.__corvalendixTest.apiConfig; store.updateConfig('suno-v4', { key: '' }); await store.flushSecrets();");
      assert.equal(cleared?.error, undefined, "the key is removed again");
    } finally {
      await app?.stop();
    }
  });

  test("both songs end in the history, stored, and in the asset store", async () => {
    const audio = (id) => `${scope.origin}/media/audio.mp3?clip=${id}`;
    const clip = (id, status) => ({ id, status, title: `Piano ${id}`, audio_url: status === "complete" ? audio(id) : "", duration: 30, metadata: { prompt: `lyrics ${id}` } });
    await scope.script({ family: "relay", method: "POST", path: "/suno/generate", answers: [{ json: { clips: [{ id: "e2e-c1" }, { id: "e2e-c2" }] } }] });
    await scope.script({
      family: "relay", method: "GET", path: "/suno/feed/:ids",
      answers: [{ json: [clip("e2e-c1", "complete"), clip("e2e-c2", "streaming")] }, { json: [clip("e2e-c1", "complete"), clip("e2e-c2", "complete")] }],
    });
    await (await app.driver.findElement(By.css('[data-group-toolbar="g1"] button[title="整组执行"]'))).click();

    const done = await waitFor("the finished music run", async () => {
      const s = await app.run(
        `const s = window.__corvalendixTest.editor.getState();
         return { node: s.nodes.find((n) => n.id === "music"), history: s.history, alerts: window.__e2eAlerts, stored: localStorage.getItem(arguments[0]) };`,
        HISTORY_KEY,
      );
      const page = s.alerts.length > 0 || s.node?.errorMsg ? s : null;
      if (page) return page;
      const stored = s.stored ? JSON.parse(s.stored) : [];
      return s.node?.isGenerating === false && stored.filter((i) => i.type === "audio" && i.status === "completed").length === 2 && { ...s, list: stored };
    }, 20_000);
    assert.deepEqual(done.alerts, []);
    assert.ok(!done.node.errorMsg, "the node shows no error");
    assert.equal(done.node.content, audio("e2e-c1"));
    assert.deepEqual(done.list.map((i) => [i._assetId, i.clipId, i.url]), [["e2e-c2", "e2e-c2", audio("e2e-c2")], ["e2e-c1", "e2e-c1", audio("e2e-c1")]]);
    assert.ok(!done.stored.includes(KEY), "no stored record holds the key");

    const requests = await scope.requests();
    const [submission] = requests.filter((r) => r.method === "POST" && r.path === "/suno/generate");
    assert.equal(submission.headers.authorization, `Bearer ${KEY}`);
    assert.equal(submission.json.gpt_description_prompt ?? submission.json.prompt, "a calm piano song");
    assert.equal(requests.filter((r) => r.method === "GET" && r.path === "/suno/feed/e2e-c1,e2e-c2").length, 2);

    const assets = await waitFor("both songs in the asset store", async () => {
      const { value, error } = await app.runAsync(ASSET_IDS);
      if (error) throw new Error(error);
      const songs = value.filter((a) => a.id === "e2e-c1" || a.id === "e2e-c2");
      return songs.length === 2 && songs;
    }, 15_000);
    assert.ok(assets.every((a) => a.size > 0), "each stored song has its bytes");
  });
});
