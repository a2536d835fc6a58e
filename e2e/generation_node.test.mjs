// A GPT image node fed by a text node, run with its own "生成" button in the real window: the auto
// preview it makes and links, the merged prompt the relay receives, the result in that preview.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { startAppWithFakes, waitFor } from "./harness.mjs";

const KEY = "sk-e2e-gen-node-2718";
const GENERATIONS = "/v1/images/generations";
const CAPTURE_ALERTS = `window.__e2eAlerts = []; window.alert = (m) => void window.__e2eAlerts.push(String(m));`;

const DOCUMENT = `
  const node = (id, type, x, y, prompt, settings) => ({ id, type, x, y, width: 400, height: 420, content: "", prompt, settings, nodeName: id });
  window.__corvalendixCanvas.loadDocument({
    nodes: [
      node("txt", "text-node", -400, 100, "", { text: "  in the snow  " }),
      node("gen", "gen-image", 100, 100, "a cat", { model: "gpt-image", ratio: "1:1" }),
    ],
    connections: [{ id: "c1", from: "txt", to: "gen" }],
    groups: [],
  });`;

describe("the gen-image body's run", () => {
  let app;
  let scope;
  let shownFirst = "";
  before(async () => {
    app = await startAppWithFakes({ name: "generation-node" });
    scope = app.scope;
    await app.run(CAPTURE_ALERTS + DOCUMENT);
    const set = await app.runAsync("const store = window.__corvalendixTest.apiConfig; store.updateConfig('gpt-image', { key: arguments[0] }); await store.flushSecrets();", KEY);
    assert.equal(set.error, undefined);
  });
  after(async () => {
    try {
      const cleared = await app?.runAsync("const store = window.__corvalendixTest.apiConfig; store.updateConfig('gpt-image', { key: '' }); await store.flushSecrets();");
      assert.equal(cleared?.error, undefined, "the key is removed again");
    } finally {
      await app?.stop();
    }
  });

  const state = () =>
    app.run(`const s = window.__corvalendixTest.editor.getState();
      return { nodes: s.nodes, connections: s.connections, alerts: window.__e2eAlerts, storage: JSON.stringify(Object.assign({}, localStorage)) };`);
  const runButton = () => app.driver.findElement(By.css('[data-gen-node="gen"] [data-gen-run]'));

  // The preview shows the downloaded picture (a blob address), the node keeps the provider's.
  const runOnce = async (tag, shownBefore = "") => {
    const media = `${scope.origin}/media/image.png?run=${tag}`;
    await scope.clearRequests();
    await scope.script({ family: "relay", method: "POST", path: GENERATIONS, answers: [{ json: { created: 1, data: [{ url: media }] } }] });
    const button = await waitFor("the run button", async () => (await app.driver.findElements(By.css('[data-gen-node="gen"] [data-gen-run]'))).length > 0);
    assert.ok(button);
    await (await runButton()).click();
    const done = await waitFor("the result in the preview", async () => {
      const s = await state();
      const gen = s.nodes.find((n) => n.id === "gen");
      const preview = s.nodes.find((n) => n.type === "preview");
      const shown = gen.content === media && gen.isGenerating === false && preview?.content && preview.content !== shownBefore;
      return (shown || s.alerts.length > 0) && s;
    }, 15_000);
    return { done, media };
  };

  test("the first run links a 400×400 preview at (580, 100), sends the merged prompt and shows the result", async () => {
    const { done, media } = await runOnce("one");
    assert.deepEqual(done.alerts, []);
    const previews = done.nodes.filter((n) => n.type === "preview");
    assert.equal(previews.length, 1);
    const [preview] = previews;
    assert.deepEqual({ x: preview.x, y: preview.y, width: preview.width, height: preview.height }, { x: 580, y: 100, width: 400, height: 400 });
    assert.equal(preview.nodeName, "gen");
    const gen = done.nodes.find((n) => n.id === "gen");
    assert.equal(gen.settings.selectedPreviewId, preview.id);
    assert.equal(gen.prompt, "a cat", "the stored prompt stays");
    assert.ok(done.connections.some((c) => c.from === "gen" && c.to === preview.id && !("fromPort" in c)));
    assert.match(preview.content, /^(blob:|http)/);
    assert.equal(gen.content, media);
    shownFirst = preview.content;

    const hits = (await scope.requests()).filter((r) => r.method === "POST" && r.path === GENERATIONS);
    assert.equal(hits.length, 1);
    assert.equal(hits[0].json.prompt, "a cat\n\nin the snow");
    assert.equal(hits[0].headers.authorization, `Bearer ${KEY}`);
    assert.ok(!JSON.stringify(gen).includes(KEY), "the node holds no key");
  });

  test("a second run reuses the preview", async () => {
    const { done, media } = await runOnce("two", shownFirst);
    assert.deepEqual(done.alerts, []);
    const previews = done.nodes.filter((n) => n.type === "preview");
    assert.equal(previews.length, 1);
    const gen = done.nodes.find((n) => n.id === "gen");
    assert.equal(gen.content, media);
    assert.ok(!done.storage.includes(KEY), "no stored value holds the key");
    assert.ok(!JSON.stringify(gen).includes(KEY), "the node holds no key");
  });
});
