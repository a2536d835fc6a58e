// The generation node's family pieces in the real window. The node's body does not mount them yet,
// so the test build's hook draws them over the canvas for one node. An uploaded Seedance material
// is kept by its asset: after a reload and a load of the saved document it shows again; and after
// the reference-video confirm and a run, no key is in the node, the document or the page's storage.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { startAppWithFakes, waitFor, waitForPage } from "./harness.mjs";

const KEY = "sk-e2e-seedance-2-9931";
const PNG_BASE64 = readFileSync(new URL("./fakes/media/image.png", import.meta.url)).toString("base64");
const TASKS = "/zhonglian/api/v1/proxy/ark/contents/generations/tasks";
const CAPTURE_ALERTS = `window.__e2eAlerts = []; window.alert = (m) => void window.__e2eAlerts.push(String(m));`;

const node = (id, type, x, prompt, settings) => ({ id, type, x, y: 120, width: 360, height: 320, content: "", prompt, settings, nodeName: id });
const DOCUMENT = {
  nodes: [node("sd", "gen-video", 120, "a dancer @1", { model: "seedance-2.0", duration: "5s" }), node("ko", "gen-video", 620, "walk", { model: "kling-o1" })],
  connections: [],
  groups: [{ id: "g1", name: "分组 1", color: "#3b82f6", nodeIds: ["sd"], createdAt: 1, updatedAt: 1 }],
  view: { x: 0, y: 0, zoom: 1 },
};

const MOUNT = `window.__e2eUnmount?.(); window.__e2eUnmount = window.__corvalendixTest.generationControls.mount("sd");`;
const materials = (app) => app.run(`return window.__corvalendixTest.editor.getState().nodes.find((n) => n.id === "sd")?.settings.seedanceMaterials ?? [];`);

describe("the generation node's family pieces", () => {
  let app;
  before(async () => {
    app = await startAppWithFakes({ name: "generation-controls" });
    await app.run(`${CAPTURE_ALERTS} window.__corvalendixCanvas.loadDocument(arguments[0]); ${MOUNT}`, DOCUMENT);
  });
  after(() => app?.stop());

  test("an uploaded Seedance 2.0 material survives a reload and a load of the saved document", async () => {
    const upload = await app.runAsync(
      `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       const input = document.querySelector('[data-family-controls-of="sd"] [data-testid="seedance-material-input"]');
       if (!input) throw new Error("no material input");
       const dt = new DataTransfer();
       dt.items.add(new File([bytes], "pose.png", { type: "image/png" }));
       input.files = dt.files;
       input.dispatchEvent(new Event("change", { bubbles: true }));`,
      PNG_BASE64,
    );
    assert.equal(upload.error, undefined);
    const [first] = await waitFor("the uploaded material", async () => {
      const list = await materials(app);
      return list.length === 1 && list[0].assetId && list;
    });
    assert.match(first.id, /^sm-\d+-[0-9a-z]{7}$/);
    assert.equal(first.name, "pose.png");
    assert.equal(first.type, "image");
    assert.match(first.url, /^blob:/);

    const saved = await app.run("return window.__corvalendixCanvas.getDocument();");
    await app.run("window.__e2eOldPage = true; location.reload();");
    await waitFor("the reloaded page", () => app.run("return !!window.__corvalendixTest && !!window.__corvalendixCanvas && !window.__e2eOldPage;"), 30_000);
    await waitForPage(app.driver);
    await app.run(`${CAPTURE_ALERTS} window.__corvalendixCanvas.loadDocument(arguments[0]); ${MOUNT}`, saved);

    const [revived] = await waitFor("the material re-made from its asset", async () => {
      const list = await materials(app);
      return list.length === 1 && list[0].url !== first.url && list;
    }, 10_000);
    assert.deepEqual({ ...revived, url: undefined }, { ...first, url: undefined });
    const shown = await app.driver.findElements(By.css(`[data-family-controls-of="sd"] [data-material-id="${first.id}"]`));
    assert.equal(shown.length, 1, "the material shows");
    const thumb = await app.driver.findElement(By.css(`[data-material-id="${first.id}"] img`));
    assert.equal(await thumb.getAttribute("src"), revived.url);
    const bytes = await app.runAsync("return (await (await fetch(arguments[0])).arrayBuffer()).byteLength;", revived.url);
    assert.equal(bytes.value, Buffer.from(PNG_BASE64, "base64").length);
  });

  test("after the reference-video confirm and a run the node's JSON holds no key", async () => {
    await app.run(
      `window.__corvalendixTest.apiConfig.updateConfig("seedance-2.0", { key: arguments[0] });
       window.__corvalendixTest.apiConfig.updateConfig("kling-o1", { key: arguments[0] });`,
      KEY,
    );
    const confirmed = await app.runAsync(
      `await window.__corvalendixTest.generationControls.confirmKlingVideo("ko", new File(["video"], "ref.mp4", { type: "video/mp4" }), 0, 4, "https://example.invalid/v.mp4", "base", "yes");`,
    );
    assert.equal(confirmed.error, undefined);
    await app.scope.clearRequests();
    await (await app.driver.findElement(By.css('[data-group-toolbar="g1"] button[title="整组执行"]'))).click();
    await waitFor("the run's request", async () => (await app.scope.requests()).some((r) => r.method === "POST" && r.path === TASKS), 15_000);
    await waitFor("the run's end", () => app.run(`return window.__corvalendixTest.editor.getState().nodes.find((n) => n.id === "sd")?.isGenerating !== true;`), 20_000);

    const seen = await app.run(
      `const s = window.__corvalendixTest.editor.getState();
       return { doc: JSON.stringify(window.__corvalendixCanvas.getDocument()), history: JSON.stringify(s.history),
                storage: JSON.stringify(Object.assign({}, localStorage)), ko: s.nodes.find((n) => n.id === "ko") };`,
    );
    assert.equal(seen.ko.prompt, "walk <<<video_1>>>");
    assert.match(seen.ko.settings.klingVideoFile.assetId, /^upload_/);
    assert.equal(seen.ko.settings.klingVideoUrl, "https://example.invalid/v.mp4");
    assert.ok(!seen.doc.includes(KEY), "the document holds no key");
    assert.ok(!seen.history.includes(KEY), "the history holds no key");
    assert.ok(!seen.storage.includes(KEY), "the page's storage holds no key");
    assert.ok(!app.readLog().includes(KEY), "the log holds no key");
  });
});
