// The music node in the real window: its form runs a song through the engine, and a continuation
// of the result reaches the relay once and is polled to its own song.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { startAppWithFakes, waitFor } from "./harness.mjs";

const KEY = "sk-e2e-music-node-31";
const CAPTURE_ALERTS = `window.__e2eAlerts = []; window.alert = (m) => void window.__e2eAlerts.push(String(m));`;

describe("the music node", () => {
  let app;
  let scope;
  before(async () => {
    app = await startAppWithFakes({ name: "music-node" });
    scope = app.scope;
    await app.run(
      `${CAPTURE_ALERTS}
       window.__corvalendixTest.editor.getState().setNodes([{ id: "music", type: "gen-music", x: 120, y: 80, width: 350, height: 700,
         content: "", prompt: "", nodeName: "music", settings: { model: "suno-v4" } }]);`,
    );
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
      const cleared = await app?.runAsync("const store = window.__corvalendixTest.apiConfig; store.updateConfig('suno-v4', { key: '' }); await store.flushSecrets();");
      assert.equal(cleared?.error, undefined, "the key is removed again");
    } finally {
      await app?.stop();
    }
  });

  const node = () => app.driver.findElement(By.css('.node-wrapper[data-node-id="music"]'));
  const button = async (text) => (await node()).findElement(By.xpath(`.//button[normalize-space()="${text}"]`));
  const state = () => app.run(
    `const s = window.__corvalendixTest.editor.getState();
     return { node: s.nodes.find((n) => n.id === "music"), history: s.history, alerts: window.__e2eAlerts };`,
  );
  const song = (id) => ({ id, status: "complete", title: `Song ${id}`, audio_url: `${scope.origin}/media/audio.mp3?clip=${id}`, duration: 30, metadata: { prompt: `lyrics ${id}` } });

  test("the form runs a song and the result view continues it with one submission", async () => {
    await scope.script({ family: "relay", method: "POST", path: "/suno/generate", answers: [{ json: { task_id: "t-first" } }] });
    await scope.script({ family: "relay", method: "GET", path: "/suno/fetch/t-first", answers: [{ json: { data: { status: "complete", progress: "100%", data: [song("n-c1")] } } }] });
    await scope.script({ family: "relay", method: "POST", path: "/suno/submit/music", answers: [{ json: { code: "success", data: "t-ext" } }] });
    await scope.script({ family: "relay", method: "GET", path: "/suno/fetch/t-ext", answers: [{ json: { data: { status: "complete", progress: "100%", data: [song("n-c2")] } } }] });

    const description = await (await node()).findElement(By.css("textarea"));
    await description.sendKeys("a calm piano song", Key.TAB);
    await (await button("运行")).click();
    const first = await waitFor("the first song", async () => {
      const s = await state();
      return (s.alerts.length > 0 || s.node.errorMsg || s.node.settings.clipId === "n-c1") && s;
    }, 20_000);
    assert.deepEqual(first.alerts, []);
    assert.equal(first.node.prompt, "a calm piano song");
    await waitFor("the result view", async () => (await (await node()).findElements(By.xpath('.//*[contains(text(), "魔法工具箱")]'))).length > 0);

    await (await button("续写")).click();
    const second = await (await node()).findElement(By.css('[data-testid="continuation-panel"] input[type=number]'));
    await second.clear();
    await second.sendKeys("12");
    await (await button("确认")).click();
    const done = await waitFor("the continued song", async () => {
      const s = await state();
      return (s.alerts.length > 0 || s.node.errorMsg || (s.node.settings.clipId === "n-c2" && !s.node.isGenerating)) && s;
    }, 20_000);
    assert.deepEqual(done.alerts, []);
    assert.equal(done.node.settings.remoteTaskId, "t-ext");
    const requests = await scope.requests();
    const posts = requests.filter((r) => r.method === "POST" && r.path.startsWith("/suno/")).map((r) => r.path);
    assert.deepEqual(posts, ["/suno/generate", "/suno/submit/music"]);
    const [extension] = requests.filter((r) => r.method === "POST" && r.path === "/suno/submit/music");
    assert.equal(extension.headers.authorization, `Bearer ${KEY}`);
    assert.equal(extension.json.continue_clip_id, "n-c1");
    assert.equal(extension.json.continue_at, 12);
    assert.deepEqual(done.history.filter((h) => h.sourceNodeId === "music").map((h) => h.status), ["completed", "completed"]);
  });
});
